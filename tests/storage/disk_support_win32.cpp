#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/util.h"
#include "platform/win32_handle.h"
#include "storage/disk_support.h"

namespace varnowlet::testing {

namespace {
FILETIME file_time(std::int64_t unix_seconds) {
    // FILETIME counts 100-nanosecond ticks from 1601, and the added offset is 1970 on that scale,
    // so 0 seconds gives 116444736000000000 ticks, split into its low and high 32 bits.
    const auto ticks = static_cast<std::uint64_t>(unix_seconds * 10000000 + 116444736000000000);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

std::wstring long_form(const std::filesystem::path& path) {
    std::wstring text = path.native();
    for (auto& c : text) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return text.starts_with(L"\\\\?\\") ? text : L"\\\\?\\" + text;
}
} // namespace

bool set_file_times(const std::filesystem::path& path, std::int64_t access, std::int64_t write) {
    // FILE_WRITE_ATTRIBUTES is enough for SetFileTime; backup semantics lets a folder open, and
    // opening the reparse point sets a link's own times, as the POSIX version does.
    win32::Handle handle(
        CreateFileW(long_form(path).c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        return false;
    }
    const FILETIME accessed = file_time(access);
    const FILETIME written = file_time(write);
    return SetFileTime(handle.get(), nullptr, &accessed, &written) != 0;
}

bool deep_paths_supported() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version and Windows' does not, so deep paths count as
    // supported on Windows.
    return !ntdll || !GetProcAddress(ntdll, "wine_get_version");
}

int make_deep_tree(const std::filesystem::path& root, int depth, int every_nth) {
    // The path is made absolute first because the prefixed form takes no relative paths; each
    // level then adds two characters.
    std::wstring folder = long_form(std::filesystem::absolute(root));
    int reached = 0;
    while (reached < depth) {
        folder += L"\\d";
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            break;
        }
        ++reached;
        if (reached % every_nth == 0) {
            win32::Handle file(CreateFileW((folder + L"\\f").c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            DWORD written = 0;
            if (file.valid()) {
                WriteFile(file.get(), "x", 1, &written, nullptr);
            }
        }
    }
    return reached;
}

void split_deep_tree(const std::filesystem::path& root, int levels) {
    const std::wstring top = long_form(std::filesystem::absolute(root));
    std::wstring folder = top;
    int level = 0;
    int chains = 0;
    for (;;) {
        if (++level % levels == 0) {
            // Each chain moves to a short path under root and the walk restarts there, so the
            // string never has to carry the whole depth.
            const std::wstring chain = top + L"\\r" + std::to_wstring(chains++);
            if (!MoveFileW((folder + L"\\d").c_str(), chain.c_str())) {
                break;
            }
            folder = chain;
            level = 0;
            continue;
        }
        folder += L"\\d";
        if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
            break;
        }
    }
}

namespace {

using UnixNameFunction = char*(__cdecl*)(const wchar_t*);

// Wine's own call for the host path of a Windows path; none on Windows.
UnixNameFunction unix_name_function() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) {
        return nullptr;
    }
    return reinterpret_cast<UnixNameFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
}

std::optional<std::string> unix_name(UnixNameFunction function, const std::filesystem::path& path) {
    char* name = function(path.c_str());
    if (!name) {
        return std::nullopt;
    }
    std::string text(name);
    // The host name comes back on the process heap, so it is copied before being freed.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Runs a host program under Wine with the host paths of `paths` as its last arguments, and
// waits until `done` holds: Wine gives no handle to wait on for a host process.
bool run_host(const wchar_t* program, const std::wstring& options,
              const std::vector<std::filesystem::path>& paths, const std::function<bool()>& done) {
    const auto function = unix_name_function();
    if (!function) {
        return false;
    }
    auto wide = [](const std::string& text) {
        const auto units = utf8_to_utf16(text);
        return std::wstring(units.begin(), units.end());
    };
    // "--" ends the options, so a host path starting with "-" is still read as a path.
    std::wstring command = std::wstring(program) + L" " + options + L" --";
    for (const auto& path : paths) {
        const auto host = unix_name(function, std::filesystem::absolute(path));
        // A host path holding a double quote cannot be wrapped in quotes here, so the whole run is
        // refused.
        if (!host || host->find('"') != std::string::npos) {
            return false;
        }
        command += L" \"" + wide(*host) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // command.data() is passed because CreateProcessW may write into its command line.
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    win32::Handle process_handle(process.hProcess);
    win32::Handle thread_handle(process.hThread);
    // Polls every 10 ms for up to 500 tries, about five seconds, then checks once more; the
    // handles are held only so they close on return.
    for (int tries = 0; tries < 500; ++tries) {
        if (done()) {
            return true;
        }
        Sleep(10);
    }
    return done();
}

bool is_there(const std::filesystem::path& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::filesystem::path>& host_links() {
    // One list for the whole process: whichever test added a link, the next LinksMade to end
    // removes it.
    static std::vector<std::filesystem::path> links;
    return links;
}

// Under Wine: the host's ln makes the link, which Wine then lists as a reparse point.
bool make_host_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    // A link counts as made only once it is there, and only then is it recorded for removal.
    if (!run_host(L"Z:\\bin\\ln", L"-s", {target, link}, [&] { return is_there(link); })) {
        return false;
    }
    host_links().push_back(link);
    return true;
}

} // namespace

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                  bool folder) {
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2; // unprivileged create
    // Wine reports success without creating anything: only a link that is there counts.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0 &&
        GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    // Wine shows a host link to a file as that file itself: only folder links can stand in.
    return folder && make_host_link(target, link);
}

bool rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
    // With flags 0 an existing destination is not replaced.
    return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

bool force_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    // mv -n never overwrites to, so success is judged by to appearing and from vanishing; on
    // Windows run_host finds no Wine call and this returns false.
    return run_host(L"Z:\\bin\\mv", L"-n", {from, to},
                    [&] { return is_there(to) && !is_there(from); });
}

std::optional<std::filesystem::path> short_path(const std::filesystem::path& path) {
    wchar_t buffer[MAX_PATH * 4] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH * 4);
    // Zero means failure; a length at or over the buffer size is the size a bigger buffer would
    // need.
    if (length == 0 || length >= MAX_PATH * 4) {
        return std::nullopt;
    }
    std::filesystem::path shorter(std::wstring(buffer, length));
    // When the system keeps no different short form, the path comes back unchanged and nullopt is
    // returned.
    if (shorter == path) {
        return std::nullopt;
    }
    return shorter;
}

bool posix_paths() { return false; }

LinksMade::~LinksMade() {
    // rm -f removes the link and not what it points at; the wait for each one ends once the link
    // is gone.
    for (const auto& link : host_links()) {
        run_host(L"Z:\\bin\\rm", L"-f", {link}, [&] { return !is_there(link); });
    }
    host_links().clear();
}

} // namespace varnowlet::testing
