// Starting and waiting for a program on the stand-in: posix_spawn, a pidfd and waitpid.
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/child_process.h"
#include "platform/host_path.h"
#include "platform/input_idle.h"
#include "platform/standin.h"

// The running program's environment, handed unchanged to every spawned child.
extern char** environ;

namespace varnowlet::platform {

namespace {

// Only these errno values have os_code counterparts; any other keeps its raw errno number and the
// strerror text.
OsError errno_error(int error) {
    switch (error) {
    case ENOENT:
        return os_error(os_code::file_not_found);
    case ENOTDIR:
        return os_error(os_code::path_not_found);
    case EACCES:
    case EPERM:
        return os_error(os_code::access_denied);
    case ENOEXEC:
        return os_error(os_code::bad_file_type);
    default:
        return OsError{static_cast<std::uint32_t>(error), std::strerror(error)};
    }
}

} // namespace

// The pidfd is closed only when it is positive, so the -1 left by a failed pidfd_open is never
// passed to close.
void ChildProcess::close() {
    if (process_ > 0) {
        ::close(static_cast<int>(process_));
    }
    // pid_ is kept after closing; only the handles are cleared.
    if (pid_ != 0 && !reaped_) {
        // Reap it if it has ended already; a running child is left to run.
        int status = 0;
        ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    }
    process_ = 0;
    thread_ = 0;
}

OsResult<ChildProcess> start_process(const std::filesystem::path& exe,
                                     const std::filesystem::path& working_dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty working folder no chdir action is added, and the child starts in the parent's
    // current folder.
    if (!working_dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    }
    // argv needs non-const char*, so the path is copied; argv[0] is the program path and there are
    // no other arguments.
    std::string program = exe.native();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the executable is never looked up in PATH.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    // The actions are destroyed whether or not the spawn succeeded.
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return std::unexpected(errno_error(error));
    }
    // A failed pidfd_open is not an error: the child keeps process -1 (valid() is false), but its
    // pid still lets wait_for_exit wait for it.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0u);
    return ChildProcess(fd < 0 ? -1 : fd, 0, static_cast<std::uint32_t>(pid));
}

OsResult<std::uint32_t> wait_for_exit(ChildProcess& child) {
    // A child with no pid, or one already reaped, gets ECHILD, which falls through to the raw
    // errno branch.
    if (child.pid() == 0 || child.reaped()) {
        return std::unexpected(errno_error(ECHILD));
    }
    int status = 0;
    pid_t got = 0;
    // waitpid is retried when a signal interrupts it; any other failure is returned.
    do {
        got = ::waitpid(static_cast<pid_t>(child.pid()), &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return std::unexpected(errno_error(errno));
    }
    // Marked before decoding, so close() does not try to reap the same pid again.
    child.mark_reaped();
    if (WIFEXITED(status)) {
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    }
    // A child ended by a signal reports 128 plus the signal number; signal 9 gives 137.
    return static_cast<std::uint32_t>(128 + WTERMSIG(status));
}

// Only a letter followed by ':' counts as a drive.
std::filesystem::path host_path(std::string_view path_text) {
    std::string text(path_text);
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (drive) {
        // walk_root returns the text unchanged when the letter has no mount point, and that case
        // becomes an empty path.
        const std::filesystem::path mapped = walk_root(std::filesystem::path(text));
        // A letter no simulated drive has names nothing on this system.
        return mapped.native() == text ? std::filesystem::path() : mapped;
    }
    // Without a drive, backslashes become slashes: "Games\X" gives "Games/X".
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    return std::filesystem::path(text);
}

std::optional<std::uint32_t> last_input_tick() {
    return standin::machine().with_system([](auto& s) { return s.last_input_tick; });
}

std::uint64_t tick_count_ms() {
    // A tick count fixed on the simulated machine wins; otherwise the monotonic clock is read.
    if (const auto fixed = standin::machine().with_system([](auto& s) { return s.tick_count; })) {
        return *fixed;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds are folded into milliseconds: 5 s and 250000000 ns give 5250.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

} // namespace varnowlet::platform
