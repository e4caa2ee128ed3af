// The install's system calls on Windows: the Task Scheduler tool, the token's user and the
// known folders.
#include <windows.h>

#include <sddl.h>
#include <shlobj.h>

#include "common/util.h"
#include "platform/os_bridge.h"
#include "platform/win32_handle.h"

namespace varnowlet::os {

namespace {

// Quotes one argument by the rules the C runtime uses to split a command line.
std::wstring quote_argument(const std::wstring& argument) {
    // An argument with no space, tab, newline, vertical tab or quote is passed bare. An empty
    // argument falls through and becomes "", so it still counts as one argument instead of
    // vanishing.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    // Backslashes are only counted at first, because their meaning depends on what follows them:
    // before a quote they must be doubled, and anywhere else they are literal.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // A quote preceded by n backslashes becomes 2n+1 backslashes and then the quote, so
            // the runtime reads n backslashes and one literal quote. For example, x\"y with one
            // backslash gives three backslashes, then the quote.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

} // namespace

std::string schtasks_program() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure, or the required size (at least MAX_PATH) when the
    // buffer is too small. In either case the fixed default path is used.
    if (length == 0 || length >= MAX_PATH) {
        return "C:\\Windows\\System32\\schtasks.exe";
    }
    // The returned length excludes the terminator, so the view covers exactly the folder text.
    return win32::narrow(std::wstring_view(folder, length)) + "\\schtasks.exe";
}

// Runs the program with no window and with stdin, stdout and stderr all bound to NUL, then waits
// for it to end. The result is true only for exit code 0.
bool run_hidden(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::wstring command_line = quote_argument(program.wstring());
    for (const auto& argument : arguments) {
        command_line += L" " + quote_argument(win32::wide(argument).c_str());
    }
    // bInheritHandle is TRUE so the NUL handle can be placed in the handle list and passed as the
    // child's standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    win32::Handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                          OPEN_EXISTING, 0, nullptr));
    if (!null_device.valid()) {
        return false;
    }
    // Only the null device is handed down: without the list, the child would also get every
    // other inheritable handle this process holds at that moment.
    HANDLE inherited[] = {null_device.get()};
    SIZE_T list_size = 0;
    // This first call, with a null list, only reports the size needed and fails by design, so its
    // result is not checked. The second call initialises the buffer.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<std::uint8_t> list_memory(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
        return false;
    }
    // The guard deletes the list on every return after a successful initialisation, including when
    // UpdateProcThreadAttribute or CreateProcessW fails.
    const struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { DeleteProcThreadAttributeList(list); }
    } list_guard{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
        return false;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = null_device.get();
    startup.StartupInfo.hStdError = null_device.get();
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    // bInheritHandles must be TRUE for the handle list to apply, and EXTENDED_STARTUPINFO_PRESENT
    // makes CreateProcessW read lpAttributeList. It also needs a writable command line, which
    // data() gives.
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &process)) {
        return false;
    }
    win32::Handle process_handle(process.hProcess);
    win32::Handle thread_handle(process.hThread);
    // An unbounded wait: a child that never exits blocks this call.
    WaitForSingleObject(process_handle.get(), INFINITE);
    // The code starts at 1 so that an unread exit code can never look like success.
    DWORD code = 1;
    return GetExitCodeProcess(process_handle.get(), &code) && code == 0;
}

bool run_schtasks(const std::vector<std::string>& arguments) {
    return run_hidden(path_from_utf8(schtasks_program()), arguments);
}

std::optional<std::string> current_user_sid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return std::nullopt;
    }
    win32::Handle token(raw);
    DWORD size = 0;
    // This sizing call fails with an insufficient-buffer error but fills size, so only size is
    // checked.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    // TOKEN_USER sits at the start of the buffer and its Sid points into the same buffer, so the
    // buffer must still be alive during the conversion.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text)) {
        return std::nullopt;
    }
    std::string sid = win32::narrow(text);
    // The text from ConvertSidToStringSidW is freed with LocalFree only after it has been narrowed
    // into sid.
    LocalFree(text);
    return sid;
}

std::optional<std::filesystem::path> protected_program_folder() {
    // The known-folder call, not the environment, which the user could redirect.
    // The caller frees the output whether the call succeeds or not.
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder) {
        path.emplace(folder);
    }
    CoTaskMemFree(folder);
    return path;
}

OsResult<void> remove_file(const std::filesystem::path& file) {
    if (!DeleteFileW(file.c_str())) {
        // GetLastError is read immediately, before any other call can overwrite it.
        return std::unexpected(os_error(GetLastError()));
    }
    return {};
}

OsResult<void> remove_file_at_restart(const std::filesystem::path& file) {
    // A null target with MOVEFILE_DELAY_UNTIL_REBOOT schedules the file to be deleted at the next
    // restart instead of moving it.
    if (!MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        return std::unexpected(os_error(GetLastError()));
    }
    return {};
}

OsResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // bFailIfExists is FALSE, so an existing target file is overwritten.
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        return std::unexpected(os_error(GetLastError()));
    }
    return {};
}

} // namespace varnowlet::os
