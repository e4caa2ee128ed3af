// The process table's rules on hand-built snapshots, and the refusals of closing.
#include <gtest/gtest.h>

#include "platform/anticheat.h"
#include "platform/process_probe.h"
#include "platform/processes.h"

namespace varnowlet {
namespace {

using namespace std::chrono_literals;

// Passed as the calling process's pid, so the row with this pid can be checked as protected.
constexpr std::uint32_t own = 7000;
// cpu_time counts 100-ns ticks, so one second of processor time is 10,000,000.
constexpr std::uint64_t one_second = 10'000'000; // 100-ns units

// Builds a sample with readable counters and no image path. The default parent, 1000, is a listed
// pid in several tests, so those children have a live parent.
ProcessSample sample(std::uint32_t pid, std::string name, std::uint64_t cpu_time,
                     std::uint32_t parent = 1000, std::uint64_t working_set = 0) {
    ProcessCounters counters;
    counters.cpu_time = cpu_time;
    counters.working_set = working_set;
    return ProcessSample{ProcessInfo{std::move(name), std::nullopt, pid, parent}, counters};
}

// Throwing makes a missing row fail the test instead of reading past the end.
const ProcessRow& row_of(const std::vector<ProcessRow>& rows, std::uint32_t pid) {
    for (const auto& row : rows) {
        if (row.pid == pid) {
            return row;
        }
    }
    throw std::runtime_error("no row for pid " + std::to_string(pid));
}

// The history keeps each pid's last cpu_time and the time of its base between calls; the same
// history object must be passed to every table.
TEST(ProcessTable, SharesNeedAnEarlierSampleAndAHalfSecondBase) {
    ProcessCpuHistory history;
    const MonotonicTime start{};
    auto rows = build_process_table({sample(1000, "game.exe", 0)}, history, start, own);
    EXPECT_EQ(row_of(rows, 1000).cpu, 0.0f); // first table: no base yet

    // One second later, half a second of processor time: 50 %.
    rows = build_process_table(
        {sample(1000, "game.exe", one_second / 2), sample(1001, "new.exe", 5 * one_second)},
        history, start + 1s, own);
    // 0.5 s of processor time over 1 s of wall time gives 50.
    EXPECT_FLOAT_EQ(row_of(rows, 1000).cpu, 50.0f);
    EXPECT_EQ(row_of(rows, 1001).cpu, 0.0f); // new in this table

    // 0.2 s later: the previous share is repeated and the base kept...
    rows =
        build_process_table({sample(1000, "game.exe", one_second)}, history, start + 1200ms, own);
    // Only 0.2 s has passed since the base at 1 s, which is under half a second, so the old share
    // is repeated.
    EXPECT_FLOAT_EQ(row_of(rows, 1000).cpu, 50.0f);
    // ...so 0.3 s after that the share covers the whole 0.5 s since the base.
    rows =
        build_process_table({sample(1000, "game.exe", one_second)}, history, start + 1500ms, own);
    // From 0.5 s to 1 s of processor time, over the 0.5 s since the base at 1 s, is 100 %.
    EXPECT_FLOAT_EQ(row_of(rows, 1000).cpu, 100.0f);
    // A process that ended drops out of the history.
    EXPECT_FALSE(history.contains(1001));
}

TEST(ProcessTable, BusyOnSeveralProcessorsGoesAbove100AndCounterDropsRepeat) {
    ProcessCpuHistory history;
    const MonotonicTime start{};
    (void)build_process_table({sample(1000, "render.exe", 10 * one_second)}, history, start, own);
    auto rows = build_process_table({sample(1000, "render.exe", 14 * one_second)}, history,
                                    start + 1s, own);
    // 4 s of processor time in 1 s gives 400. The share is counted against one processor and is
    // not divided by the processor count.
    EXPECT_FLOAT_EQ(row_of(rows, 1000).cpu, 400.0f);
    rows =
        build_process_table({sample(1000, "render.exe", 1 * one_second)}, history, start + 2s, own);
    // The counter fell from 14 s to 1 s. The table repeats the previous 400 rather than report a
    // negative share.
    EXPECT_FLOAT_EQ(row_of(rows, 1000).cpu, 400.0f);
}

TEST(ProcessTable, LeavesOutIdleSystemAndUnopenableProcesses) {
    ProcessCpuHistory history;
    std::vector<ProcessSample> samples = {sample(0, "[System Process]", 0), sample(4, "System", 0),
                                          sample(1000, "a.exe", 0)};
    // A sample with no counters stands for a process that could not be opened, and it gets no row.
    samples.push_back(ProcessSample{ProcessInfo{"locked.exe", std::nullopt, 1002, 1000}, {}});
    ProcessSample no_times = sample(1003, "b.exe", 0);
    no_times.counters->cpu_time.reset();
    samples.push_back(no_times);
    const auto rows = build_process_table(samples, history, MonotonicTime{}, own);
    std::vector<std::uint32_t> pids;
    for (const auto& row : rows) {
        pids.push_back(row.pid);
    }
    std::sort(pids.begin(), pids.end());
    // Pids 0 and 4 are dropped by pid and 1002 for having no counters; 1003 stays even without
    // processor times.
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{1000, 1003}));
    // A process without readable times is listed but not remembered.
    EXPECT_TRUE(history.contains(1000));
    // Because 1003 is not remembered, its next table has no base and shows 0.
    EXPECT_FALSE(history.contains(1003));
}

TEST(ProcessTable, ProtectedAndOrphanedFlags) {
    ProcessCpuHistory history;
    const std::vector<ProcessSample> samples = {
        sample(1000, "Explorer.EXE", 0, 999),          // parent gone, but shell-hosted
        sample(1001, "leftover.exe", 0, 999),          // parent gone
        sample(1002, "child.exe", 0, 1001),            // parent alive
        sample(1003, "service.exe", 0, 3),             // parent is a system pid
        sample(1004, "BEService_x64.exe", 0, 1000),    // anti-cheat
        sample(1005, "Varnowlet-Helper.exe", 0, 1000), // our own family
        sample(own, "whatever.exe", 0, 1000),          // this process
        sample(1006, "svchost.exe", 0, 1000),
        sample(1007, "Widgets.exe", 0, 999),
    };
    // Widgets.exe has a missing parent yet gets neither flag, and service.exe's parent is a system
    // pid; both show that orphaned is not decided by the parent's absence alone.
    const auto rows = build_process_table(samples, history, MonotonicTime{}, own);
    struct Expect {
        std::uint32_t pid;
        bool is_protected;
        bool orphaned;
    };
    for (const Expect e :
         {Expect{1000, true, false}, Expect{1001, false, true}, Expect{1002, false, false},
          Expect{1003, false, false}, Expect{1004, true, false}, Expect{1005, true, false},
          Expect{own, true, false}, Expect{1006, true, false}, Expect{1007, false, false}}) {
        const auto& row = row_of(rows, e.pid);
        EXPECT_EQ(row.is_protected, e.is_protected) << row.name;
        EXPECT_EQ(row.orphaned, e.orphaned) << row.name;
        EXPECT_FALSE(row.name.empty());
    }
    EXPECT_EQ(row_of(rows, 1000).name, "Explorer.EXE"); // the row keeps the reported case
}

TEST(ProcessTable, SortedByShareThenWorkingSet) {
    ProcessCpuHistory history;
    const MonotonicTime start{};
    (void)build_process_table({sample(1, "x", 0), sample(2, "y", 0), sample(3, "z", 0)}, history,
                              start, own);
    const auto rows = build_process_table(
        {sample(10, "small.exe", 0, 1, 100), sample(11, "big.exe", 0, 1, 900),
         sample(1, "x", one_second / 10, 1, 5), sample(2, "y", one_second, 1, 1)},
        history, start + 1s, own);
    std::vector<std::uint32_t> order;
    for (const auto& row : rows) {
        order.push_back(row.pid);
    }
    // y runs at 100 % and x at 10 %. The two new rows tie at 0, so they fall back to working set,
    // 900 before 100.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1, 11, 10}));
}

TEST(ProcessTable, TrimmedBytesFromTheTwoReadings) {
    struct Case {
        std::optional<std::uint64_t> before;
        std::optional<std::uint64_t> after;
        std::uint64_t freed;
    };
    for (const Case c : {Case{1000, 400, 600}, Case{1000, 1000, 0}, Case{1000, 1200, 0},
                         Case{1000, std::nullopt, 0}, // second reading failed: nothing known
                         Case{std::nullopt, 10, 0}, Case{std::nullopt, std::nullopt, 0}}) {
        // Bytes are freed only when both readings exist and the second is smaller: 1000 then 400
        // frees 600, and every other case frees 0.
        EXPECT_EQ(trimmed_bytes(c.before, c.after), c.freed)
            << c.before.value_or(0) << " " << c.after.value_or(0);
    }
}

TEST(ProcessTable, TableOfProtectedRowsTrimsNothing) {
    ProcessRow row;
    row.pid = 4;
    row.is_protected = true;
    // Protected rows are skipped, so even two rows give the pair (0, 0).
    EXPECT_EQ(trim_working_sets({row, row}), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(CloseProcess, RefusesItselfAndSystemPidsWithoutOpening) {
    ProcessRow self;
    self.pid = process_probe::own_pid();
    // Each refusal comes before any attempt to open the process.
    EXPECT_EQ(close_process(self).error(), "refusing to close Varnowlet itself");
    ProcessRow system;
    system.pid = 4;
    EXPECT_EQ(close_process(system).error(), "refusing to close a Windows system process");
    ProcessRow gone;
    // This pid is expected not to exist, so opening it fails and the message shows it in decimal.
    gone.pid = 0x7FFFFFF0;
    EXPECT_EQ(close_process(gone).error(),
              "could not open process 2147483632 (it may be protected or already gone)");
}

TEST(AntiCheat, KernelAntiCheatNames) {
    struct Case {
        const char* name;
        bool listed;
    };
    // A path is listed when the file name after any Windows or POSIX directory matches a known
    // name exactly, with Unicode case folding. Suffixes, prefixes, a trailing space and an empty
    // name do not match.
    for (const Case c :
         {Case{"vgc.exe", true}, Case{"EasyAntiCheat_EOS.exe", true}, Case{"GameGuard.des", true},
          Case{R"(C:\Program Files\Riot Vanguard\vgk.exe)", true},
          Case{"/opt/x/PnkBstrB.exe", true},
          Case{"vg\xE2\x84\xAA.exe", true}, // the Kelvin sign lowercases to k
          Case{"vgc.exe.bak", false}, Case{"notvgc.exe", false}, Case{"vgc.exe ", false},
          Case{"", false}}) {
        EXPECT_EQ(is_anticheat_process(c.name), c.listed) << c.name;
    }
}

} // namespace
} // namespace varnowlet
