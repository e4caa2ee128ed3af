// The storage layer on Windows: directory listings with attributes and reparse tags, drive
// types and volume queries.
#include <windows.h>

#include <algorithm>

#include "common/util.h"
#include "platform/win32_handle.h"
#include "storage/disk.h"

namespace varnowlet {

namespace fs = std::filesystem;

namespace {

constexpr DWORD name_surrogate_bit = 0x20000000;

class FindHandle {
  public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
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
std::wstring long_form(const fs::path& path) {
    std::wstring text = path.native();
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

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t(high) << 32) | low; }

std::int64_t unix_time(const FILETIME& time) {
    return file_time_to_signed_unix(joined(time.dwHighDateTime, time.dwLowDateTime));
}

bool is_name_surrogate(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag & name_surrogate_bit);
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

std::expected<std::vector<DirEntry>, std::uint32_t> list_folder(const fs::path& folder) {
    std::wstring pattern = long_form(folder);
    if (!pattern.empty() && pattern.back() != L'\\') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    FindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH));
    std::vector<DirEntry> entries;
    if (!find.valid()) {
        const DWORD error = GetLastError();
        // An empty drive root has no "." entry to report.
        const DWORD attributes = GetFileAttributesW(long_form(folder).c_str());
        if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return entries;
        }
        return std::unexpected(static_cast<std::uint32_t>(error));
    }
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") {
            continue;
        }
        DirEntry entry;
        entry.name = fs::path(std::wstring(name));
        entry.is_link = is_name_surrogate(data.dwFileAttributes, data.dwReserved0);
        entry.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.size = entry.is_folder ? 0 : joined(data.nFileSizeHigh, data.nFileSizeLow);
        entry.modified = unix_time(data.ftLastWriteTime);
        entry.accessed = unix_time(data.ftLastAccessTime);
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find.get(), &data));
    return entries;
}

std::optional<EntryInfo> entry_info(const fs::path& path) {
    // The entry as its folder lists it, reparse tag included; roots are not listed anywhere.
    const std::wstring text = long_form(path);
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
