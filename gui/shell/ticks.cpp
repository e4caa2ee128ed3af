/*
 * Decides which periodic steps are due from the instants they last ran, runs them through a
 * TickHost in a fixed order, and computes how long the frame may sleep. TickTimes is the only
 * state; a step's instant moves only when that step runs.
 */
#include "shell/ticks.h"

#include <algorithm>

namespace varnowlet::gui {

bool interval_over(Instant at, std::chrono::seconds interval, Instant now) {
    if (now < at) return false;
    // Truncates to whole seconds: 1.9 s after at gives 1 s, not yet over a 2 s interval, while 2.0
    // s is.
    return std::chrono::duration_cast<std::chrono::seconds>(now - at) >= interval;
}

namespace {

bool take(Instant& at, std::chrono::seconds interval, Instant now) {
    if (!interval_over(at, interval, now)) return false;
    at = now;
    return true;
}

// The journal has one owner at a time: a running job or proof run holds it on its own thread.
bool journal_free(const TickHost& host) { return !host.job_running() && !host.proof_running(); }

bool measuring(const TickHost& host) { return host.benchmark_running() || host.proof_running(); }

} // namespace

void run_periodic_ticks(TickTimes& times, TickHost& host, Instant now) {
    if (journal_free(host) && !host.benchmark_running() && host.auto_boost_on() &&
        take(times.watch_at, watcher_interval, now)) {
        // Moving sample_at 3 s back makes the 2 s recorder interval already over, so the recorder
        // step later in this same call samples, if its gate is open.
        if (host.watcher_tick()) times.sample_at = now - std::chrono::seconds(3);
    }
    if (journal_free(host) && !host.benchmark_running() &&
        take(times.autopilot_at, autopilot_interval, now)) {
        host.autopilot_block();
    }
    if (take(times.rules_at, rules_interval, now)) host.rules_reread();
    if (host.process_table_wanted() && !measuring(host)) {
        // The first table skips the interval: it is taken as soon as the clock reaches
        // processes_at.
        const bool first = !host.process_table_taken() && now >= times.processes_at;
        if (first) times.processes_at = now;
        if (first || take(times.processes_at, processes_interval, now)) host.process_tick();
    }
    if (host.session_open() && !measuring(host) && take(times.sample_at, recorder_interval, now)) {
        host.recorder_sample();
    }
}

namespace {

std::chrono::milliseconds until_due(Instant at, std::chrono::seconds interval, Instant now) {
    const Instant due = at + interval;
    // Returns a full interval, not zero, once due has passed. With interval 2 s, at + 5 s gives
    // 2000 ms and at + 0.5 s gives 1500 ms.
    if (due <= now) return interval;
    return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

} // namespace

std::chrono::milliseconds next_tick_delay(const TickTimes& times, Instant now) {
    return std::min({until_due(times.watch_at, watcher_interval, now),
                     until_due(times.autopilot_at, autopilot_interval, now),
                     until_due(times.rules_at, rules_interval, now),
                     until_due(times.processes_at, processes_interval, now),
                     until_due(times.sample_at, recorder_interval, now)});
}

} // namespace varnowlet::gui
