// The storage layer on Windows: directory listings with attributes and reparse tags, drive
// types and volume queries.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "common/util.h"
#include "platform/win32_handle.h"
#include "storage/disk.h"
#include "storage/listing_win32.h"
#include "storage/walk.h"

namespace varnowlet {

namespace fs = std::filesystem;

namespace {

constexpr DWORD name_surrogate_bit = 0x20000000;

class FindHandle {
  public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    FindHandle(FindHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    FindHandle& operator=(FindHandle&&) = delete;
    ~FindHandle() {
        if (valid()) {
            FindClose(handle_);
        }
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// Long paths need the \\?\ form, which also turns off the trimming of dots and spaces.
std::wstring long_form(const std::wstring& path) {
    std::wstring text = path;
    std::replace(text.begin(), text.end(), L'/', L'\\');
    if (text.size() < 240 || text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) {
        return text;
    }
    if (text.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + text.substr(2);
    }
    if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') {
        return L"\\\\?\\" + text;
    }
    return text;
}

std::wstring long_form(const fs::path& path) { return long_form(path.native()); }

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; }

std::int64_t unix_time(const FILETIME& time) {
    return file_time_to_signed_unix(joined(time.dwHighDateTime, time.dwLowDateTime));
}

// A reparse point that names another entry: a symbolic link, junction or mount point. A
// reparse point listed without its tag (Wine lists the host's symbolic links so) cannot be shown
// to be anything else, so it is treated as one too.
bool is_name_surrogate(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == 0 || (tag & name_surrogate_bit));
}

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A trailing separator names the same entry, but a lookup of the text with it matches nothing;
// a root keeps its own separator.
std::wstring without_trailing_separators(std::wstring text) {
    while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/') &&
           text[text.size() - 2] != L':') {
        text.pop_back();
    }
    return text;
}

// The reparse tag of an entry found by its attributes alone; 0 when it cannot be read.
DWORD reparse_tag(const std::wstring& text) {
    win32::Handle handle(
        CreateFileW(text.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!handle.valid() ||
        !GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
        return 0;
    }
    return info.ReparseTag;
}

bool is_missing_error(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// An entry opened only to be looked at, never in the way of anyone else.
win32::Handle open_to_look(const std::wstring& text, DWORD flags) {
    return win32::Handle(CreateFileW(
        text.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

// The path the system has for an open entry, in the "\\?\C:\..." form.
std::expected<std::wstring, DWORD> final_path_of(HANDLE handle) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return std::unexpected(GetLastError());
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

std::expected<std::wstring, DWORD> final_path(const std::wstring& text, DWORD flags) {
    const win32::Handle handle = open_to_look(text, flags);
    if (!handle.valid()) {
        return std::unexpected(GetLastError());
    }
    return final_path_of(handle.get());
}

// Short (8.3) names in a path of an existing entry replaced by the long ones. The "\\?\" form
// is dropped where the path is short enough: Wine hands that form back unexpanded.
std::expected<std::wstring, DWORD> long_path(const std::wstring& given) {
    const bool prefixed = given.starts_with(L"\\\\?\\") && given.size() < MAX_PATH + 4;
    const std::wstring text = prefixed ? given.substr(4) : given;
    if (GetFileAttributesW(given.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return std::unexpected(GetLastError());
    }
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetLongPathNameW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::unexpected(GetLastError());
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return prefixed ? L"\\\\?\\" + buffer : buffer;
        }
        buffer.resize(length);
    }
}

std::string decode_buffer(const wchar_t* buffer, std::size_t size) {
    std::wstring text(buffer, size);
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return win32::narrow(text);
}

} // namespace

namespace platform {

// Offline, recall on open and recall on data access: a file a cloud provider fetches when read.
constexpr DWORD placeholder_attributes = 0x00001000 | 0x00040000 | 0x00400000;

namespace {

// Opens a listing of folder at its first entry; none for an empty drive root, which has no "."
// entry to report.
std::expected<std::optional<FindHandle>, std::uint32_t> find_first(const std::wstring& folder,
                                                                   WIN32_FIND_DATAW& data) {
    std::wstring pattern = long_form(folder);
    if (!pattern.empty() && pattern.back() != L'\\') {
        pattern += L'\\';
    }
    pattern += L'*';
    FindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (find.valid()) {
        return std::optional<FindHandle>(std::move(find));
    }
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(long_form(folder).c_str());
    if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::optional<FindHandle>();
    }
    return std::unexpected(static_cast<std::uint32_t>(error));
}

} // namespace

std::expected<std::vector<DirEntry>, std::uint32_t> list_folder_text(const std::wstring& folder) {
    WIN32_FIND_DATAW data{};
    auto find = find_first(folder, data);
    std::vector<DirEntry> entries;
    if (!find) {
        return std::unexpected(find.error());
    }
    if (!*find) {
        return entries;
    }
    const auto read = detail::read_listing(
        data, [&](WIN32_FIND_DATAW& next) { return FindNextFileW((*find)->get(), &next) != 0; },
        [&](const WIN32_FIND_DATAW& found) {
            const std::wstring_view name(found.cFileName);
            if (name == L"." || name == L"..") {
                return;
            }
            DirEntry entry;
            entry.name = fs::path(std::wstring(name));
            entry.is_link = is_name_surrogate(found.dwFileAttributes, found.dwReserved0);
            entry.is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            entry.size = entry.is_folder ? 0 : joined(found.nFileSizeHigh, found.nFileSizeLow);
            entry.modified = unix_time(found.ftLastWriteTime);
            entry.accessed = unix_time(found.ftLastAccessTime);
            entry.placeholder = (found.dwFileAttributes & placeholder_attributes) != 0;
            entries.push_back(std::move(entry));
        });
    if (!read) {
        return std::unexpected(read.error());
    }
    return entries;
}

// Windows lists a folder by its path: an open folder is its path, joined once per level. A held
// folder also keeps a handle that stops it from being renamed or deleted.
struct FolderState {
    std::wstring path;
    win32::Handle held{};
};

void CloseFolder::operator()(FolderState* folder) const noexcept { delete folder; }

std::expected<OpenFolder, std::uint32_t> open_folder(const NativePath& path) {
    return OpenFolder(new FolderState{path});
}

std::expected<OpenFolder, std::uint32_t> open_child_folder(const FolderState& parent,
                                                           const NativePath& name) {
    return OpenFolder(new FolderState{child_path(parent.path, fs::path(name))});
}

// The "\\?\" form of a drive path as the plain one where that is short enough: the plain form
// is what the shell takes, and what Wine's calls handle best.
std::wstring plain_form(std::wstring text) {
    if (text.starts_with(L"\\\\?\\") && text.size() < MAX_PATH + 4 && text.size() >= 7 &&
        text[5] == L':' && is_drive_letter(text[4])) {
        text.erase(0, 4);
    }
    return text;
}

std::expected<OpenFolder, std::uint32_t> open_folder_below(const FolderState& base,
                                                           const NativePath& relative) {
    return OpenFolder(new FolderState{child_path(base.path, fs::path(relative))});
}

std::expected<OpenFolder, HoldFailure> hold_folder(const fs::path& folder) {
    const std::wstring text = without_trailing_separators(long_form(folder));
    // Without FILE_SHARE_DELETE nobody can rename or delete it while it is held.
    win32::Handle handle(CreateFileW(text.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!handle.valid() ||
        !GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
        return std::unexpected(HoldFailure{false, static_cast<std::uint32_t>(GetLastError())});
    }
    if (is_name_surrogate(info.FileAttributes, info.ReparseTag)) {
        return std::unexpected(HoldFailure{true, 0});
    }
    if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::unexpected(HoldFailure{false, ERROR_DIRECTORY});
    }
    return OpenFolder(new FolderState{folder.native(), std::move(handle)});
}

namespace {

bool same_path(const std::wstring& a, const std::wstring& b) {
    const auto plain_a = plain_form(a);
    const auto plain_b = plain_form(without_trailing_separators(b));
    return CompareStringOrdinal(plain_a.c_str(), static_cast<int>(plain_a.size()), plain_b.c_str(),
                                static_cast<int>(plain_b.size()), TRUE) == CSTR_EQUAL;
}

bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

} // namespace

bool is_held_at(const FolderState& folder, const fs::path& path) {
    if (!folder.held.valid()) {
        return false;
    }
    const auto held_path = final_path_of(folder.held.get());
    const std::wstring text = without_trailing_separators(long_form(path));
    const win32::Handle there = open_to_look(text, FILE_FLAG_OPEN_REPARSE_POINT);
    return held_path && there.valid() && same_path(*held_path, text) &&
           same_file(folder.held.get(), there.get());
}

bool is_child_of_held(const FolderState& folder, const NativePath& name, const fs::path& path) {
    if (!folder.held.valid()) {
        return false;
    }
    const auto held_path = final_path_of(folder.held.get());
    const auto child = final_path(long_form(path), FILE_FLAG_OPEN_REPARSE_POINT);
    return held_path && child && same_path(*child, child_path(*held_path, fs::path(name)));
}

// The listing has every detail already.
void describe_listed(const FolderState&, FolderListing&, std::size_t, std::size_t) noexcept {}

std::expected<void, std::uint32_t> list_folder_names(const FolderState& folder,
                                                     FolderListing& listing, const PathOf&) {
    listing.names.clear();
    listing.entries.clear();
    WIN32_FIND_DATAW data{};
    auto find = find_first(folder.path, data);
    if (!find) {
        return std::unexpected(find.error());
    }
    if (!*find) {
        return {};
    }
    return detail::read_listing(
        data, [&](WIN32_FIND_DATAW& next) { return FindNextFileW((*find)->get(), &next) != 0; },
        [&](const WIN32_FIND_DATAW& found) {
            const std::wstring_view name(found.cFileName);
            if (name == L"." || name == L"..") {
                return;
            }
            ListedEntry entry;
            entry.name_at = static_cast<std::uint32_t>(listing.names.size());
            entry.name_size = static_cast<std::uint32_t>(name.size());
            listing.names.append(name);
            listing.names.push_back(L'\0');
            entry.is_link = is_name_surrogate(found.dwFileAttributes, found.dwReserved0);
            entry.is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            entry.size = entry.is_folder ? 0 : joined(found.nFileSizeHigh, found.nFileSizeLow);
            entry.modified = unix_time(found.ftLastWriteTime);
            listing.entries.push_back(entry);
        });
}

bool entry_missing(const fs::path& path) {
    const std::wstring text = without_trailing_separators(long_form(path));
    if (GetFileAttributesW(text.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
        return true;
    default:
        return false;
    }
}

std::optional<EntryInfo> entry_info(const fs::path& path) {
    // The entry as its folder lists it, reparse tag included; roots are not listed anywhere.
    const std::wstring text = without_trailing_separators(long_form(path));
    const std::size_t prefix = text.starts_with(L"\\\\?\\") ? 4 : 0;
    if (text.find_first_of(L"*?<>\"", prefix) != std::wstring::npos) {
        return std::nullopt; // a pattern, not a name: the lookup would expand it
    }
    WIN32_FIND_DATAW own{};
    FindHandle find(
        FindFirstFileExW(text.c_str(), FindExInfoBasic, &own, FindExSearchNameMatch, nullptr, 0));
    DWORD attributes = 0;
    std::uint64_t size = 0;
    if (find.valid()) {
        if (is_name_surrogate(own.dwFileAttributes, own.dwReserved0)) {
            return EntryInfo{EntryKind::link, 0};
        }
        attributes = own.dwFileAttributes;
        size = joined(own.nFileSizeHigh, own.nFileSizeLow);
    } else {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(text.c_str(), GetFileExInfoStandard, &data)) {
            return std::nullopt;
        }
        attributes = data.dwFileAttributes;
        size = joined(data.nFileSizeHigh, data.nFileSizeLow);
        if (is_name_surrogate(attributes, reparse_tag(text))) {
            return EntryInfo{EntryKind::link, 0};
        }
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return EntryInfo{EntryKind::folder, 0};
    }
    return EntryInfo{EntryKind::file, size};
}

fs::path walk_root(const fs::path& root) {
    const std::wstring& text = root.native();
    // "C:" alone names the current folder of drive C:, not its root.
    if (text.size() == 2 && text[1] == L':' && iswalpha(text[0])) {
        return fs::path(text + L"\\");
    }
    return root;
}

std::expected<ResolvedPath, ResolveError> resolve_path(const fs::path& path) {
    std::wstring text = path.native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    text = without_trailing_separators(std::move(text));
    auto failed = [](DWORD error) {
        return std::unexpected(is_missing_error(error) ? ResolveError::missing
                                                       : ResolveError::unresolved);
    };
    ResolvedPath resolved;
    const auto cut = text.rfind(L'\\');
    std::wstring name = cut == std::wstring::npos ? std::wstring() : text.substr(cut + 1);
    if (!text.starts_with(L"\\\\?\\")) {
        // Outside the "\\?\" form the system drops trailing dots and spaces from a name.
        while (name != L"." && name != L".." && !name.empty() &&
               (name.back() == L'.' || name.back() == L' ')) {
            name.pop_back();
        }
    }
    if (name.empty() || name == L"." || name == L"..") {
        // A root, or a name that stands for a folder reached through others.
        auto whole = final_path(long_form(text), 0);
        if (!whole) {
            return failed(whole.error());
        }
        resolved.entry = plain_form(*whole);
        resolved.target = resolved.entry;
        return resolved;
    }
    // The folders are resolved through their links; the entry itself stays what it is, so a
    // link is moved as the link.
    std::wstring parent = text.substr(0, cut);
    if (parent.size() == 2 && parent[1] == L':' && is_drive_letter(parent[0])) {
        parent += L'\\';
    }
    auto folder = final_path(long_form(parent), 0);
    if (!folder) {
        return failed(folder.error());
    }
    std::wstring entry = *folder;
    if (!entry.ends_with(L'\\')) {
        entry += L'\\';
    }
    entry += name;
    auto entry_long = long_path(entry);
    if (!entry_long) {
        return failed(entry_long.error());
    }
    resolved.entry = plain_form(*entry_long);
    if (auto target = final_path(entry, 0)) {
        resolved.target = plain_form(*target);
    }
    return resolved;
}

bool is_full_path_text(std::string_view text) {
    if (text.starts_with("\\\\?\\")) {
        text.remove_prefix(4);
    }
    return text.size() >= 3 && text[1] == ':' && is_drive_letter(static_cast<wchar_t>(text[0])) &&
           (text[2] == '\\' || text[2] == '/');
}

bool read_file_blocks(const fs::path& file, std::vector<unsigned char>& buffer,
                      const std::function<bool(std::size_t)>& on_block) {
    win32::Handle handle(CreateFileW(long_form(file).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle.valid()) {
        return false;
    }
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr)) {
            return false;
        }
        if (got == 0 || !on_block(got)) {
            return true;
        }
    }
}

VolumeInfo volume_info(std::string_view root) {
    VolumeInfo info;
    info.root = std::string(root);
    const std::wstring wide_root = win32::wide(root);
    ULARGE_INTEGER total{}, free{};
    if (GetDiskFreeSpaceExW(wide_root.c_str(), nullptr, &total, &free)) {
        info.total = total.QuadPart;
        info.free = free.QuadPart;
    }
    wchar_t label[64] = {};
    wchar_t file_system[32] = {};
    GetVolumeInformationW(wide_root.c_str(), label, 64, nullptr, nullptr, nullptr, file_system, 32);
    const std::string label_text = decode_buffer(label, 64);
    if (!label_text.empty()) {
        info.label = label_text;
    }
    info.file_system = decode_buffer(file_system, 32);
    const bool answered = std::any_of(std::begin(file_system), std::end(file_system),
                                      [](wchar_t c) { return c != 0; });
    info.kind = answered ? "Fixed" : "Unreadable";
    return info;
}

std::vector<VolumeInfo> list_drives() {
    std::vector<VolumeInfo> drives;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        const UINT type = GetDriveTypeW(win32::wide(root).c_str());
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) {
            continue;
        }
        auto info = volume_info(root);
        if (info.total == 0) {
            continue;
        }
        info.kind = type == DRIVE_REMOVABLE ? "Removable" : "Fixed";
        drives.push_back(std::move(info));
    }
    std::stable_sort(drives.begin(), drives.end(),
                     [](const VolumeInfo& a, const VolumeInfo& b) { return a.total > b.total; });
    return drives;
}

} // namespace platform
} // namespace varnowlet
