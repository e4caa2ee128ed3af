// The Windows process sample under Wine: each process is opened once per table, and the list
// itself opens none.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/process_probe.h"

namespace varnowlet {
namespace {

TEST(ProcessProbeWin32, EachProcessIsOpenedOnceForPathAndCounters) {
    std::map<std::uint32_t, int> opened;
    const auto samples = process_probe::snapshot_with([&opened](std::uint32_t pid) {
        ++opened[pid];
        return process_probe::open_for_query(pid);
    });
    ASSERT_FALSE(samples.empty());
    for (const auto& sample : samples) {
        const bool system = sample.info.pid == 0 || sample.info.pid == 4;
        EXPECT_EQ(opened[sample.info.pid], system ? 0 : 1) << sample.info.name;
    }
    const auto own = process_probe::own_pid();
    const auto self = std::ranges::find(samples, own, [](const auto& s) { return s.info.pid; });
    ASSERT_NE(self, samples.end());
    ASSERT_TRUE(self->info.path.has_value());
    EXPECT_NE(self->info.path->find("varnowlet_tests"), std::string::npos);
    ASSERT_TRUE(self->counters.has_value());
    EXPECT_GT(self->counters->working_set, 0u);
    EXPECT_TRUE(self->counters->cpu_time.has_value());
    EXPECT_NE(self->counters->priority_class, 0u);
}

TEST(ProcessProbeWin32, ListOpensNoProcessOfItsOwn) {
    // With every open refused, nothing can be read: neither paths nor counters.
    const auto samples = process_probe::snapshot_with(
        [](std::uint32_t) -> std::optional<ProcessHandle> { return std::nullopt; });
    ASSERT_FALSE(samples.empty());
    for (const auto& sample : samples) {
        EXPECT_FALSE(sample.info.path.has_value()) << sample.info.name;
        EXPECT_FALSE(sample.counters.has_value()) << sample.info.name;
    }
    // Names come from the snapshot itself. Another process may be ending with no name left, so
    // only this one's is certain.
    const auto own = std::ranges::find(samples, process_probe::own_pid(),
                                       [](const auto& sample) { return sample.info.pid; });
    ASSERT_NE(own, samples.end());
    EXPECT_FALSE(own->info.name.empty());
}

} // namespace
} // namespace varnowlet
