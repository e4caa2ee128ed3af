#include <windows.h>

#include "platform/win32_handle.h"
#include "storage/disk_support.h"

namespace varnowlet::testing {

namespace {
FILETIME file_time(std::int64_t unix_seconds) {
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
    return !ntdll || !GetProcAddress(ntdll, "wine_get_version");
}

int make_deep_tree(const std::filesystem::path& root, int depth, int every_nth) {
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

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                  bool folder) {
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2; // unprivileged create
    // Wine reports success without creating anything: only a link that is there counts.
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0 &&
           GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace varnowlet::testing
