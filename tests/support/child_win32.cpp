/*
 * Starts and ends real child processes for tests on Windows, finding the programs they run, with
 * an .exe suffix, in the test executable's own folder. ChildProcess::start runs the program
 * through CreateProcessW and keeps only the process handle, which stop uses to terminate the
 * child, wait for it and close the handle. A move transfers that handle by clearing running_ on
 * the source, so each handle is closed once. run_to_end waits for a program with a time limit and
 * returns its exit code, or none when it could not start or did not end in time.
 */
#include <windows.h>

#include <string>

#include "platform/api.h"
#include "support/child.h"

namespace varnowlet::testing {

std::filesystem::path sleeper_path() {
    return platform::executable_path().value_or("").parent_path() / "varnowlet_sleeper.exe";
}

std::optional<ChildProcess> ChildProcess::start(const std::filesystem::path& program, int seconds) {
    // The program path is quoted so that spaces in it stay one token, and the seconds follow as
    // the only argument.
    std::wstring command = L"\"" + program.wstring() + L"\" " + std::to_wstring(seconds);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line buffer, which is why a mutable std::wstring
    // is passed.
    if (!CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info)) {
        return std::nullopt;
    }
    // Only the process handle is needed later, so the thread handle is closed at once.
    CloseHandle(info.hThread);
    return ChildProcess(info.dwProcessId, reinterpret_cast<std::intptr_t>(info.hProcess));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), handle_(other.handle_), running_(other.running_) {
    other.running_ = false;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        handle_ = other.handle_;
        running_ = other.running_;
        other.running_ = false;
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    // handle_ holds the HANDLE that start stored as an integer.
    const HANDLE process = reinterpret_cast<HANDLE>(handle_);
    TerminateProcess(process, 1);
    // The wait is capped at 10 seconds, and the handle is closed whether or not the child ended in
    // that time.
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

} // namespace varnowlet::testing

namespace varnowlet::testing {

std::filesystem::path test_program_path(std::string_view name) {
    return platform::executable_path().value_or("").parent_path() / (std::string(name) + ".exe");
}

std::optional<int> run_to_end(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments) {
    std::wstring command = L"\"" + program.wstring() + L"\"";
    for (const auto& argument : arguments) {
        // Each argument goes through std::filesystem::path to be converted to wide text.
        command += L" " + std::filesystem::path(argument).wstring();
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info)) {
        return std::nullopt;
    }
    CloseHandle(info.hThread);
    DWORD code = 0;
    // The run counts as ended only when the process signals within 60 seconds and its exit code
    // can be read.
    const bool ended = WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(info.hProcess, &code);
    if (!ended) {
        // A child that did not end in time is terminated and briefly waited for, so it does not
        // outlive the test.
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 10000);
    }
    CloseHandle(info.hProcess);
    return ended ? std::optional<int>(static_cast<int>(code)) : std::nullopt;
}

} // namespace varnowlet::testing
