// The Recycle Bin move through the shell's file operation, and Explorer started on a path.
#include <windows.h>

#include <shellapi.h>

#include "common/util.h"
#include "platform/api.h"
#include "platform/win32_handle.h"
#include "storage/recycle.h"

namespace varnowlet::platform {

namespace fs = std::filesystem;

namespace {

// FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_WANTNUKEWARNING
constexpr FILEOP_FLAGS recycle_flags = 0x4454;

// One argument by the usual rules: quoted when it holds a space or a tab, backslashes before
// the closing quote doubled.
std::wstring quoted(const std::wstring& text) {
    if (text.find_first_of(L" \t") == std::wstring::npos && !text.empty()) {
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

} // namespace

std::expected<void, std::string> recycle_paths(const std::vector<fs::path>& paths) {
    if (paths.empty()) {
        return {};
    }
    // The real names as they are, each NUL-terminated, one more NUL at the end.
    std::wstring list;
    for (const auto& path : paths) {
        list += path.native();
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
