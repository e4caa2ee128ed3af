// Process counters from /proc; trimming a working set is simulated.
#include <csignal>
#include <cstdio>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process_probe.h"
#include "platform/procfs.h"
#include "platform/standin.h"

namespace varnowlet::process_probe {

namespace {

// Reads /proc/<pid>/statm and returns resident bytes, and optionally writes private bytes as
// (resident - shared) pages times the page size. Example: resident 1000, shared 300 and 4096-byte
// pages give 4,096,000 resident bytes and 2,867,200 private bytes.
std::optional<std::uint64_t> resident_bytes(std::uint32_t pid, std::uint64_t* private_bytes) {
    // 32 characters hold "/proc/", a pid of up to 10 digits, "/statm" and the terminator.
    char path[32];
    std::snprintf(path, sizeof(path), "/proc/%u/statm", pid);
    char buffer[256];
    const auto statm = procfs::read_small(path, buffer);
    if (!statm) {
        return std::nullopt;
    }
    // size resident shared text lib data dirty, in pages
    unsigned long long size = 0;
    unsigned long long resident = 0;
    unsigned long long shared = 0;
    // The text is copied into a std::string so that sscanf gets a terminated string.
    const std::string text(*statm);
    if (std::sscanf(text.c_str(), "%llu %llu %llu", &size, &resident, &shared) != 3) {
        return std::nullopt;
    }
    // The page size is queried once and reused for every later call.
    static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    if (private_bytes) {
        *private_bytes = resident > shared ? (resident - shared) * page : 0;
    }
    return resident * page;
}

// Only CPUs 0 to 63 fit in the mask, and a failed query (for example, a process that has exited)
// gives 0. Example: CPUs 0 and 2 give 0b101, which is 5.
std::uint64_t affinity_of(std::uint32_t pid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(static_cast<pid_t>(pid), sizeof(set), &set) != 0) {
        return 0;
    }
    std::uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= std::uint64_t{1} << cpu;
        }
    }
    return mask;
}

bool alive(const ProcessHandle& process) {
    // Signal 0 sent through the pidfd only tests whether the process it refers to still exists. A
    // pidfd names that one process, even if its pid is later reused.
    return ::syscall(SYS_pidfd_send_signal, static_cast<int>(process.native()), 0, nullptr, 0u) ==
           0;
}

ProcessCounters counters_of(std::uint32_t pid, const procfs::Stat& stat) {
    ProcessCounters counters;
    // User and system ticks are added together and then converted to 100 ns units.
    counters.cpu_time = procfs::ticks_to_100ns(stat.utime + stat.stime);
    // A process whose statm cannot be read gets a working set of 0.
    counters.working_set = resident_bytes(pid, &counters.private_bytes).value_or(0);
    counters.priority_class = procfs::priority_class_of(stat.nice, stat.policy);
    counters.affinity = affinity_of(pid);
    counters.creation_time = stat.start_time;
    return counters;
}

} // namespace

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<ProcessCounters> read_counters(std::uint32_t pid) {
    const auto stat = procfs::read_stat(pid);
    if (!stat) {
        return std::nullopt;
    }
    return counters_of(pid, *stat);
}

std::optional<ProcessHandle> open_for_query(std::uint32_t pid) {
    return platform::open_process(pid, process_access::query_limited_information);
}

std::vector<ProcessSample> snapshot() { return snapshot_with(open_for_query); }

// The opener is ignored here, because /proc is read directly.
std::vector<ProcessSample> snapshot_with(const QueryOpener&) {
    // One pass over /proc: the list and the counters come from the same reading of each process.
    std::vector<ProcessSample> samples;
    procfs::for_each_process([&](std::uint32_t pid, const procfs::Stat& stat) {
        auto path = procfs::exe_path(pid);
        std::string name = procfs::process_name(stat, path);
        samples.push_back(ProcessSample{
            ProcessInfo{std::move(name), std::move(path), pid, stat.ppid}, counters_of(pid, stat)});
    });
    return samples;
}

std::optional<Identity> identity(const ProcessHandle& process) {
    if (!process.valid()) {
        return std::nullopt;
    }
    const auto stat = procfs::read_stat(process.pid());
    if (!stat) {
        return std::nullopt;
    }
    // The identity is read first and then confirmed by the liveness check below.
    Identity who{procfs::process_name(*stat, procfs::exe_path(process.pid())), stat->start_time};
    // Still alive after the read: the pid cannot have been reused in between.
    if (!alive(process)) {
        return std::nullopt;
    }
    return who;
}

bool terminate(const ProcessHandle& process, std::uint32_t) {
    // The handle must carry terminate access. The exit code is ignored, because SIGKILL carries
    // none.
    if (!process.valid() || (process.access() & process_access::terminate) == 0) {
        return false;
    }
    return ::syscall(SYS_pidfd_send_signal, static_cast<int>(process.native()), SIGKILL, nullptr,
                     0u) == 0;
}

std::optional<std::uint64_t> working_set(const ProcessHandle& process) {
    if (!process.valid() || !alive(process)) {
        return std::nullopt;
    }
    // Scripted readings are taken oldest first, one per call. A queued empty reading comes back as
    // none. The outer optional is empty only when the queue is empty, and then statm is read
    // instead.
    const auto scripted =
        standin::machine().with_system([](auto& s) -> std::optional<std::optional<std::uint64_t>> {
            if (s.working_set_readings.empty()) {
                return std::nullopt;
            }
            const auto reading = s.working_set_readings.front();
            s.working_set_readings.erase(s.working_set_readings.begin());
            return reading;
        });
    if (scripted) {
        return *scripted;
    }
    return resident_bytes(process.pid(), nullptr);
}

bool empty_working_set(const ProcessHandle& process) {
    // Requires set_quota access. The pid is only recorded in trimmed_pids, and the call reports
    // success each time that check passes.
    if (!process.valid() || (process.access() & process_access::set_quota) == 0) {
        return false;
    }
    const std::uint32_t pid = process.pid();
    standin::machine().with_system([&](auto& s) { s.trimmed_pids.push_back(pid); });
    return true;
}

} // namespace varnowlet::process_probe
