// Real child processes for tests: the sleeper program built beside the test executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace varnowlet::testing {

// The sleeper program's path (beside the running test executable).
std::filesystem::path sleeper_path();

// A started child; killed and waited for when the value goes.
class ChildProcess {
  public:
    // Starts the program with one argument, the seconds it sleeps; none when it cannot start.
    static std::optional<ChildProcess> start(const std::filesystem::path& program,
                                             int seconds = 60);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    std::uint32_t pid() const { return pid_; }
    // Kills the child and waits until it is gone.
    void stop();

  private:
    ChildProcess(std::uint32_t pid, std::intptr_t handle) : pid_(pid), handle_(handle) {}
    std::uint32_t pid_ = 0;
    std::intptr_t handle_ = 0; // the process handle on Windows; unused elsewhere
    bool running_ = true;
};

} // namespace varnowlet::testing
