// The boosted launch and the timer service against the simulated machine: power plans, a
// refused timer and writes that fail.
#include <filesystem>

#include <gtest/gtest.h>

#include "common/util.h"
#include "games/graphics_flags.h"
#include "games/launch.h"
#include "platform/standin.h"
#include "platform/timer_service.h"
#include "support/journal_writers.h"
#include "support/seeded_machine.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh data folder, a seeded simulated machine and a game whose exe is a text
// file. Starting that exe fails unless a test copies /bin/true over it.
class StandinLaunch : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        testing::seed_machine();
        const fs::path folder = temp_.path() / "Game";
        testing::write_text(folder / "game.exe", "not a program");
        game_.id = "test:game";
        game_.name = "Game";
        game_.install_dir = path_to_utf8(folder);
        game_.exe = path_to_utf8(folder / "game.exe");
    }
    // Runs f against the simulated machine's system state, so tests can read or set the
    // precise-timer fields.
    template <class F> static auto system(F f) { return standin::machine().with_system(f); }
    GameEntry game_;
};

TEST_F(StandinLaunch, AFailedStartSwitchesThePlanBackAndDropsItsEntries) {
    // Snapshot of the whole simulated registry, so the test can demand that it comes back exactly
    // as it was.
    const std::string before = standin::machine().registry_text();
    Journal journal;
    Profile profile = default_profile(game_.id);
    profile.gpu_preference = true;
    auto launched = launch_boosted(game_, profile, MachineFacts{}, journal, {});
    ASSERT_FALSE(launched);
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_EQ(standin::machine().registry_text(), before);
    // The timer is expected to have been held during the attempt and given back exactly once. With
    // no writer given, no journal file appears.
    EXPECT_EQ(system([](auto& s) { return s.precise_timer_held; }), false);
    EXPECT_EQ(system([](auto& s) { return s.precise_timer_releases; }), 1u);
    EXPECT_FALSE(fs::exists(journal_path()));
}

TEST_F(StandinLaunch, WhatCannotBeUndoneIsSavedAtOnce) {
    Journal journal;
    Profile profile = default_profile(game_.id);
    profile.switch_power_plan = false;
    profile.precision_timer = false;
    // The flag is written; undoing it is refused.
    standin::machine().fail_write_number(2);
    auto launched = launch_boosted(game_, profile, MachineFacts{}, journal, save_journal);
    ASSERT_FALSE(launched);
    // The error tells the user the entry stays in the journal. It is saved at once through
    // save_journal, so the file on disk equals the journal in memory and a later revert can still
    // undo the flag.
    EXPECT_NE(launched.error().find("stay in the journal"), std::string::npos) << launched.error();
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_TRUE(journal.entries[0].id.starts_with("fso:"));
    EXPECT_TRUE(fullscreen_optimizations_off(*game_.exe));
    EXPECT_EQ(load_journal(), journal);
}

TEST_F(StandinLaunch, AFailedStartTakesTheRecordsOutOfTheFileOnlyOnceItsChangesAreUndone) {
    const std::string before = standin::machine().registry_text();
    std::vector<Journal> written;
    std::vector<std::string> machine_at_write;
    // Records every journal it is handed together with the registry at that moment, then saves it
    // for real.
    const JournalWriter writer = [&](const Journal& journal) -> OsResult<void> {
        written.push_back(journal);
        machine_at_write.push_back(standin::machine().registry_text());
        return save_journal(journal);
    };
    Profile profile = default_profile(game_.id);
    profile.gpu_preference = true;
    Journal journal;
    ASSERT_FALSE(launch_boosted(game_, profile, MachineFacts{}, journal, writer));
    // Plan, fullscreen flag and graphics preference, each written ahead; then the journal
    // without them, written once the machine is back as it was.
    ASSERT_EQ(written.size(), 4u);
    // The first record is written while the registry is still untouched, which shows each entry is
    // saved before its change is made.
    EXPECT_EQ(machine_at_write[0], before);
    // The three write-ahead records grow one entry at a time: plan, then plan and flag, then all
    // three. The fourth record, empty, is written only after the registry equals the snapshot
    // again.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(written[i].entries.size(), i + 1);
    }
    EXPECT_TRUE(written[3].entries.empty());
    EXPECT_EQ(machine_at_write[3], before);
    EXPECT_EQ(load_journal(), journal);
    EXPECT_TRUE(journal.entries.empty());
}

TEST_F(StandinLaunch, APowerPlanSwitchIsJournalledWithTheGamesOrigin) {
    fs::remove(fs::path(path_from_utf8(*game_.exe)));
    // /bin/true starts and exits with code 0, so the launch succeeds and the wait returns at once.
    fs::copy_file("/bin/true", fs::path(path_from_utf8(*game_.exe)));
    Journal journal;
    Profile profile = default_profile(game_.id);
    profile.precision_timer = false;
    profile.priority = Priority::Default; // the program ends at once
    auto launched = launch_boosted(game_, profile, MachineFacts{}, journal, {});
    ASSERT_TRUE(launched) << launched.error();
    // The lines come in the same order as the two journal entries. The plan entry's origin is
    // "game:" followed by the game's name.
    EXPECT_EQ(launched->lines, (std::vector<std::string>{"High performance plan on",
                                                         "Fullscreen optimizations off"}));
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].id, "power.scheme-high");
    EXPECT_EQ(journal.entries[0].origin, "game:Game");
    // value_or(99) turns a failed wait into 99, so only a real exit code of 0 passes.
    EXPECT_EQ(wait_launched_game(*launched).value_or(99), 0u);
}

TEST_F(StandinLaunch, ARefusedTimerIsNoHoldAndGetsNoLine) {
    system([](auto& s) { s.precise_timer_refused = true; });
    // The refused request returns no hold and leaves the holder count at 0.
    auto refused = platform::hold_precise_timer();
    EXPECT_FALSE(refused);
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
    fs::remove(fs::path(path_from_utf8(*game_.exe)));
    fs::copy_file("/bin/true", fs::path(path_from_utf8(*game_.exe)));
    // Only the fifth profile field is set. The same profile yields a precision-timer line in the
    // next test, so here it is the timer request alone.
    Profile profile{game_.id, Priority::Default, Affinity::AllCores, false, true, false, false,
                    false};
    Journal journal;
    auto launched = launch_boosted(game_, profile, MachineFacts{}, journal, {});
    ASSERT_TRUE(launched);
    // A refused request ends as Released and adds no line.
    EXPECT_EQ(launched->timer, TimerRequest::Released);
    EXPECT_TRUE(launched->lines.empty());
    (void)wait_launched_game(*launched);
}

TEST_F(StandinLaunch, OneSystemRequestForAllHoldersReleasedByTheLast) {
    // The watcher holds first, so the launch becomes the second holder.
    auto watcher = platform::hold_precise_timer();
    ASSERT_TRUE(watcher);
    fs::remove(fs::path(path_from_utf8(*game_.exe)));
    fs::copy_file("/bin/true", fs::path(path_from_utf8(*game_.exe)));
    Profile profile{game_.id, Priority::Default, Affinity::AllCores, false, true, false, false,
                    false};
    Journal journal;
    {
        auto launched = launch_boosted(game_, profile, MachineFacts{}, journal, {});
        ASSERT_TRUE(launched);
        EXPECT_EQ(launched->lines, (std::vector<std::string>{"Precision timer at 0.50 ms"}));
        // Two holders share a single system request; the request counter stays at 1.
        EXPECT_EQ(platform::precise_timer_holders(), 2u);
        (void)wait_launched_game(*launched);
        // The game's exit does not take the request from the watcher, which still holds it.
        EXPECT_TRUE(system([](auto& s) { return s.precise_timer_held; }));
    } // dropping a waited-for launch releases nothing a second time
    // After the wait and the end of the scope the count falls to 1, not 0, so the launch's share
    // is returned only once.
    EXPECT_EQ(platform::precise_timer_holders(), 1u);
    EXPECT_EQ(system([](auto& s) { return s.precise_timer_requests; }), 1u);
    // The watcher is the last holder, so its release ends the system request, and that is the only
    // release recorded.
    watcher->release();
    EXPECT_FALSE(system([](auto& s) { return s.precise_timer_held; }));
    EXPECT_EQ(system([](auto& s) { return s.precise_timer_releases; }), 1u);
}

// A launch dropped without waiting still returns its share: the system request ends and no holders
// remain.
TEST_F(StandinLaunch, ADroppedLaunchGivesItsShareBack) {
    fs::remove(fs::path(path_from_utf8(*game_.exe)));
    fs::copy_file("/bin/true", fs::path(path_from_utf8(*game_.exe)));
    Profile profile{game_.id, Priority::Default, Affinity::AllCores, false, true, false, false,
                    false};
    Journal journal;
    {
        auto launched = launch_boosted(game_, profile, MachineFacts{}, journal, {});
        ASSERT_TRUE(launched);
        EXPECT_TRUE(system([](auto& s) { return s.precise_timer_held; }));
    }
    EXPECT_FALSE(system([](auto& s) { return s.precise_timer_held; }));
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
}

} // namespace
} // namespace varnowlet
