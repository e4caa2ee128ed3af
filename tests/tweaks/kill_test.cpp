// A program killed in the middle of a change: a child process runs a writer of the journal (a
// journalled job, switching startup entries, a proof run) over the shared machine and ends
// abruptly at many points; the test then starts again as the program would (machine and journal
// read back) and reverts everything. Every changed value must be back or covered by an entry of
// journal.json that puts it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "common/util.h"
#include "platform/api.h"
#include "platform/data_folder.h"
#include "platform/registry.h"
#include "support/child.h"
#include "support/shared_machine.h"
#include "support/support.h"
#include "tweaks/catalogue.h"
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
        seed_more();
        seeded_ = testing::save_shared_machine();
        baseline_ = snapshot();
    }

    // What the writer under test changes, as text; and seeding beyond the shared machine's own,
    // done again before each run (Windows keeps no copy of the seeded machine to go back to).
    virtual std::string snapshot() const { return testing::machine_snapshot(); }
    virtual void seed_more() {}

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
        seed_more();
        ASSERT_EQ(snapshot(), baseline_);
    }

    // As the program starting again: read the machine and the journal back, revert everything
    // and expect the machine as it was before any job.
    void restart_and_revert_everything(const std::string& after_whole_job, KillTally& tally,
                                       const std::string& where) {
        testing::reload_shared_machine();
        const std::string left = snapshot();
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
        EXPECT_EQ(snapshot(), baseline_) << where;
    }

    // Kills the child at points spread evenly over the given number, each time from a fresh
    // start that `prepare` then adds to, and reverts everything after each kill.
    KillTally kill_at_spread_points(
        const std::string& job, long points, const std::string& after_whole_job,
        const std::function<void()>& prepare = [] {}) {
        const long step = std::max(1L, points / testing::child_run_budget());
        KillTally tally;
        for (long point = 1; point <= points; point += step) {
            const std::string where = job + " kill point " + std::to_string(point);
            fresh_start();
            prepare();
            const int code = child(job, point);
            EXPECT_EQ(code, killed_code) << where;
            if (code != killed_code) continue;
            ++tally.kills;
            restart_and_revert_everything(after_whole_job, tally, where);
        }
        return tally;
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
    const KillTally tally = kill_at_spread_points("apply", points, applied);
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

// A user's tweak of the recommended set, on through the journal: the proof run takes it off for
// its baseline and puts it back at the end.
void apply_users_tweak() {
    Journal journal = load_journal();
    ASSERT_TRUE(apply_tweak(*tweak_by_id("shell.menu-delay"), journal, "gui", false));
    ASSERT_TRUE(save_journal(journal));
}

TEST_F(KillTest, AKillAnywhereInAProofRunLeavesEveryChangeUndoable) {
    apply_users_tweak();
    const std::string found = testing::machine_snapshot();
    ASSERT_EQ(child("prove", 0), 0);
    testing::reload_shared_machine();
    ASSERT_EQ(testing::machine_snapshot(), found) << "the run did not end as it found the machine";
    KillTally whole_run;
    restart_and_revert_everything(found, whole_run, "the whole run");
    const long points = std::stol(read_number_file("prove-points.txt"));
    ASSERT_GT(points, 4);
    const KillTally tally = kill_at_spread_points("prove", points, found, apply_users_tweak);
    report("prove", tally);
    EXPECT_GT(tally.half_done, 0) << "no kill landed while the run had the set on";
}

// The test's own startup entries: Run values under both roots and a Startup-folder file.
class StartupKillTest : public KillTest {
  protected:
    static constexpr const char* run_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char* file_name = "VarnowletKill Three.lnk";

    void TearDown() override {
        for (const auto& [hive, name] : run_values()) {
            (void)reg_delete_value(hive, run_key, name);
        }
        KillTest::TearDown();
    }
    static std::vector<std::pair<Hive, std::string>> run_values() {
        return {{Hive::Hkcu, "VarnowletKill One"}, {Hive::Hklm, "VarnowletKill Two"}};
    }
    static std::filesystem::path folder() {
        return path_from_utf8(platform::env_var("APPDATA").value_or(".")) / "Microsoft" /
               "Windows" / "Start Menu" / "Programs" / "Startup";
    }
    void seed_more() override {
        for (const auto& [hive, name] : run_values()) {
            ASSERT_TRUE(reg_write_value(hive, run_key, name,
                                        reg_sz_data("C:\\Tools\\" + name + ".exe --tray")));
        }
        std::filesystem::remove(folder() / (std::string(file_name) + ".varnowlet-off"));
        testing::write_text(folder() / file_name, "shortcut");
    }
    std::string snapshot() const override {
        std::string text;
        for (const auto& [hive, name] : run_values()) {
            const auto value = reg_read_value(hive, run_key, name);
            text += name + " = " +
                    (!value   ? "unreadable"
                     : *value ? describe_reg_data(**value)
                              : "absent") +
                    "\n";
        }
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(folder(), error)) {
            files.push_back(path_to_utf8(file.path().filename()));
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            text += file + "\n";
        }
        return text;
    }
};

TEST_F(StartupKillTest, AKillAnywhereInSwitchingStartupEntriesLosesNoEntry) {
    ASSERT_EQ(child("startup", 0), 0);
    testing::reload_shared_machine();
    ASSERT_EQ(snapshot(), baseline_) << "switched off and on again, the entries are as they were";
    EXPECT_TRUE(load_journal().entries.empty());
    const long points = std::stol(read_number_file("startup-points.txt"));
    ASSERT_EQ(points, 12); // three entries off and on again, two kill points per write
    const KillTally tally = kill_at_spread_points("startup", points, baseline_);
    report("startup", tally);
    EXPECT_GT(tally.half_done, 0) << "no kill landed while an entry was switched off";
}

} // namespace
} // namespace varnowlet
