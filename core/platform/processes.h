// The process table: every running process with its processor share, memory, priority and
// affinity, and whether it is protected or a leftover; plus trimming and closing.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/api.h"

namespace varnowlet {

struct ProcessRow {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    std::string name; // as the snapshot reports it
    std::optional<std::string> path;
    float cpu = 0; // percent of ONE logical processor over the last interval
    std::uint64_t working_set = 0;
    std::uint64_t private_bytes = 0;
    std::uint32_t priority_class = 0; // 0 when unreadable
    std::uint64_t affinity = 0;       // 0 when unreadable
    // When the process started, in the system's own units (100-ns FILETIME on Windows, clock
    // ticks since boot on the stand-in); 0 when unreadable. Tells a reused pid apart.
    std::uint64_t creation_time = 0;
    bool is_protected = false; // never trimmed, throttled or offered for closing
    bool orphaned = false;     // its parent is gone
};

using MonotonicTime = std::chrono::steady_clock::time_point;

// What the sampler remembers of one process between two tables.
struct CpuMark {
    std::uint64_t total = 0; // processor time, 100-ns units
    MonotonicTime taken{};
    float cpu = 0; // the share last reported
};

using ProcessCpuHistory = std::unordered_map<std::uint32_t, CpuMark>;

// Reads every process once; replaces history. Rows sorted by cpu, then working set, descending.
std::vector<ProcessRow> sample_processes(ProcessCpuHistory& history);
// Bytes the process gave back to Windows; 0 on any failure.
std::uint64_t trim_working_set(std::uint32_t pid);
// (processes that gave something back, bytes given back); protected rows are never touched.
std::pair<std::uint64_t, std::uint64_t> trim_working_sets(const std::vector<ProcessRow>& rows);
// Closes the process the row describes. Refuses when the pid now belongs to another process
// (name or start time differ) or the process is protected.
std::expected<void, std::string> close_process(const ProcessRow& row);

// ---- the rules, usable on their own ----

// What one open process tells about itself.
struct ProcessCounters {
    std::optional<std::uint64_t> cpu_time; // kernel + user, 100-ns units
    std::uint64_t working_set = 0;
    std::uint64_t private_bytes = 0;
    std::uint32_t priority_class = 0;
    std::uint64_t affinity = 0;
    std::uint64_t creation_time = 0;
};

// One snapshot entry and its counters; none when it could not be opened for a query.
struct ProcessSample {
    ProcessInfo info;
    std::optional<ProcessCounters> counters;
};

std::vector<ProcessRow> build_process_table(const std::vector<ProcessSample>& samples,
                                            ProcessCpuHistory& history, MonotonicTime now,
                                            std::uint32_t own_pid);
bool is_protected_process(std::uint32_t pid, std::string_view name, std::uint32_t own_pid);
bool is_shell_hosted(std::string_view lowercase_name);
// Bytes freed by a trim from the working set before and after; 0 when either is unknown.
std::uint64_t trimmed_bytes(std::optional<std::uint64_t> before,
                            std::optional<std::uint64_t> after);

} // namespace varnowlet
