// The periodic steps of the frame: each runs when its own clock is old enough and its gate is
// open, in a fixed order. Nothing that writes the journal runs while a job or a proof run owns
// it, and nothing that measures the machine runs during a benchmark or a proof.
#pragma once

#include <chrono>
#include <cstdint>

namespace varnowlet::gui {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::seconds watcher_interval{2};
inline constexpr std::chrono::seconds autopilot_interval{5};
inline constexpr std::chrono::seconds rules_interval{3};
inline constexpr std::chrono::seconds processes_interval{2};
inline constexpr std::chrono::seconds recorder_interval{2};

// When each step last ran. All start at the App's construction, so each first runs one full
// interval later.
struct TickTimes {
    Instant watch_at{};
    Instant autopilot_at{};
    Instant rules_at{};
    Instant processes_at{};
    Instant sample_at{};

    static TickTimes starting_at(Instant now) { return {now, now, now, now, now}; }
};

// True when whole seconds since at reach the interval; never when the clock reads before at.
bool interval_over(Instant at, std::chrono::seconds interval, Instant now);

// What the steps drive; the App is the real one, tests script their own.
class TickHost {
  public:
    virtual ~TickHost() = default;

    virtual bool job_running() const = 0;
    virtual bool proof_running() const = 0;
    virtual bool benchmark_running() const = 0;
    virtual bool auto_boost_on() const = 0;
    // Rules exist, ProBalance is on, or a screen that lists processes is shown.
    virtual bool process_table_wanted() const = 0;
    // Whether a process table was taken since the start; the first one is not kept waiting.
    virtual bool process_table_taken() const = 0;
    virtual bool session_open() const = 0;

    // True when a recording started, so its first sample is due in this same frame.
    virtual bool watcher_tick() = 0;
    virtual void autopilot_block() = 0;
    virtual void rules_reread() = 0;
    virtual void process_tick() = 0;
    virtual void recorder_sample() = 0;
};

// Runs the due steps in order: watcher, autopilot block, rules re-read, process table,
// recorder sample. A step's clock is set to now just before it runs; a closed gate leaves it.
// The process table is taken at once when it is wanted and none was taken yet.
void run_periodic_ticks(TickTimes& times, TickHost& host, Instant now);

// How long until the earliest step comes due, rounded up to whole milliseconds. A step already
// due but held by its gate counts as due one interval later: no wake-up loop while it is held.
std::chrono::milliseconds next_tick_delay(const TickTimes& times, Instant now);

} // namespace varnowlet::gui
