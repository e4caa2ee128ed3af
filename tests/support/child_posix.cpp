/*
 * Starts and ends real child processes for tests on POSIX systems, finding the programs they run
 * in the test executable's own folder. ChildProcess::start spawns the program with posix_spawn and
 * the inherited environment, and the ChildProcess value then owns that pid until stop kills it
 * with SIGKILL and reaps it. A move hands that duty to the new value by clearing running_ on the
 * source, so each child is killed once. run_to_end spawns a program and blocks until it exits,
 * giving its exit code only for a normal exit.
 */
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/api.h"
#include "support/child.h"

extern char** environ;

namespace varnowlet::testing {

std::filesystem::path sleeper_path() {
    // When the executable path is unknown, value_or("") yields an empty parent, so the result is
    // the bare relative name.
    return platform::executable_path().value_or("").parent_path() / "varnowlet_sleeper";
}

std::optional<ChildProcess> ChildProcess::start(const std::filesystem::path& program, int seconds) {
    const std::string path = program.string();
    std::string argument = std::to_string(seconds);
    // The argument vector holds the program path, then the seconds, then the null terminator. The
    // const_cast exists only because posix_spawn takes non-const char pointers.
    char* argv[] = {const_cast<char*>(path.c_str()), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return std::nullopt;
    }
    // Wait until the child runs the program itself, so /proc names it by its executable.
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    // The loop polls for at most 500 tries of 2 ms, about one second. With the error_code
    // overloads a failed read or compare counts as no match, so the child is returned even if it
    // never matched.
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        if (std::filesystem::equivalent(std::filesystem::read_symlink(exe, error), program,
                                        error)) {
            break;
        }
        ::usleep(2000);
    }
    return ChildProcess(static_cast<std::uint32_t>(pid), 0);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), handle_(other.handle_), running_(other.running_) {
    // The moved-from value must not kill the child it no longer owns.
    other.running_ = false;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child this value held is killed before it takes over the other one.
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
    // A moved-from or already stopped value returns here, so the destructor after an explicit stop
    // does nothing.
    if (!running_) {
        return;
    }
    running_ = false;
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    int status = 0;
    ::waitpid(static_cast<pid_t>(pid_), &status, 0);
}

} // namespace varnowlet::testing

namespace varnowlet::testing {

std::filesystem::path test_program_path(std::string_view name) {
    return platform::executable_path().value_or("").parent_path() / std::string(name);
}

std::optional<int> run_to_end(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments) {
    std::string path = program.string();
    // The arguments are copied so that argv can point at mutable buffers that live until the spawn
    // is done.
    std::vector<std::string> owned = arguments;
    std::vector<char*> argv{path.data()};
    for (auto& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return std::nullopt;
    }
    int status = 0;
    // A failed wait or an end by signal gives none rather than an exit code.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

} // namespace varnowlet::testing
