// Starting a program and waiting for its exit. Implemented in child_process_win32.cpp
// (CreateProcessW) and child_process_standin.cpp (posix_spawn and a pidfd).
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/api.h"

namespace varnowlet::platform {

// A started process: its process and main thread handles (on the stand-in a pidfd and the
// child's pid), closed when the value goes. Move-only.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(std::intptr_t process, std::intptr_t thread, std::uint32_t pid)
        : process_(process), thread_(thread), pid_(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept { take(other); }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            close();
            take(other);
        }
        return *this;
    }
    ~ChildProcess() { close(); }

    std::uint32_t pid() const { return pid_; }
    std::intptr_t process() const { return process_; }
    bool valid() const { return process_ != 0 && process_ != -1; }
    // Marks the child as reaped so closing does not wait for it again (stand-in).
    void mark_reaped() { reaped_ = true; }
    bool reaped() const { return reaped_; }

  private:
    void take(ChildProcess& other) {
        process_ = other.process_;
        thread_ = other.thread_;
        pid_ = other.pid_;
        reaped_ = other.reaped_;
        other.process_ = 0;
        other.thread_ = 0;
        other.pid_ = 0;
    }
    // Closes the handles; a handle of 0 or -1 is not closed.
    void close();

    std::intptr_t process_ = 0;
    std::intptr_t thread_ = 0;
    std::uint32_t pid_ = 0;
    bool reaped_ = false;
};

// Starts the executable with no arguments: the executable is named explicitly (never searched
// for) and the command line is its quoted path. The working folder is given; the environment
// and standard handles are the program's own.
OsResult<ChildProcess> start_process(const std::filesystem::path& exe,
                                     const std::filesystem::path& working_dir);

// Blocks until the child exits; its exit code.
OsResult<std::uint32_t> wait_for_exit(ChildProcess& child);

} // namespace varnowlet::platform
