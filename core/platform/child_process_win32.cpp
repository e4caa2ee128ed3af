// Starting and waiting for a program on Windows.
#include <windows.h>

#include "common/util.h"
#include "platform/child_process.h"
#include "platform/host_path.h"
#include "platform/input_idle.h"
#include "platform/win32_handle.h"

namespace varnowlet::platform {

namespace {

// Neither 0 nor -1 is handed to CloseHandle.
void close_native(std::intptr_t value) {
    if (value != 0 && value != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(value));
    }
}

} // namespace

// Both handles are closed; the reaped flag plays no part here, since waiting happens only in
// wait_for_exit.
void ChildProcess::close() {
    close_native(process_);
    close_native(thread_);
    process_ = 0;
    thread_ = 0;
}

OsResult<ChildProcess> start_process(const std::filesystem::path& exe,
                                     const std::filesystem::path& working_dir) {
    const std::wstring application = exe.wstring();
    // The path quoted, so that a space in it can never split it into program and arguments.
    std::wstring command_line = L"\"" + application + L"\"";
    // An empty folder is passed as nullptr, so the child starts in the parent's current folder.
    const std::wstring folder = working_dir.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // Handles are not inherited, no creation flags are set, and a null environment gives the child
    // the parent's own.
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        // "%1 is not a valid Win32 application.": the placeholder names the program.
        return std::unexpected(os_error(GetLastError(), path_to_utf8(exe.filename())));
    }
    // Ownership of both handles moves into the returned ChildProcess, which closes them.
    return ChildProcess(reinterpret_cast<std::intptr_t>(info.hProcess),
                        reinterpret_cast<std::intptr_t>(info.hThread), info.dwProcessId);
}

OsResult<std::uint32_t> wait_for_exit(ChildProcess& child) {
    const HANDLE process = reinterpret_cast<HANDLE>(child.process());
    // A default or moved-from child fails with ERROR_INVALID_HANDLE before any wait.
    if (!child.valid()) {
        return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    }
    // The wait has no time limit.
    if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) {
        return std::unexpected(os_error(GetLastError()));
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) {
        return std::unexpected(os_error(GetLastError()));
    }
    child.mark_reaped();
    return static_cast<std::uint32_t>(code);
}

std::filesystem::path host_path(std::string_view path_text) {
    // The text is only widened; no drive mapping happens on Windows.
    return std::filesystem::path(win32::wide(path_text));
}

std::optional<std::uint32_t> last_input_tick() {
    LASTINPUTINFO info{};
    info.cbSize = sizeof(info);
    // When the query fails, the last input time is reported as unknown rather than as zero.
    if (!GetLastInputInfo(&info)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(info.dwTime);
}

std::uint64_t tick_count_ms() { return GetTickCount64(); }

} // namespace varnowlet::platform
