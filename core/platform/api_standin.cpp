// The platform seam on systems other than Windows: real files and environment, and the
// stand-in machine for what only Windows has.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/util.h"
#include "platform/api.h"
#include "platform/data_folder.h"
#include "platform/posix_fd.h"
#include "platform/procfs.h"
#include "platform/standin.h"

namespace varnowlet {

namespace {

using posix::errno_error;
using posix::FileDescriptor;

// Windows' texts for the codes the stand-in machine reports.
const char* windows_text(std::uint32_t code) {
    // Maps a code to the message text Windows gives for it; a code outside this table gets
    // nullptr, so os_error falls back to a generic text.
    switch (code) {
    case os_code::file_not_found:
        return "The system cannot find the file specified.";
    case os_code::path_not_found:
        return "The system cannot find the path specified.";
    case os_code::access_denied:
        return "Access is denied.";
    case os_code::invalid_data:
        return "The data is invalid.";
    case os_code::write_fault:
        return "The system cannot write to the specified device.";
    case os_code::already_exists:
        return "Cannot create a file when that file already exists.";
    case os_code::bad_file_type:
        return "The file type being saved or retrieved has been blocked.";
    default:
        return nullptr;
    }
}

// Wraps the current errno, so it has to be called right after the failing call, before anything
// else can change errno.
OsError last_errno() { return errno_error(errno); }

} // namespace

// Gives the Windows text when the table knows the code, else a generic one; for example code 12345
// yields "Unknown error 12345".
OsError os_error(std::uint32_t code) {
    if (const char* text = windows_text(code)) {
        return OsError{code, text};
    }
    return OsError{code, "Unknown error " + std::to_string(code)};
}

// Builds the plain message first, then passes its text through fill_message_inserts with subject;
// the code stays unchanged.
OsError os_error(std::uint32_t code, std::string_view subject) {
    OsError error = os_error(code);
    error.text = fill_message_inserts(error.text, subject);
    return error;
}

namespace platform {

// Drops argv[0], the program's own name; with argc of 1 or less the result is empty and argv is
// not read at all.
std::vector<std::string> program_arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

// Does nothing on this platform, so callers can call it unconditionally.
void limit_dll_search() {}

// std::_Exit runs no atexit handlers and flushes no streams, so every C stream is flushed first to
// keep output already written.
void end_process_now(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

void start_program() {
    standin::machine().attach_state_file(data_file("standin-machine.json"));
    // What Windows writes into the registry at boot, from this machine.
    standin::seed_hardware_from_system();
}

// Returns nullopt both for an unset variable and for one whose bytes are not valid UTF-8, so
// callers only get text they can treat as UTF-8; a variable set to nothing comes back as an empty
// string.
std::optional<std::string> env_var(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::filesystem::path> executable_path() {
    if (auto simulated = standin::running_program()) {
        return simulated;
    }
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

// XDG_DATA_HOME counts only when it is set and absolute, so a relative value such as "data" is
// ignored; otherwise HOME=/home/u gives /home/u/.local/share. Nullopt when neither applies.
std::optional<std::filesystem::path> default_data_parent() {
    if (auto xdg = env_var("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        return path_from_utf8(*xdg);
    }
    if (auto home = env_var("HOME"); home && !home->empty()) {
        return path_from_utf8(*home) / ".local" / "share";
    }
    return std::nullopt;
}

// ENOTDIR counts too: a path through a regular file, like a.txt/b, cannot exist either.
bool is_not_found(const OsError& error) { return error.code == ENOENT || error.code == ENOTDIR; }

// Reads 64 KiB at a time until read returns 0 (end of file); a read cut short by a signal (EINTR)
// is retried instead of failing.
OsResult<std::string> read_file(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(last_errno());
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_errno());
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

// Creates or truncates the file with mode 0644 (before umask), writes every byte, then fsyncs so
// the content is on disk before success is reported.
OsResult<void> write_file_durably(const std::filesystem::path& file, std::string_view bytes) {
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        return std::unexpected(last_errno());
    }
    // Each call makes one write of the remaining bytes and reports how many went out; EINTR
    // repeats the write, any other error ends it.
    const auto written = write_all(bytes, [&](std::string_view rest) -> OsResult<std::size_t> {
        for (;;) {
            const ssize_t put = ::write(fd.get(), rest.data(), rest.size());
            if (put >= 0) {
                return static_cast<std::size_t>(put);
            }
            if (errno != EINTR) {
                return std::unexpected(last_errno());
            }
        }
    });
    if (!written) {
        return written;
    }
    // fsync comes before close, because after close there is no descriptor left to flush.
    if (::fsync(fd.get()) != 0) {
        return std::unexpected(last_errno());
    }
    // close is checked as well, since it can report a write error the kernel deferred.
    if (!fd.close()) {
        return std::unexpected(last_errno());
    }
    return {};
}

OsResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (standin::is_running_program(to)) {
        return std::unexpected(os_error(os_code::access_denied));
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(last_errno());
    }
    return {};
}

OsResult<void> move_file_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
    // A hard link fails when the target exists; then the old name goes. Folders cannot be
    // linked, so they are renamed after a check.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    // link reports EEXIST when the target is taken; this is turned into the Windows-style
    // already_exists code.
    if (errno == EEXIST) {
        return std::unexpected(os_error(os_code::already_exists));
    }
    // Any other link failure, such as a folder as source, falls through to here; lstat does not
    // follow links, so even a dangling link at the target counts as existing.
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0) {
        return std::unexpected(os_error(os_code::already_exists));
    }
    // Reached only when lstat found nothing at the target; rename then moves the file or folder.
    return replace_file(from, to);
}

// std::filesystem::create_directories makes each missing level and succeeds when the folder
// already exists; its error value is handed to errno_error.
OsResult<void> create_directories(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(errno_error(error.value()));
    }
    return {};
}

} // namespace platform
} // namespace varnowlet

// ---- process and system wrappers ----

namespace varnowlet {

namespace {

// Signal 0 checks existence and the right to signal: what the stand-in takes for "may change".
bool may_change(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

// Rights that change the target process; open_process asks for the signal check only when one of
// these is requested.
constexpr std::uint32_t change_rights =
    process_access::terminate | process_access::set_quota | process_access::set_information;

// Runs f on every thread of the process; Linux keeps nice and affinity per thread.
template <class F> bool for_each_thread(std::uint32_t pid, F&& f) {
    // Each thread of the process appears under /proc/<pid>/task as a folder named by its thread
    // id.
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return false;
    }
    bool all = true;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const unsigned long tid = std::strtoul(entry->d_name, &end, 10);
        // Skips "." and ".." and any other name that is not wholly digits.
        if (end == entry->d_name || *end != '\0') {
            continue;
        }
        any = true;
        // f is called before && is evaluated, so every thread is still tried after one fails; the
        // result stays true only if all succeed.
        all = f(static_cast<pid_t>(tid)) && all;
    }
    ::closedir(dir);
    // A process with no listed threads, because it is gone or the folder holds no numeric names,
    // counts as failure.
    return any && all;
}

// Either query right is enough for the read functions below.
constexpr std::uint32_t query_rights =
    process_access::query_information | process_access::query_limited_information;

bool may_query(const ProcessHandle& process) {
    return process.valid() && (process.access() & query_rights) != 0;
}

// The pidfd still names a live process, so what was read by pid belongs to it.
bool still_running(const ProcessHandle& process) {
    // Signal 0 sent through the pidfd only checks that the process is still alive; nothing is
    // delivered.
    return ::syscall(SYS_pidfd_send_signal, static_cast<int>(process.native()), 0, nullptr, 0u) ==
           0;
}

} // namespace

// valid_ is cleared so a second close does not close the descriptor number again.
void ProcessHandle::close() {
    if (valid_) {
        ::close(static_cast<int>(native_));
        valid_ = false;
    }
}

namespace platform {

bool is_elevated() {
    const auto forced = standin::machine().with_system([](auto& s) { return s.elevated; });
    return forced.value_or(::geteuid() == 0);
}

std::optional<ProcessHandle> open_process(std::uint32_t pid, std::uint32_t access) {
    // 0 names no process, and a value above 0x7FFFFFFF would turn negative when cast to the signed
    // pid_t.
    if (pid == 0 || pid > 0x7FFFFFFF) {
        return std::nullopt;
    }
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
    if (fd < 0) {
        return std::nullopt;
    }
    ProcessHandle handle(fd, pid, access);
    if ((access & change_rights) != 0 && !may_change(pid)) {
        return std::nullopt;
    }
    return handle;
}

bool set_process_affinity(const ProcessHandle& process, std::uint64_t mask) {
    // Refuses without set_information, and refuses an empty mask, since no thread can run on zero
    // CPUs.
    if (!process.valid() || (process.access() & process_access::set_information) == 0 ||
        mask == 0) {
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    // Bit n of mask selects CPU n, so mask 0b101 sets CPUs 0 and 2; only the lowest 64 CPUs can be
    // named.
    for (int cpu = 0; cpu < 64; ++cpu) {
        if ((mask >> cpu) & 1u) {
            CPU_SET(cpu, &set);
        }
    }
    return for_each_thread(
        process.pid(), [&](pid_t tid) { return ::sched_setaffinity(tid, sizeof(set), &set) == 0; });
}

bool set_priority_class(const ProcessHandle& process, std::uint32_t priority) {
    // procfs::nice_of maps the priority class to a nice value; an unmapped class returns false
    // before any thread is touched.
    const auto nice = procfs::nice_of(priority);
    if (!process.valid() || (process.access() & process_access::set_information) == 0 || !nice) {
        return false;
    }
    // On Linux, setpriority with PRIO_PROCESS and a thread id changes that one thread, hence the
    // loop over all threads.
    return for_each_thread(process.pid(), [&](pid_t tid) {
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), static_cast<int>(*nice)) == 0;
    });
}

std::optional<std::uint32_t> get_priority_class(const ProcessHandle& process) {
    if (!may_query(process)) {
        return std::nullopt;
    }
    const auto stat = procfs::read_stat(process.pid());
    // The stat is read by pid; still_running then confirms the pidfd's process is alive after the
    // read.
    if (!stat || !still_running(process)) {
        return std::nullopt;
    }
    return procfs::priority_class_of(stat->nice, stat->policy);
}

std::optional<std::uint64_t> get_process_affinity(const ProcessHandle& process) {
    if (!may_query(process)) {
        return std::nullopt;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    // sched_getaffinity with the pid reads the thread whose id equals it, the main thread; bits
    // for CPUs above 63 are dropped below.
    if (::sched_getaffinity(static_cast<pid_t>(process.pid()), sizeof(set), &set) != 0 ||
        !still_running(process)) {
        return std::nullopt;
    }
    std::uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= std::uint64_t{1} << cpu;
        }
    }
    return mask;
}

std::optional<std::uint32_t> foreground_pid() {
    return standin::machine().with_system([](auto& s) { return s.foreground_pid; });
}

bool has_visible_window(std::uint32_t pid) {
    return standin::machine().with_system([pid](auto& s) {
        return std::find(s.windowed_pids.begin(), s.windowed_pids.end(), pid) !=
               s.windowed_pids.end();
    });
}

// A console program's polite close is the termination request it may handle.
bool request_polite_close(std::uint32_t pid) {
    standin::machine().with_system([pid](auto& s) { s.close_requests.push_back(pid); });
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

std::vector<ProcessInfo> list_processes(ImagePaths paths) {
    std::vector<ProcessInfo> list;
    procfs::for_each_process([&](std::uint32_t pid, const procfs::Stat& stat) {
        // The name comes from the path here (the kernel's own name is cut to 15 bytes).
        auto path = procfs::exe_path(pid);
        // ImagePaths::Skip still reads each path, because the name is built from it; the path is
        // only left out of the result.
        std::string name = procfs::process_name(stat, path);
        if (paths == ImagePaths::Skip) {
            path.reset();
        }
        list.push_back(
            ProcessInfo{std::move(name), std::move(path), pid, stat.ppid, stat.start_time});
    });
    return list;
}

std::size_t count_processes() { return procfs::count_processes(); }

bool shell_execute_runas(std::string_view file, std::string_view parameters) {
    return standin::machine().with_system([&](auto& s) {
        s.runas_requests.emplace_back(std::string(file), std::string(parameters));
        return s.runas_accepted;
    });
}

std::optional<float> timer_resolution_ms() {
    const std::uint32_t current =
        standin::machine().with_system([](auto& s) { return s.timer_100ns; });
    // timer_100ns is in 100-nanosecond units, so 156250 gives 15.625 ms and 5000 gives 0.5 ms; 0
    // means no value.
    if (current == 0) {
        return std::nullopt;
    }
    return static_cast<float>(current / 10000.0);
}

bool request_precise_timer() {
    return standin::machine().with_system([](auto& s) {
        if (s.precise_timer_refused) {
            return false;
        }
        s.precise_timer_held = true;
        ++s.precise_timer_requests;
        s.timer_100ns = 5000;
        return true;
    });
}

void release_precise_timer(bool& held) {
    // Does nothing unless held is set, so a release without a request is not counted; otherwise it
    // restores 15.625 ms and clears held.
    if (!held) {
        return;
    }
    standin::machine().with_system([](auto& s) {
        s.precise_timer_held = false;
        ++s.precise_timer_releases;
        s.timer_100ns = 156250;
    });
    held = false;
}

} // namespace platform
} // namespace varnowlet
