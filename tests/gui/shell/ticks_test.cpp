// The periodic steps on a scripted clock: order, intervals and gates.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/ticks.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

// Records which steps ran; the gates are plain switches the script flips.
struct ScriptedHost : TickHost {
    // The defaults have auto-boost on and a table wanted and already taken, so the tests start as
    // after a first process table.
    bool job = false, proof = false, bench = false, boost = true, wanted = true, session = false;
    bool taken = true; // a process table was taken before

    bool start_recording = false;
    std::vector<std::string> ran;

    bool job_running() const override { return job; }
    bool proof_running() const override { return proof; }
    bool benchmark_running() const override { return bench; }
    bool auto_boost_on() const override { return boost; }
    bool process_table_wanted() const override { return wanted; }
    bool process_table_taken() const override { return taken; }
    bool session_open() const override { return session; }

    // The result says whether this tick started a recording; setting session lets the recorder
    // step see an open session in the same frame.
    bool watcher_tick() override {
        ran.push_back("watcher");
        if (start_recording) session = true;
        // exchange clears the flag, so the script starts one recording only.
        return std::exchange(start_recording, false);
    }
    void autopilot_block() override { ran.push_back("autopilot"); }
    void rules_reread() override { ran.push_back("rules"); }
    void process_tick() override {
        ran.push_back("processes");
        taken = true;
    }
    void recorder_sample() override { ran.push_back("recorder"); }

    // Returns the steps recorded since the last call and empties the record.
    std::vector<std::string> take() { return std::exchange(ran, {}); }
};

const Instant start{};

// The watcher and process steps run every 2 s and the rules every 3 s. The autopilot is not due at
// 2 s but is at 6 s. Steps due together always run as watcher, autopilot, rules, processes.
TEST(Ticks, NothingRunsBeforeOneFullIntervalAndThenInTheFixedOrder) {
    ScriptedHost host;
    TickTimes times = TickTimes::starting_at(start);
    run_periodic_ticks(times, host, start + 1999ms);
    EXPECT_TRUE(host.take().empty());
    run_periodic_ticks(times, host, start + 2s);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"watcher", "processes"}));
    run_periodic_ticks(times, host, start + 3s);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"rules"}));
    run_periodic_ticks(times, host, start + 6s);
    EXPECT_EQ(host.take(),
              (std::vector<std::string>{"watcher", "autopilot", "rules", "processes"}));
}

// Trace: the table is taken at once only when it is wanted, not yet taken and no benchmark runs,
// here at 600 ms. processes_at takes that time, so the next table comes at 2600 ms, not at 2 s.
TEST(Ticks, TheFirstProcessTableIsTakenAtOnceWhenWantedAndThenEveryInterval) {
    ScriptedHost host;
    host.taken = false;
    host.wanted = false;
    host.boost = false;
    TickTimes times = TickTimes::starting_at(start);
    run_periodic_ticks(times, host, start + 16ms);
    EXPECT_TRUE(host.take().empty()); // no screen or rule wants it yet
    host.bench = true;
    host.wanted = true;
    run_periodic_ticks(times, host, start + 500ms);
    EXPECT_TRUE(host.take().empty()); // nor while a benchmark measures the machine
    host.bench = false;
    run_periodic_ticks(times, host, start + 600ms);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"processes"}));
    EXPECT_EQ(times.processes_at, start + 600ms);
    // From then on the usual interval, counted from that first table.
    run_periodic_ticks(times, host, start + 2s);
    EXPECT_TRUE(host.take().empty());
    run_periodic_ticks(times, host, start + 2600ms);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"processes"}));
}

// During a job only the rules and processes run; during a proof only the rules. The held steps
// keep their old times, so at 10 s + 16 ms they are already overdue and run at once. Processes ran
// under the job, so it is not repeated.
TEST(Ticks, NothingThatWritesTheJournalRunsDuringAJobOrAProof) {
    for (const bool proof : {false, true}) {
        ScriptedHost host;
        host.job = !proof;
        host.proof = proof;
        TickTimes times = TickTimes::starting_at(start);
        run_periodic_ticks(times, host, start + 10s);
        const std::vector<std::string> expected =
            proof ? std::vector<std::string>{"rules"}
                  : std::vector<std::string>{"rules", "processes"};
        EXPECT_EQ(host.take(), expected) << (proof ? "proof" : "job");
        // The gate opens again: the held steps run in the next frame, not an interval later.
        host.job = host.proof = false;
        run_periodic_ticks(times, host, start + 10s + 16ms);
        const std::vector<std::string> held =
            proof ? std::vector<std::string>{"watcher", "autopilot", "processes"}
                  : std::vector<std::string>{"watcher", "autopilot"};
        EXPECT_EQ(host.take(), held);
    }
}

// An open session does not get the recorder past a benchmark; only the rules still run.
TEST(Ticks, ABenchmarkHoldsBackEverythingButTheRulesReread) {
    ScriptedHost host;
    host.bench = true;
    host.session = true;
    TickTimes times = TickTimes::starting_at(start);
    run_periodic_ticks(times, host, start + 5s);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"rules"}));
}

// At 4 s the watcher and the recorder run again together. No process table runs, because none is
// wanted.
TEST(Ticks, ARecordingStartedByTheWatcherTakesItsFirstSampleInTheSameFrame) {
    ScriptedHost host;
    host.start_recording = true;
    host.wanted = false;
    TickTimes times = TickTimes::starting_at(start);
    run_periodic_ticks(times, host, start + 2s);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"watcher", "recorder"}));
    run_periodic_ticks(times, host, start + 3s);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"rules"}));
    run_periodic_ticks(times, host, start + 4s);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"watcher", "recorder"}));
}

// A now earlier than the step times runs nothing. interval_over is inclusive at exactly one
// interval and false 1 ms short of it.
TEST(Ticks, AClockThatWentBackRunsNothing) {
    ScriptedHost host;
    TickTimes times = TickTimes::starting_at(start + 10s);
    run_periodic_ticks(times, host, start + 1s);
    EXPECT_TRUE(host.take().empty());
    EXPECT_FALSE(interval_over(start + 10s, 2s, start + 1s));
    EXPECT_TRUE(interval_over(start, 2s, start + 2s));
    EXPECT_FALSE(interval_over(start, 2s, start + 1999ms));
}

TEST(NextTickDelay, WakesForTheEarliestStepAndNeverLoopsOnAHeldOne) {
    struct Case {
        const char* name;
        TickTimes times;
        Instant now;
        std::chrono::milliseconds expected;
    };
    const TickTimes fresh = TickTimes::starting_at(start);
    TickTimes rules_soon = fresh;
    rules_soon.rules_at = start - 2900ms; // due at start + 100 ms
    // All five step times lie 9 s in the past, so every step is overdue.
    TickTimes all_held{start - 9s, start - 9s, start - 9s, start - 9s, start - 9s};
    TickTimes clock_behind = fresh;
    clock_behind.watch_at = start + 5s; // the clock reads earlier than the step's time
    // "rounded up": 500 µs left becomes 1 ms, so a sleep never ends before the step is due.
    // Overdue steps and a clock behind the step times give a full 2000 ms rather than 0, so the
    // caller does not spin.
    const Case cases[] = {
        {"fresh: the 2 s steps", fresh, start, 2000ms},
        {"part-way", fresh, start + 1500ms, 500ms},
        {"rounded up", fresh, start + 1999500us, 1ms},
        {"earliest of all", rules_soon, start, 100ms},
        {"held steps wait a whole interval", all_held, start, 2000ms},
        {"clock behind", clock_behind, start, 2000ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_tick_delay(c.times, c.now), c.expected) << c.name;
}

TEST(NextTickDelay, ASleepOfThatLengthMakesTheStepRun) {
    ScriptedHost host;
    TickTimes times = TickTimes::starting_at(start);
    Instant now = start + 700ms;
    // From 700 ms the delay is 1300 ms, landing exactly on 2 s, which interval_over counts as
    // over.
    now += next_tick_delay(times, now);
    run_periodic_ticks(times, host, now);
    EXPECT_EQ(host.take(), (std::vector<std::string>{"watcher", "processes"}));
}

} // namespace
} // namespace varnowlet::gui
