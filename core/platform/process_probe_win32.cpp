// Process counters, identity, trimming and termination through the Windows process calls.
#include <windows.h>

#include <psapi.h>

#include "common/util.h"
#include "platform/process_probe.h"
#include "platform/win32_handle.h"

namespace varnowlet::process_probe {

namespace {

// PROCESS_MEMORY_COUNTERS_EX2, which the mingw headers lack.
struct MemoryCountersEx2 {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivateUsage;
    SIZE_T PrivateWorkingSetSize;
    ULONG64 SharedCommitUsage;
};
static_assert(sizeof(MemoryCountersEx2) == 96);
static_assert(sizeof(PROCESS_MEMORY_COUNTERS) == 72);

// Gives the raw HANDLE held by the wrapper to the calls below.
HANDLE native_handle(const ProcessHandle& process) {
    return reinterpret_cast<HANDLE>(process.native());
}

// Uses the basic record only and returns nullopt when the query fails.
std::optional<std::uint64_t> working_set_of(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!K32GetProcessMemoryInfo(process, &counters, sizeof(counters))) {
        return std::nullopt;
    }
    return counters.WorkingSetSize;
}

// Both fields are 100-ns counts. busy is kernel plus user time.
struct Times {
    std::uint64_t creation = 0;
    std::uint64_t busy = 0;
};

std::optional<Times> times_of(HANDLE process) {
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
    // The exit time is required by the call but not used.
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
        return std::nullopt;
    }
    // Example: kernel 2,000,000 plus user 3,000,000 gives busy 5,000,000, which is 0.5 s.
    return Times{win32::filetime_value(creation),
                 win32::filetime_value(kernel) + win32::filetime_value(user)};
}

// One memory query gives both figures; where the system lacks the extended record, the basic
// one gives the working set alone.
void read_memory(HANDLE process, ProcessCounters& counters) {
    MemoryCountersEx2 extended{};
    extended.cb = sizeof(extended);
    // The extended record is passed as the basic type, with its full 96-byte size.
    if (K32GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&extended),
                                sizeof(extended))) {
        counters.working_set = extended.WorkingSetSize;
        // private_bytes takes the private working set, the resident private pages, not
        // PrivateUsage.
        counters.private_bytes = extended.PrivateWorkingSetSize;
        return;
    }
    // In the fallback, private_bytes stays 0, and the working set is 0 if that query fails too.
    counters.working_set = working_set_of(process).value_or(0);
}

ProcessCounters counters_of(HANDLE process) {
    ProcessCounters counters;
    // When times fail, cpu_time stays empty and creation_time stays 0. processor_share then
    // reports 0 and keeps no mark.
    if (const auto times = times_of(process)) {
        counters.cpu_time = times->busy;
        counters.creation_time = times->creation;
    }
    read_memory(process, counters);
    // A failed call returns 0, which matches the row's "0 when unreadable".
    counters.priority_class = GetPriorityClass(process);
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    // Only the process mask is kept, and affinity stays 0 when the call fails.
    if (GetProcessAffinityMask(process, &process_mask, &system_mask)) {
        counters.affinity = process_mask;
    }
    return counters;
}

std::optional<std::string> image_path_of(HANDLE process) {
    wchar_t buffer[1024] = {};
    DWORD size = 1024;
    // size goes in as the capacity in wide characters and comes back as the count written. A
    // longer path makes the call fail and gives nullopt.
    if (!QueryFullProcessImageNameW(process, 0, buffer, &size)) {
        return std::nullopt;
    }
    return win32::narrow(std::wstring_view(buffer, size));
}

} // namespace

std::uint32_t own_pid() { return GetCurrentProcessId(); }

std::optional<ProcessCounters> read_counters(std::uint32_t pid) {
    const auto process = open_for_query(pid);
    if (!process) {
        return std::nullopt;
    }
    return counters_of(native_handle(*process));
}

std::optional<ProcessHandle> open_for_query(std::uint32_t pid) {
    return platform::open_process(pid, process_access::query_limited_information);
}

// The default opener asks for limited query rights. snapshot_with lets the caller supply another
// opener.
std::vector<ProcessSample> snapshot() { return snapshot_with(open_for_query); }

std::vector<ProcessSample> snapshot_with(const QueryOpener& open) {
    // The list comes without paths: the path is read through the same handle as the counters,
    // so that every process is opened once per table.
    std::vector<ProcessSample> samples;
    for (auto& info : platform::list_processes(platform::ImagePaths::Skip)) {
        std::optional<ProcessCounters> counters;
        // Pids 0 and 4 are never opened, so they appear with neither path nor counters.
        if (info.pid != 0 && info.pid != 4) {
            if (const auto process = open(info.pid)) {
                info.path = image_path_of(native_handle(*process));
                counters = counters_of(native_handle(*process));
            }
        }
        // A process that cannot be opened is still listed, with empty counters and no path.
        samples.push_back(ProcessSample{std::move(info), std::move(counters)});
    }
    return samples;
}

std::optional<Identity> identity(const ProcessHandle& process) {
    if (!process.valid()) {
        return std::nullopt;
    }
    const auto times = times_of(native_handle(process));
    // The path is read only when the times succeed. Either failure gives nullopt.
    const auto path = times ? image_path_of(native_handle(process)) : std::nullopt;
    if (!path) {
        return std::nullopt;
    }
    // The name is the text after the last backslash or slash, for example "C:\dir\app.exe" gives
    // "app.exe".
    const auto separator = path->find_last_of("\\/");
    return Identity{separator == std::string::npos ? *path : path->substr(separator + 1),
                    times->creation};
}

bool terminate(const ProcessHandle& process, std::uint32_t exit_code) {
    // An invalid handle returns false without making the call.
    return process.valid() && TerminateProcess(native_handle(process), exit_code) != 0;
}

std::optional<std::uint64_t> working_set(const ProcessHandle& process) {
    return process.valid() ? working_set_of(native_handle(process)) : std::nullopt;
}

bool empty_working_set(const ProcessHandle& process) {
    // Returns false for an invalid handle or a refused call.
    return process.valid() && K32EmptyWorkingSet(native_handle(process)) != 0;
}

} // namespace varnowlet::process_probe
