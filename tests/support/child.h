// Real child processes for tests: the sleeper program built beside the test executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnowlet::testing {

// The sleeper program's path (beside the running test executable).
std::filesystem::path sleeper_path();
// The path of another test program built beside the running test executable.
std::filesystem::path test_program_path(std::string_view name);

// Runs a program with these arguments and waits for it to end; its exit code, or none when it
// could not be started.
std::optional<int> run_to_end(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments);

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
