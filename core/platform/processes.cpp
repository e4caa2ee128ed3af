/*
 * Builds the process table and acts on its rows. build_process_table turns one snapshot into rows,
 * working out each processor share from the change in cumulative processor time since the mark
 * kept in the caller's history, and then replaces that history. Rows are ordered by share, then by
 * working set, both descending. The same protection rule decides which rows trim_working_sets
 * skips and which processes close_process refuses. close_process also checks that the pid still
 * names the process the row showed before it terminates anything.
 */
#include "platform/processes.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "platform/anticheat.h"
#include "platform/process_probe.h"

namespace varnowlet {

namespace {

// Matched against the lowercased name. The first three have no ".exe" suffix, so they match only
// names reported exactly that way.
constexpr std::array<std::string_view, 22> protected_names = {
    "system",
    "registry",
    "memcompression",
    "smss.exe",
    "csrss.exe",
    "wininit.exe",
    "winlogon.exe",
    "services.exe",
    "lsass.exe",
    "svchost.exe",
    "fontdrvhost.exe",
    "dwm.exe",
    "sihost.exe",
    "ctfmon.exe",
    "explorer.exe",
    "taskhostw.exe",
    "audiodg.exe",
    "msmpeng.exe",
    "securityhealthservice.exe",
    "msedgewebview2.exe",
    "varnowlet.exe",
    "varnowlet-gui.exe",
};

// Names exempt from the orphan flag, so a process started by one of these is not marked as a
// leftover.
constexpr std::array<std::string_view, 14> shell_hosted_names = {
    "dwm.exe",
    "sihost.exe",
    "ctfmon.exe",
    "explorer.exe",
    "taskhostw.exe",
    "lockapp.exe",
    "widgets.exe",
    "searchapp.exe",
    "searchhost.exe",
    "runtimebroker.exe",
    "textinputhost.exe",
    "shellexperiencehost.exe",
    "startmenuexperiencehost.exe",
    "applicationframehost.exe",
};

// Below this interval a share would come from too few clock ticks to mean anything.
constexpr double min_interval_secs = 0.4;
constexpr double hundred_ns_per_sec = 10'000'000.0;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// The share since the caller's last mark, and the mark the next table measures from.
std::pair<float, std::optional<CpuMark>> processor_share(const ProcessCpuHistory& history,
                                                         std::uint32_t pid,
                                                         std::optional<std::uint64_t> total,
                                                         MonotonicTime now) {
    // No processor time means no mark, so the pid drops out of history and is measured afresh
    // later.
    if (!total) {
        return {0.0f, std::nullopt};
    }
    const auto found = history.find(pid);
    if (found == history.end()) {
        // First sighting reports 0 and starts the interval here.
        return {0.0f, CpuMark{*total, now, 0.0f}};
    }
    const CpuMark& then = found->second;
    const std::chrono::duration<double> gap = now - then.taken;
    // A clock that appears to run backwards gives 0, which falls below the minimum and keeps the
    // old mark.
    const double elapsed = gap.count() > 0 ? gap.count() : 0.0;
    if (elapsed < min_interval_secs) {
        // The old mark is returned unchanged, so the interval keeps growing from it until it
        // reaches 0.4 s.
        return {then.cpu, then};
    }
    float cpu = then.cpu;
    // If the total went down, the last share is kept and the mark is reset. Example: a rise of
    // 5,000,000 units (0.5 s) over 1.0 s gives 0.5 * 100 / 1.0 = 50. Several busy threads can push
    // the share past 100.
    if (*total >= then.total) {
        const double busy = static_cast<double>(*total - then.total);
        cpu = static_cast<float>(busy * 100.0 / hundred_ns_per_sec / elapsed);
    }
    return {cpu, CpuMark{*total, now, cpu}};
}

bool sorts_before(const ProcessRow& a, const ProcessRow& b) {
    if (a.cpu > b.cpu) {
        return true;
    }
    if (a.cpu < b.cpu) {
        return false;
    }
    // Equal, or not comparable (NaN): the working set decides.
    return a.working_set > b.working_set;
}

std::string pid_text(std::uint32_t pid) { return std::to_string(pid); }

} // namespace

bool is_protected_process(std::uint32_t pid, std::string_view name, std::uint32_t own_pid) {
    // Case is ignored. Any pid up to 4, the caller's own pid, a listed name, an anti-cheat name or
    // any name starting with "varnowlet" counts as protected.
    const std::string lower = lowercase_for_match(name);
    return pid == own_pid || pid <= 4 || contains(protected_names, lower) ||
           is_anticheat_process(lower) || lower.starts_with("varnowlet");
}

bool is_shell_hosted(std::string_view lowercase_name) {
    return contains(shell_hosted_names, lowercase_name);
}

std::vector<ProcessRow> build_process_table(const std::vector<ProcessSample>& samples,
                                            ProcessCpuHistory& history, MonotonicTime now,
                                            std::uint32_t own_pid) {
    // Every sampled pid counts as live, including those that could not be opened, so their
    // children are not marked orphaned.
    std::unordered_set<std::uint32_t> live;
    live.reserve(samples.size());
    for (const auto& sample : samples) {
        live.insert(sample.info.pid);
    }
    ProcessCpuHistory next;
    next.reserve(history.size());
    std::vector<ProcessRow> rows;
    rows.reserve(samples.size());
    for (const auto& sample : samples) {
        const ProcessInfo& info = sample.info;
        // Rows without counters get no history mark either, so their share starts from 0 once they
        // can be read again.
        if (info.pid == 0 || info.pid == 4 || !sample.counters) {
            continue;
        }
        const ProcessCounters& counters = *sample.counters;
        const auto [cpu, mark] = processor_share(history, info.pid, counters.cpu_time, now);
        if (mark) {
            next.emplace(info.pid, *mark);
        }
        const std::string lower = lowercase_for_match(info.name);
        ProcessRow row;
        row.pid = info.pid;
        row.parent_pid = info.parent_pid;
        row.name = info.name;
        row.path = info.path;
        row.cpu = cpu;
        row.working_set = counters.working_set;
        row.private_bytes = counters.private_bytes;
        row.priority_class = counters.priority_class;
        row.affinity = counters.affinity;
        row.creation_time = counters.creation_time;
        row.is_protected = is_protected_process(info.pid, info.name, own_pid);
        // Parents 0 to 4 never make a child orphaned.
        row.orphaned =
            info.parent_pid >= 5 && !live.contains(info.parent_pid) && !is_shell_hosted(lower);
        rows.push_back(std::move(row));
    }
    // History keeps only the pids marked in this table, so ended processes fall out of it.
    history = std::move(next);
    // The stable sort keeps snapshot order for rows that tie on both keys.
    std::ranges::stable_sort(rows, sorts_before);
    return rows;
}

std::vector<ProcessRow> sample_processes(ProcessCpuHistory& history) {
    const MonotonicTime now = std::chrono::steady_clock::now();
    const std::uint32_t own = process_probe::own_pid();
    return build_process_table(process_probe::snapshot(), history, now, own);
}

std::uint64_t trimmed_bytes(std::optional<std::uint64_t> before,
                            std::optional<std::uint64_t> after) {
    // Without either reading nothing is known about what went: claim nothing.
    if (!before || !after || *after >= *before) {
        return 0;
    }
    return *before - *after;
}

std::uint64_t trim_working_set(std::uint32_t pid) {
    // The working set is read through the same handle before and after emptying.
    const auto process =
        platform::open_process(pid, process_access::query_information | process_access::set_quota);
    if (!process) {
        return 0;
    }
    const auto before = process_probe::working_set(*process);
    if (!process_probe::empty_working_set(*process)) {
        return 0;
    }
    return trimmed_bytes(before, process_probe::working_set(*process));
}

std::pair<std::uint64_t, std::uint64_t> trim_working_sets(const std::vector<ProcessRow>& rows) {
    std::uint64_t count = 0;
    std::uint64_t total = 0;
    for (const auto& row : rows) {
        if (row.is_protected) {
            continue;
        }
        const std::uint64_t freed = trim_working_set(row.pid);
        // Only processes that freed something are counted, so the first figure can be smaller than
        // the number of unprotected rows.
        if (freed > 0) {
            ++count;
            total += freed;
        }
    }
    return {count, total};
}

std::expected<void, std::string> close_process(const ProcessRow& row) {
    const std::uint32_t own = process_probe::own_pid();
    if (row.pid == own) {
        return std::unexpected(std::string("refusing to close Varnowlet itself"));
    }
    // The self and low-pid checks run before any handle is opened.
    if (row.pid < 5) {
        return std::unexpected(std::string("refusing to close a Windows system process"));
    }
    const auto process = platform::open_process(
        row.pid, process_access::terminate | process_access::query_limited_information);
    if (!process) {
        return std::unexpected("could not open process " + pid_text(row.pid) +
                               " (it may be protected or already gone)");
    }
    // The row may be two seconds old: make sure the pid still names the process it showed.
    const auto who = process_probe::identity(*process);
    // A row without a start time is always refused, because it cannot be matched. The name
    // comparison ignores case.
    if (!who || row.creation_time == 0 || who->creation_time != row.creation_time ||
        lowercase_for_match(who->name) != lowercase_for_match(row.name)) {
        return std::unexpected("process " + pid_text(row.pid) +
                               " is no longer the one listed - refresh the list");
    }
    // Protection is checked against the name read now, not the name in the row.
    if (is_protected_process(row.pid, who->name, own)) {
        return std::unexpected("refusing to close " + who->name + " - it is protected");
    }
    // The process is ended with exit code 1.
    if (!process_probe::terminate(*process, 1)) {
        return std::unexpected("Windows refused to close process " + pid_text(row.pid));
    }
    return {};
}

} // namespace varnowlet
