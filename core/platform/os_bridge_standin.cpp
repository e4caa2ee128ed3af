// The install's system calls on the stand-in machine: the Task Scheduler and the user's SID are
// simulated, files are real.
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "common/util.h"
#include "platform/os_bridge.h"
#include "platform/standin.h"

// Lets run_hidden hand this process's environment to the child.
extern char** environ;

namespace varnowlet::os {

namespace {

// The word after the first occurrence of flag; none when the flag is absent or is the last word.
std::optional<std::string> argument_after(const std::vector<std::string>& arguments,
                                          std::string_view flag) {
    const auto it = std::find(arguments.begin(), arguments.end(), flag);
    if (it == arguments.end() || it + 1 == arguments.end()) {
        return std::nullopt;
    }
    return *(it + 1);
}

bool has(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

// Registering or removing a task that runs with the highest rights needs an elevated token, as
// on Windows; the definition is read from the file named on the command line.
bool simulate_schtasks(const std::vector<std::string>& arguments) {
    auto& machine = standin::machine();
    const auto name = argument_after(arguments, "/TN");
    if (!name) {
        return false;
    }
    // Query is checked before Delete and Create, so a list naming several verbs acts as the first
    // in this order.
    if (has(arguments, "/Query")) {
        return machine.task(*name).has_value();
    }
    if (has(arguments, "/Delete")) {
        return platform::is_elevated() && machine.delete_task(*name);
    }
    if (has(arguments, "/Create")) {
        const auto file = argument_after(arguments, "/XML");
        // Create fails without elevation or /XML, or when the task exists and /F is missing; with
        // /F the definition replaces it.
        if (!platform::is_elevated() || !file || (machine.task(*name) && !has(arguments, "/F"))) {
            return false;
        }
        const auto definition = platform::read_file(path_from_utf8(*file));
        if (!definition) {
            return false;
        }
        machine.put_task(*name, *definition);
        return true;
    }
    // Any other verb, or none, fails.
    return false;
}

} // namespace

bool run_hidden(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // The program's path becomes argv[0]; the char pointers point into words, which must live
    // until posix_spawn returns.
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    // Standard streams 0 to 2 are all opened on /dev/null for reading and writing in the child.
    for (int stream = 0; stream <= 2; ++stream) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_RDWR, 0);
    }
    pid_t pid = 0;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return false;
    }
    int status = 0;
    // Retries when a signal interrupts the wait; any other error reports failure.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // A child ended by a signal, or with a nonzero exit code, counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_schtasks(const std::vector<std::string>& arguments) {
    return simulate_schtasks(arguments);
}

// A bare name, never run here: run_schtasks only simulates the tool.
std::string schtasks_program() { return "schtasks.exe"; }

std::optional<std::string> current_user_sid() { return standin::machine().user_sid(); }

std::optional<std::filesystem::path> protected_program_folder() {
    // The simulated machine's Program Files folder.
    const auto folder = platform::env_var("ProgramFiles");
    if (!folder || folder->empty()) {
        return std::nullopt;
    }
    return path_from_utf8(*folder);
}

OsResult<void> remove_file(const std::filesystem::path& file) {
    // The running program cannot be deleted, giving access_denied as on Windows.
    if (standin::is_running_program(file)) {
        return std::unexpected(os_error(os_code::access_denied));
    }
    std::error_code error;
    if (!std::filesystem::remove(file, error)) {
        // remove returns false without an error when no file exists, hence file_not_found; any
        // error becomes access_denied whatever its cause.
        return std::unexpected(os_error(error ? os_code::access_denied : os_code::file_not_found));
    }
    return {};
}

OsResult<void> remove_file_at_restart(const std::filesystem::path& file) {
    if (!platform::is_elevated()) {
        return std::unexpected(os_error(os_code::access_denied));
    }
    // Only records the path in the simulated system's list; nothing is deleted now.
    standin::machine().with_system([&](auto& s) { s.removals_at_restart.push_back(file); });
    return {};
}

OsResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        // Carries the std::error_code's numeric value and message.
        return std::unexpected(OsError{static_cast<std::uint32_t>(error.value()), error.message()});
    }
    return {};
}

} // namespace varnowlet::os
