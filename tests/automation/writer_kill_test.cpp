// The writers that change the machine on the UI thread (per-executable flags, the game watcher,
// the boosted launch, the autopilot), killed in the middle: a child process runs one over the
// shared machine and ends just before or just after one of its journal writes; the test then
// starts again as the program would (machine and journal read back) and reverts everything.
// Every changed value must be covered by journal.json, so the machine ends as seeded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/util.h"
#include "games/graphics_flags.h"
#include "platform/data_folder.h"
#include "platform/power.h"
#include "support/child.h"
#include "support/shared_machine.h"
#include "support/support.h"
#include "tweaks/engine.h"
#include "tweaks/journal.h"

namespace varnowlet {
namespace {

constexpr int killed_code = 9;

struct Kills {
    int runs = 0;
    int changed = 0; // the machine was changed when the child ended
    std::size_t most_entries = 0;
};

class WriterKillTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // Every journal write flushes a file; in memory that costs nothing.
        testing::set_env("APPDATA", path_to_utf8(scratch_.path()));
        testing::seed_shared_machine();
        seeded_ = testing::save_shared_machine();
        const auto folder = scratch_.path() / "killgame";
        std::filesystem::create_directories(folder);
        // Started with no arguments the child program ends at once: a game that exits at once.
        quick_game_ = path_to_utf8(testing::test_program_path("varnowlet_writer_kill_child"));
        broken_game_ = path_to_utf8(folder / "broken.exe");
        testing::write_text(folder / "broken.exe", "not a program");
        clear_flags();
        baseline_ = snapshot();
    }
    void TearDown() override {
        clear_flags();
        DataFolderTest::TearDown();
    }

    // The per-executable values are outside the catalogue's, so they are added on every target.
    std::string snapshot() const {
        std::string text = testing::machine_snapshot();
        for (const auto& exe : {quick_game_, broken_game_}) {
            for (const auto key : {compat_layers_key, gpu_preferences_key}) {
                text += std::string(key) + "\\" + exe + " = " +
                        reg_read_string(Hive::Hkcu, key, exe).value_or("absent") + "\n";
            }
        }
        return text;
    }

    void clear_flags() const {
        for (const auto& exe : {quick_game_, broken_game_}) {
            (void)reg_delete_value(Hive::Hkcu, compat_layers_key, exe);
            (void)reg_delete_value(Hive::Hkcu, gpu_preferences_key, exe);
        }
    }

    int child(const std::string& writer, long point, const std::string& exe) {
        const auto code =
            testing::run_to_end(testing::test_program_path("varnowlet_writer_kill_child"),
                                {writer, std::to_string(point), exe});
        EXPECT_TRUE(code.has_value()) << "the child did not start or did not end";
        return code.value_or(-1);
    }

    // Starts again from the untouched machine and an empty journal.
    void fresh_start() {
        std::filesystem::remove(journal_path());
        testing::restore_shared_machine(seeded_);
        ASSERT_EQ(snapshot(), baseline_);
    }

    // As the program starting again: machine and journal read back, everything reverted.
    void restart_and_revert(Kills& kills, const std::string& where) {
        testing::reload_shared_machine();
        Journal journal = load_journal();
        if (snapshot() != baseline_) {
            ++kills.changed;
            EXPECT_FALSE(journal.entries.empty()) << where << ": changes left without a journal";
        }
        kills.most_entries = std::max(kills.most_entries, journal.entries.size());
        const RevertReport report = revert_everything(journal);
        EXPECT_TRUE(report.failures.empty()) << where << ": " << report.failures.front();
        EXPECT_EQ(snapshot(), baseline_) << where;
    }

    // The whole run once, then kills spread evenly over its journal writes.
    Kills kill_throughout(const std::string& writer, const std::string& exe) {
        Kills kills;
        EXPECT_EQ(child(writer, 0, exe), 0);
        restart_and_revert(kills, writer + " run to its end");
        const long points = std::stol(testing::read_text(data_file(writer + "-points.txt")));
        EXPECT_GE(points, 2) << writer << " wrote no journal";
        // At most the budget's number of kills, spread over the points from the first to the
        // last, so they fall both before and after journal writes.
        const long runs = std::min<long>(points, testing::child_run_budget());
        kills = {};
        for (long run = 0; run < runs; ++run) {
            const long point =
                runs == 1 ? points : 1 + (run * (points - 1) + (runs - 1) / 2) / (runs - 1);
            fresh_start();
            EXPECT_EQ(child(writer, point, exe), killed_code) << writer << " point " << point;
            ++kills.runs;
            restart_and_revert(kills, writer + " killed at point " + std::to_string(point));
        }
        std::printf("[kill test] %s: %d kills over %ld points, %d left changed values, at most "
                    "%zu journal entries\n",
                    writer.c_str(), kills.runs, points, kills.changed, kills.most_entries);
        return kills;
    }

    testing::TempFolder scratch_{testing::scratch_parent()};
    std::string seeded_;
    std::string baseline_;
    std::string quick_game_;
    std::string broken_game_;
};

TEST_F(WriterKillTest, GraphicsFlags) {
    EXPECT_GT(kill_throughout("flags", quick_game_).changed, 0);
}

TEST_F(WriterKillTest, GameWatcherBoostAndRelease) {
    EXPECT_GT(kill_throughout("watch", quick_game_).changed, 0);
}

TEST_F(WriterKillTest, BoostedLaunch) {
    EXPECT_GT(kill_throughout("launch", quick_game_).changed, 0);
}

TEST_F(WriterKillTest, BoostedLaunchThatCannotStartUndoesItsChanges) {
    EXPECT_GT(kill_throughout("launch-fail", broken_game_).changed, 0);
}

TEST_F(WriterKillTest, AutopilotSwitches) {
    if (!power::available()) {
        GTEST_SKIP() << "power control is unavailable here, and the autopilot writes nothing "
                        "else";
    }
    EXPECT_GT(kill_throughout("autopilot", quick_game_).changed, 0);
}

} // namespace
} // namespace varnowlet
