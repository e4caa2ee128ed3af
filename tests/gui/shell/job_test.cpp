// The journalled job on the stand-in machine: the undo record survives a failed write, a job
// that stops half way and a job that throws.
#include <gtest/gtest.h>

#include <functional>

#include "platform/standin.h"
#include "shell/job.h"
#include "support/seeded_machine.h"
#include "support/support.h"
#include "tweaks/engine.h"

namespace varnowlet::gui {
namespace {

class JobTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        standin::machine().with_system([](standin::SystemState& s) { s.elevated = true; });
        testing::seed_machine();
    }

    // Runs the job on this thread and returns its one outcome.
    JobOutcome run(Journal journal, JobBody job, JournalWriter write = save_journal) {
        // run_job_thread is called directly rather than on a new thread. Once it returns it has
        // sent its outcome and dropped the sender, so exactly one message followed by Disconnected
        // shows that a job yields a single outcome.
        auto [sender, receiver] = make_channel<JobOutcome>();
        run_job_thread(std::move(sender), std::move(journal), std::move(job), std::move(write));
        auto polled = receiver.try_recv();
        EXPECT_EQ(polled.state, RecvState::Message);
        EXPECT_EQ(receiver.try_recv().state, RecvState::Disconnected);
        return std::move(*polled.message);
    }
};

// Dereferences without a check, so the id must name a row in the tweak table.
const Tweak& row(std::string_view id) { return *tweak_by_id(id); }

TEST_F(JobTest, AFailedJournalWriteStillHandsBackTheNewJournal) {
    // The write ahead of the change succeeds; the runner's final write fails.
    int writes = 0;
    // The writer counts its calls: the first, the write ahead of the change, succeeds, and the
    // second, the runner's final write, fails with OS error 5. The outcome still holds the applied
    // result and the new journal, and the failure is reported apart as text with "(os error N)"
    // appended.
    const auto outcome = run(
        {},
        [](Journal& j, const JournalWriter& w) {
            return job_apply_tweak(row("latency.game-mode"), j, w);
        },
        [&](const Journal&) -> OsResult<void> {
            if (++writes == 1) return {};
            return std::unexpected(OsError{5, "Access is denied."});
        });
    EXPECT_EQ(writes, 2);
    ASSERT_TRUE(outcome.result.has_value());
    ASSERT_TRUE(outcome.journal.has_value());
    ASSERT_EQ(outcome.journal->entries.size(), 1u);
    EXPECT_EQ(outcome.journal->entries[0].id, "latency.game-mode");
    ASSERT_TRUE(outcome.write_error.has_value());
    EXPECT_EQ(*outcome.write_error, "Access is denied. (os error 5)");
}

TEST_F(JobTest, AJournalThatCannotBeWrittenAheadStopsTheChangeBeforeTheMachineIsTouched) {
    const std::string before = standin::machine().registry_text();
    // Every write fails, so the job stops at its write ahead; the registry text is compared with
    // the snapshot to show the machine was never changed and no journal came back.
    const auto outcome = run(
        {},
        [](Journal& j, const JournalWriter& w) {
            return job_apply_tweak(row("latency.game-mode"), j, w);
        },
        [](const Journal&) -> OsResult<void> {
            return std::unexpected(OsError{112, "There is not enough space on the disk."});
        });
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(),
              "could not write the journal: There is not enough space on the disk. (os error 112)");
    EXPECT_FALSE(outcome.journal.has_value());
    EXPECT_EQ(standin::machine().registry_text(), before);
}

TEST_F(JobTest, EachJobThatChangesTheMachineWritesTheJournalAheadOfIt) {
    // Each body is run with a writer that notes whether journal.json would already hold an
    // entry at the moment of the first change of the machine.
    using Body = std::function<JobResult(Journal&, const JournalWriter&)>;
    const std::vector<std::pair<std::string, Body>> bodies = {
        {"apply tweak",
         [](Journal& j, const JournalWriter& w) {
             return job_apply_tweak(row("latency.game-mode"), j, w);
         }},
        {"apply safe",
         [](Journal& j, const JournalWriter& w) {
             return job_apply_safe({"latency.game-mode"}, j, w);
         }},
        {"starting point",
         [](Journal& j, const JournalWriter& w) {
             return job_apply_starting_point({"latency.game-mode"}, "Start", j, w);
         }},
        {"selected",
         [](Journal& j, const JournalWriter& w) {
             return job_apply_selected({"latency.game-mode"}, j, w);
         }},
        {"power mode",
         [](Journal& j, const JournalWriter& w) { return job_set_power_mode(4, j, w); }},
        {"boost",
         [](Journal& j, const JournalWriter& w) { return job_boost({"latency.game-mode"}, j, w); }},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        // The machine is reset and seeded again for each body, since the previous body left its
        // change in place and a row already in force might be skipped.
        testing::reset_machine();
        standin::machine().with_system([](standin::SystemState& s) { s.elevated = true; });
        testing::seed_machine();
        const std::string before = standin::machine().registry_text();
        std::vector<bool> machine_untouched_at_write;
        const auto outcome = run({}, body, [&](const Journal& journal) -> OsResult<void> {
            // Records, for each write, whether the registry still matched the snapshot. The first
            // value must be true, meaning the write ahead came before any change, and the registry
            // must differ at the end.
            machine_untouched_at_write.push_back(standin::machine().registry_text() == before);
            EXPECT_FALSE(journal.entries.empty());
            return {};
        });
        ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
        ASSERT_GE(machine_untouched_at_write.size(), 2u) << "no write ahead and a final write";
        EXPECT_TRUE(machine_untouched_at_write.front());
        EXPECT_NE(standin::machine().registry_text(), before);
    }
}

// A body that refuses without touching the journal causes no write at all and hands back no
// journal.
TEST_F(JobTest, AJobThatChangesNothingDoesNotWriteTheJournal) {
    int writes = 0;
    const auto outcome = run(
        {},
        [](Journal&, const JournalWriter&) -> JobResult {
            return std::unexpected(std::string("refused"));
        },
        [&](const Journal&) -> OsResult<void> {
            ++writes;
            return {};
        });
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(outcome.journal.has_value());
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(), "refused");
}

TEST_F(JobTest, AJobThatThrowsKeepsWhatItChangedAndReportsTheFailure) {
    // apply_tweak changes the machine and the journal with no writer, then the body throws. The
    // runner turns the exception text into the error and still saves and returns the journal
    // holding that entry.
    const auto outcome = run({}, [](Journal& j, const JournalWriter&) -> JobResult {
        EXPECT_TRUE(apply_tweak(row("latency.game-mode"), j, "gui", false));
        throw std::runtime_error("engine fault");
    });
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(), "engine fault");
    ASSERT_TRUE(outcome.journal.has_value());
    EXPECT_EQ(outcome.journal->entries.size(), 1u);
    EXPECT_EQ(load_journal(), *outcome.journal);
}

TEST_F(JobTest, ARevertEverythingThatStopsIsSavedWithoutTheSetsItUndid) {
    Journal journal;
    ASSERT_TRUE(apply_tweak(row("latency.game-mode"), journal, "gui", false));
    ASSERT_TRUE(apply_tweak(row("shell.transparency"), journal, "gui", false));
    ASSERT_TRUE(apply_tweak(row("shell.menu-delay"), journal, "gui", false));
    ASSERT_TRUE(save_journal(journal));
    // Writes to the Themes key are refused, so undoing shell.transparency fails. shell.menu-delay,
    // applied last, is already undone and dropped, leaving game-mode and transparency as the two
    // saved entries.
    standin::machine().fail_registry(Hive::Hkcu,
                                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes",
                                     standin::RegAccess::write);
    const auto outcome =
        run(journal, [](Journal& j, const JournalWriter&) { return job_revert_everything(j); });
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_TRUE(outcome.result.error().starts_with("Revert stopped: Turn off window transparency"));
    ASSERT_TRUE(outcome.journal.has_value());
    ASSERT_EQ(outcome.journal->entries.size(), 2u);
    EXPECT_EQ(outcome.journal->entries[1].id, "shell.transparency");
    EXPECT_EQ(load_journal(), *outcome.journal);
}

// Applying a row already in the journal adds no second entry, and the safe set counts it as
// skipped: "0 applied, 1 skipped".
TEST_F(JobTest, ARowAlreadyInForceIsNotAppliedAgain) {
    Journal journal;
    ASSERT_TRUE(job_apply_tweak(row("latency.game-mode"), journal, save_journal).has_value());
    ASSERT_EQ(journal.entries.size(), 1u);
    const auto again = job_apply_tweak(row("latency.game-mode"), journal, save_journal);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(journal.entries.size(), 1u);
    const auto safe = job_apply_safe({"latency.game-mode"}, journal, save_journal);
    ASSERT_TRUE(safe.has_value());
    EXPECT_EQ(safe->summary, "0 applied, 1 skipped");
    EXPECT_EQ(journal.entries.size(), 1u);
}

TEST_F(JobTest, ApplySummaryCountsStepsAndNotesARestart) {
    const Tweak& restart = row("storage.8dot3");
    ASSERT_TRUE(restart.needs_restart);
    Journal journal;
    const auto report = job_apply_tweak(restart, journal, save_journal);
    ASSERT_TRUE(report.has_value()) << report.error();
    // The report's lines are the change lines followed by the restart note. The step count is
    // lines minus one, so for example three lines give two changes in the summary.
    ASSERT_GE(report->lines.size(), 2u);
    EXPECT_EQ(report->lines.back(), "Takes effect after a restart");
    const auto steps = report->lines.size() - 1;
    EXPECT_EQ(report->summary, std::string(restart.title) + " applied (" + std::to_string(steps) +
                                   " change" + plural_s(steps) + ")");
}

TEST_F(JobTest, BoostCountsOnlyElevationRefusalsAsNeedingRights) {
    // Without rights, storage.8dot3 is refused for elevation while game-mode applies. The unknown
    // id is not counted as needing rights, so the only line reports one refusal.
    standin::machine().with_system([](standin::SystemState& s) { s.elevated = false; });
    Journal journal;
    const auto report =
        job_boost({"storage.8dot3", "latency.game-mode", "no.such-row"}, journal, save_journal);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->summary, "Boost applied 1 change");
    EXPECT_EQ(report->lines, std::vector<std::string>{"1 needed administrator rights"});
    EXPECT_EQ(journal.entries.size(), 1u);
}

TEST_F(JobTest, AValueAFailedApplyCannotPutBackStaysOnRecordInMemoryAndOnDisk) {
    // Three values in three keys; the third write is refused, and so is putting back the first.
    const std::string base = "Software\\VarnowletUndoTest\\";
    Tweak three_keys;
    three_keys.id = "test.three-keys";
    three_keys.title = "Three keys";
    three_keys.actions = {action::RegSet{Hive::Hkcu, base + "A", "Value", 1u},
                          action::RegSet{Hive::Hkcu, base + "B", "Value", 1u},
                          action::RegSet{Hive::Hkcu, base + "C", "Value", 1u}};
    for (const char* key : {"A", "B", "C"}) {
        ASSERT_TRUE(reg_write_value(Hive::Hkcu, base + key, "Value", reg_dword_data(0)));
    }
    int writes = 0;
    // The count covers every write of the job, including those made later by the shell.menu-delay
    // apply. Only on the third call are the failures switched on before the journal is saved.
    const JournalWriter refusing_third_step = [&](const Journal& journal) {
        if (++writes == 3) {
            standin::machine().fail_registry(Hive::Hkcu, base + "A", standin::RegAccess::write);
            standin::machine().fail_write_number(1);
        }
        return save_journal(journal);
    };
    const auto outcome = run(
        {},
        [&](Journal& j, const JournalWriter& w) -> JobResult {
            // The three-key apply fails partway, and the journal must still record whatever could
            // not be put back.
            EXPECT_FALSE(apply_tweak(three_keys, j, "gui", false, w).has_value());
            // The job goes on: its next change writes the journal ahead again.
            return job_apply_tweak(row("shell.menu-delay"), j, w);
        },
        refusing_third_step);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    // A cannot be put back and keeps the new value 1, while B and C read back their original 0.
    EXPECT_EQ(reg_read_value(Hive::Hkcu, base + "A", "Value").value(), reg_dword_data(1));
    EXPECT_EQ(reg_read_value(Hive::Hkcu, base + "B", "Value").value(), reg_dword_data(0));
    EXPECT_EQ(reg_read_value(Hive::Hkcu, base + "C", "Value").value(), reg_dword_data(0));

    ASSERT_TRUE(outcome.journal.has_value());
    const Journal& journal = *outcome.journal;
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].id, "test.three-keys");
    // Only A's restore step remains on record, since B and C are back at 0. The later
    // shell.menu-delay apply writes the journal ahead again, so the file matches the returned
    // journal.
    const std::vector<RestoreOp> only_a{
        restore::Reg{Hive::Hkcu, base + "A", "Value", reg_dword_data(0)}};
    EXPECT_EQ(journal.entries[0].restore, only_a);
    EXPECT_EQ(journal.entries[1].id, "shell.menu-delay");
    EXPECT_EQ(load_journal(), journal);
}

} // namespace
} // namespace varnowlet::gui
