// The read-only probes, run for real on whatever machine the tests run on (under Wine too):
// they must come back with sane values and without failing.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/hw.h"
#include "platform/process_probe.h"
#include "platform/processes.h"

namespace varnowlet {
namespace {

// Every check is a bound that any machine meets, so the test passes on whatever host runs it and
// never compares exact values.
TEST(MachineProbe, FactsOfThisMachineAreSane) {
    const MachineFacts facts = probe_machine();
    EXPECT_GE(facts.logical_processors, 1u);
    EXPECT_GE(facts.physical_cores, 1u);
    EXPECT_GT(facts.total_memory, 0u);
    EXPECT_LE(facts.available_memory, facts.total_memory);
    EXPECT_FALSE(facts.architecture.empty());
    EXPECT_FALSE(facts.cpu_name.empty());
    EXPECT_LE(facts.memory_channels, 2);
    // Masks only name processors that exist.
    if (facts.logical_processors < 64) {
        // For 8 logical processors this is (1 << 8) - 1 = 0xFF, so a mask bit at position 8 or
        // above fails. The guard below 64 is needed because shifting a 64-bit value by 64 is
        // undefined.
        const std::uint64_t all = (std::uint64_t{1} << facts.logical_processors) - 1;
        EXPECT_EQ(facts.performance_mask & ~all, 0u);
        EXPECT_EQ(facts.efficiency_mask & ~all, 0u);
    }
    // No processor may be in both masks; two zero masks also pass.
    EXPECT_EQ(facts.performance_mask & facts.efficiency_mask, 0u);
    for (const auto& volume : facts.volumes) {
        EXPECT_GT(volume.total, 0u) << volume.drive;
        EXPECT_LE(volume.seek_penalty, 2) << volume.drive;
    }
}

TEST(MachineProbe, CoreClassesCoverTheProcessors) {
    const CoreClasses cores = platform::core_classes();
    EXPECT_GE(cores.core_count, 1u);
    ASSERT_FALSE(cores.classes.empty());
    // The classes must come in ascending efficiency_class order, and each must name at least one
    // processor.
    EXPECT_TRUE(std::ranges::is_sorted(cores.classes, {}, &CoreClass::efficiency_class));
    for (const auto& c : cores.classes) {
        EXPECT_NE(c.mask, 0u);
    }
}

TEST(MachineProbe, LiveSamplesAreSane) {
    CpuTimes times;
    // The same CpuTimes carries the previous counter reading into the next call. The first call
    // has nothing to compare against and reports 0; the second reports a share between 0 and 1
    // from the difference.
    const LiveSample first = sample_machine(times);
    EXPECT_EQ(first.cpu_busy, 0.0f); // primes the counters
    const LiveSample second = sample_machine(times);
    EXPECT_GE(second.cpu_busy, 0.0f);
    EXPECT_LE(second.cpu_busy, 1.0f);
    EXPECT_GT(second.memory_total, 0u);
    EXPECT_LE(second.memory_used, second.memory_total);
    EXPECT_GE(second.process_count, 1u);
    EXPECT_GE(second.timer_ms, 0.0f);
    EXPECT_LE(second.cpu_current_mhz, 100'000u);
}

TEST(MachineProbe, ProcessCountMatchesTheList) {
    // Other processes may start or end in between: the two only come close.
    const auto before = platform::list_processes(platform::ImagePaths::Skip).size();
    const std::size_t count = platform::count_processes();
    const auto after = platform::list_processes(platform::ImagePaths::Skip).size();
    // The process set can change between the three calls, so count may stray up to 10 from either
    // list. For example, with before 120 and after 118, any count from 108 to 130 passes.
    EXPECT_GE(count + 10, std::min(before, after));
    EXPECT_LE(count, std::max(before, after) + 10);
}

TEST(MachineProbe, ProcessListAndTableHoldThisProcess) {
    const std::uint32_t own = process_probe::own_pid();
    const auto list = platform::list_processes();
    const auto self = std::ranges::find(list, own, &ProcessInfo::pid);
    ASSERT_NE(self, list.end());
    EXPECT_FALSE(self->name.empty());
    ASSERT_TRUE(self->path.has_value());
    // Calling list_processes with no argument reads image paths, which Skip leaves out above, so
    // this process's path must name the test binary.
    EXPECT_NE(self->path->find("varnowlet_tests"), std::string::npos);

    ProcessCpuHistory history;
    const auto rows = sample_processes(history);
    const auto row = std::ranges::find(rows, own, &ProcessRow::pid);
    ASSERT_NE(row, rows.end());
    // This process's own row is flagged protected.
    EXPECT_TRUE(row->is_protected);
    EXPECT_GT(row->working_set, 0u);
    EXPECT_NE(row->creation_time, 0u);
    EXPECT_NE(row->priority_class, 0u);
    EXPECT_NE(row->affinity, 0u);
    EXPECT_TRUE(history.contains(own));
    for (const auto& r : rows) {
        EXPECT_NE(r.pid, 0u);
        // Pids 0 and 4 never appear in the table.
        EXPECT_NE(r.pid, 4u);
        EXPECT_EQ(r.cpu, 0.0f) << r.name; // the first table has no base
    }
}

TEST(MachineProbe, TimerResolutionReadsWithoutFailing) {
    // Wine reads 0 (unknown); Windows and the stand-in give a positive resolution.
    const auto resolution = platform::timer_resolution_ms();
    // An empty result means the resolution could not be read; only a value that was read is
    // bounded.
    if (resolution) {
        EXPECT_GT(*resolution, 0.0f);
        EXPECT_LT(*resolution, 100.0f);
    }
}

} // namespace
} // namespace varnowlet
