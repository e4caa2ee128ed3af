/*
 * Runs this same executable again with the idle-child switch and no window, keeping each process
 * handle and closing the thread handle at once. The destructor terminates each child, waits up to
 * five seconds for it and closes its handle.
 */
#include <windows.h>

#include <string>

#include "idle_children.h"

namespace varnowlet::bench {

namespace {

std::wstring own_path() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

} // namespace

void IdleChildren::add(std::size_t count) {
    const std::wstring program = own_path();
    const std::string flag = idle_child_switch;
    // The path is quoted so spaces in it stay one argument; the switch is widened one byte per
    // character.
    std::wstring command = L"\"" + program + L"\" " + std::wstring(flag.begin(), flag.end());
    for (std::size_t i = 0; i < count; ++i) {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                           CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            children_.push_back(reinterpret_cast<std::intptr_t>(started.hProcess));
        }
    }
}

IdleChildren::~IdleChildren() {
    for (const auto child : children_) {
        const auto process = reinterpret_cast<HANDLE>(child);
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

} // namespace varnowlet::bench
