// What the process table needs of the system beyond the wrappers of api.h. Implemented in
// process_probe_win32.cpp and process_probe_standin.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/api.h"
#include "platform/processes.h"

namespace varnowlet::process_probe {

std::uint32_t own_pid();
// Opens the process for a limited query and reads its counters; none when it cannot be opened.
std::optional<ProcessCounters> read_counters(std::uint32_t pid);
// One process list with the counters of every process (pids 0 and 4 without).
std::vector<ProcessSample> snapshot();

// Opens a process for a limited query; the system's call by default, a counting one in tests.
using QueryOpener = std::function<std::optional<ProcessHandle>(std::uint32_t pid)>;
std::optional<ProcessHandle> open_for_query(std::uint32_t pid);
// The snapshot with its opener. On Windows each process is opened once, for its path and its
// counters together; the stand-in reads /proc and opens nothing.
std::vector<ProcessSample> snapshot_with(const QueryOpener& open);

// Who an open process is: its executable file name and start time.
struct Identity {
    std::string name;
    std::uint64_t creation_time = 0;
};
std::optional<Identity> identity(const ProcessHandle& process);
bool terminate(const ProcessHandle& process, std::uint32_t exit_code);

std::optional<std::uint64_t> working_set(const ProcessHandle& process);
bool empty_working_set(const ProcessHandle& process);

} // namespace varnowlet::process_probe
