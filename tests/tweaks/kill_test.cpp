// A program killed in the middle of a journalled job: a child process runs the job over the
// shared machine and ends abruptly at many points; the test then starts again as the program
// would (machine and journal read back) and reverts everything. Every changed value must be
// back or covered by an entry of journal.json that puts it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/util.h"
#include "platform/data_folder.h"
#include "support/child.h"
#include "support/shared_machine.h"
#include "support/support.h"
#include "tweaks/engine.h"
#include "tweaks/journal.h"

namespace varnowlet {
namespace {

constexpr int killed_code = 9;

// What the kills left behind, for the test's report line.
struct KillTally {
    int kills = 0;
    int left_changes = 0; // the machine was changed when the child ended
    int half_done = 0;    // ... and was neither as before nor as after the whole job
    std::size_t most_entries = 0;
};

class KillTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // Every write of the job flushes a file; in memory that costs nothing.
        testing::set_env("APPDATA", path_to_utf8(scratch_.path()));
        testing::seed_shared_machine();
        seeded_ = testing::save_shared_machine();
        baseline_ = testing::machine_snapshot();
    }

    int child(const std::string& job, long number) {
        const auto code = testing::run_to_end(testing::test_program_path("varnowlet_kill_child"),
                                              {job, std::to_string(number)});
        EXPECT_TRUE(code.has_value()) << "the child did not start or did not end";
        return code.value_or(-1);
    }

    // Starts again from the untouched machine and an empty journal.
    void fresh_start() {
        std::filesystem::remove(journal_path());
        testing::restore_shared_machine(seeded_);
        ASSERT_EQ(testing::machine_snapshot(), baseline_);
    }

    // As the program starting again: read the machine and the journal back, revert everything
    // and expect the machine as it was before any job.
    void restart_and_revert_everything(const std::string& after_whole_job, KillTally& tally,
                                       const std::string& where) {
        testing::reload_shared_machine();
        const std::string left = testing::machine_snapshot();
        Journal journal = load_journal();
        if (left != baseline_) {
            ++tally.left_changes;
            EXPECT_FALSE(journal.entries.empty()) << where << ": changes left without a journal";
        }
        if (left != baseline_ && left != after_whole_job) {
            ++tally.half_done;
        }
        tally.most_entries = std::max(tally.most_entries, journal.entries.size());
        const RevertReport report = revert_everything(journal);
        EXPECT_TRUE(report.failures.empty()) << where << ": " << report.failures.front();
        EXPECT_EQ(testing::machine_snapshot(), baseline_) << where;
    }

    static std::string read_number_file(std::string_view name) {
        return testing::read_text(data_file(name));
    }

    testing::TempFolder scratch_{testing::scratch_parent()};
    std::string seeded_;
    std::string baseline_;
};

void report(const char* job, const KillTally& tally) {
    std::printf("[kill test] %s: %d kills, %d left changed values, %d mid-job, at most %zu "
                "journal entries\n",
                job, tally.kills, tally.left_changes, tally.half_done, tally.most_entries);
}

TEST_F(KillTest, AKillAnywhereInAnApplyLeavesEveryChangeUndoable) {
    ASSERT_EQ(child("apply", 0), 0);
    testing::reload_shared_machine();
    const std::string applied = testing::machine_snapshot();
    ASSERT_NE(applied, baseline_) << "the job changed nothing, so no kill could matter";
    KillTally whole_job;
    restart_and_revert_everything(applied, whole_job, "the whole job");
    const long points = std::stol(read_number_file("apply-points.txt"));
    ASSERT_GT(points, 2);
    const long step = std::max(1L, points / testing::child_run_budget());

    KillTally tally;
    for (long point = 1; point <= points; point += step) {
        fresh_start();
        const int code = child("apply", point);
        ASSERT_EQ(code, killed_code) << "kill point " << point;
        ++tally.kills;
        restart_and_revert_everything(applied, tally, "kill point " + std::to_string(point));
    }
    report("apply", tally);
    EXPECT_GT(tally.half_done, 0) << "no kill landed between two writes of the job";
}

TEST_F(KillTest, AKillAnywhereInARevertLeavesEveryChangeUndoable) {
    ASSERT_EQ(child("apply", 0), 0);
    testing::reload_shared_machine();
    const std::string applied = testing::machine_snapshot();
    ASSERT_NE(applied, baseline_);
    // An uninterrupted revert, to learn how long one takes.
    ASSERT_EQ(child("revert", 60'000'000), 0);
    testing::reload_shared_machine();
    ASSERT_EQ(testing::machine_snapshot(), baseline_);
    EXPECT_TRUE(load_journal().entries.empty());
    const long took_us = std::stol(read_number_file("revert-us.txt"));

    // Kill times spread evenly over the revert's own length.
    const int kills = testing::child_run_budget() / 2;
    KillTally tally;
    for (int i = 0; i < kills; ++i) {
        fresh_start();
        ASSERT_EQ(child("apply", 0), 0);
        const long delay = took_us * (2 * i + 1) / (2 * kills);
        const int code = child("revert", delay);
        if (code != killed_code) {
            EXPECT_EQ(code, 0);
            continue; // this revert was quicker than the first
        }
        ++tally.kills;
        restart_and_revert_everything(applied, tally,
                                      "kill after " + std::to_string(delay) + " us");
    }
    report("revert", tally);
    EXPECT_GT(tally.half_done, 0) << "no kill landed in the middle of the revert";
}

} // namespace
} // namespace varnowlet
