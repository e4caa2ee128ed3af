// The Recycle Bin move through the shell's file operation, and Explorer started on a path.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <optional>

#include "common/util.h"
#include "platform/api.h"
#include "platform/win32_handle.h"
#include "storage/disk.h"
#include "storage/recycle.h"
#include "storage/walk.h"

namespace varnowlet::platform {

namespace fs = std::filesystem;

namespace {

// FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_WANTNUKEWARNING
constexpr FILEOP_FLAGS recycle_flags = 0x4454;

// One argument by the usual rules: quoted when it holds a space, a tab or a comma (Explorer
// splits its arguments at commas too), backslashes before the closing quote doubled.
std::wstring quoted(const std::wstring& text) {
    if (text.find_first_of(L" \t,") == std::wstring::npos && !text.empty()) {
        return text;
    }
    std::wstring out = L"\"" + text;
    std::size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == L'\\') {
        ++trailing;
    }
    out.append(trailing, L'\\');
    return out + L"\"";
}

std::wstring explorer_program() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return L"explorer.exe";
    }
    return std::wstring(folder, length) + L"\\explorer.exe";
}

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The form the shell gets: a full drive path with no "." or "..", empty names, trailing dots or
// spaces, wildcards or streams, that the system expands to itself. The shell takes anything
// else relative to some current folder, or deletes instead of recycling.
std::optional<std::wstring> shell_form(const fs::path& path) {
    std::wstring text = path.native();
    if (text.starts_with(L"\\\\?\\")) {
        text.erase(0, 4);
    }
    if (text.size() < 4 || text[1] != L':' || !is_drive_letter(text[0]) || text[2] != L'\\' ||
        text.find_first_of(L"/*?<>\"|", 3) != std::wstring::npos ||
        text.find(L':', 2) != std::wstring::npos) {
        return std::nullopt;
    }
    std::size_t start = 3;
    while (start <= text.size()) {
        const auto end = std::min(text.find(L'\\', start), text.size());
        const std::wstring_view name(text.data() + start, end - start);
        if (name.empty() || name == L"." || name == L".." || name.back() == L'.' ||
            name.back() == L' ') {
            return std::nullopt;
        }
        start = end + 1;
    }
    std::wstring full(text.size() + 1, L'\0');
    const DWORD length =
        GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length != text.size() || full.compare(0, length, text) != 0) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::expected<void, std::string> recycle_paths(const std::vector<fs::path>& paths) {
    if (paths.empty()) {
        return {};
    }
    // The real names as they are, each NUL-terminated, one more NUL at the end.
    std::wstring list;
    for (const auto& path : paths) {
        const auto form = shell_form(path);
        if (!form) {
            return std::unexpected(display_text(path) +
                                   " is not a full path, Varnowlet will not hand it to the "
                                   "Recycle Bin");
        }
        list += *form;
        list += L'\0';
    }
    list += L'\0';
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.pTo = nullptr;
    operation.fFlags = recycle_flags;
    operation.fAnyOperationsAborted = FALSE;
    operation.hNameMappings = nullptr;
    operation.lpszProgressTitle = nullptr;
    const int result = SHFileOperationW(&operation);
    // An aborted operation may return 0 after moving only part of the list.
    if (operation.fAnyOperationsAborted) {
        return std::unexpected("the move to the Recycle Bin was cancelled");
    }
    if (result != 0) {
        return std::unexpected("Windows refused the move (shell error " + std::to_string(result) +
                               ")");
    }
    return {};
}

std::expected<void, std::string> open_explorer(const fs::path& path, bool select) {
    const std::wstring program = explorer_program();
    std::wstring command = quoted(program) + L" ";
    command += select ? L"/select," + quoted(path.native()) : quoted(path.native());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return std::unexpected("could not open Explorer: " + os_error(GetLastError()).text);
    }
    win32::Handle process_handle(process.hProcess);
    win32::Handle thread_handle(process.hThread);
    return {};
}

std::expected<void, std::string> open_folder(const fs::path& folder) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) {
        return std::unexpected("Windows could not open it (shell error " +
                               std::to_string(static_cast<long long>(result)) + ")");
    }
    return {};
}

} // namespace varnowlet::platform
