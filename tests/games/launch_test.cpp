// The boosted launch of a real child program.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "common/util.h"
#include "games/graphics_flags.h"
#include "games/launch.h"
#include "platform/process_probe.h"
#include "platform/timer_service.h"
#include "support/journal_writers.h"
#include "support/support.h"
#include "tweaks/engine.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;

// Looks beside the running test executable for the helper child, with or without ".exe". Returns
// nullopt if the test's own path is unknown or neither file exists.
std::optional<fs::path> child_program() {
    const auto self = platform::executable_path();
    if (!self) {
        return std::nullopt;
    }
    for (const char* name : {"varnowlet_test_child", "varnowlet_test_child.exe"}) {
        if (fs::exists(self->parent_path() / name)) {
            return self->parent_path() / name;
        }
    }
    return std::nullopt;
}

// Polls every 10 ms for a file the child writes and gives up after 20 seconds. Returns whether the
// file appeared.
bool wait_for(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Copies the child into a folder whose name holds a space and escaped non-ASCII bytes, so path
// conversion is exercised on launch. TearDown deletes both per-exe registry values and ignores
// failures, because a test that stops early may never revert.
class BoostedLaunch : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        game_dir_ = temp_.path() / "Game Dir \xC3\xA9";
        fs::create_directories(game_dir_);
        const auto child = child_program();
        // A fatal failure here makes gtest skip the test body, so the tests below may assume the
        // copy exists.
        ASSERT_TRUE(child) << "the test child program is missing";
        fs::copy_file(*child, game_dir_ / "Child Game.exe");
        game_.id = "test:child";
        game_.name = "Child Game";
        game_.install_dir = path_to_utf8(game_dir_);
        game_.exe = path_to_utf8(game_dir_ / "Child Game.exe");
    }
    void TearDown() override {
        if (game_.exe) {
            (void)reg_delete_value(Hive::Hkcu, gpu_preferences_key, *game_.exe);
            (void)reg_delete_value(Hive::Hkcu, compat_layers_key, *game_.exe);
        }
        DataFolderTest::TearDown();
    }

    fs::path game_dir_;
    GameEntry game_;
};

TEST_F(BoostedLaunch, StartsInItsFolderBoostsWaitsAndGivesTheTimerBack) {
    Profile profile = default_profile(game_.id);
    profile.priority = Priority::High;
    profile.affinity = Affinity::PerformanceCores;
    profile.gpu_preference = true;
    profile.switch_power_plan = false; // power plans: see the stand-in test
    MachineFacts facts;
    // With bit 0 as the only performance core, the child's affinity is expected to read back as 1.
    facts.performance_mask = 1;
    Journal journal;
    auto launched = launch_boosted(game_, profile, facts, journal, {});
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(launched->name, "Child Game");
    EXPECT_NE(launched->pid, 0u);
    EXPECT_EQ(launched->timer, TimerRequest::Held);
    EXPECT_EQ(platform::precise_timer_holders(), 1u);

    // The child writes its working folder into child-started.txt. Comparing it with fs::equivalent
    // shows the game started in its install folder.
    ASSERT_TRUE(wait_for(game_dir_ / "child-started.txt"));
    EXPECT_TRUE(fs::equivalent(path_from_utf8(testing::read_text(game_dir_ / "child-started.txt")),
                               game_dir_));
    const auto counters = process_probe::read_counters(launched->pid);
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->priority_class, priority_class::high);
    EXPECT_EQ(counters->affinity, 1u);

    // No plan line appears because plan switching is off. The expected order is flag, graphics,
    // timer, priority, then affinity.
    ASSERT_GE(launched->lines.size(), 5u);
    EXPECT_EQ(launched->lines[0], "Fullscreen optimizations off");
    EXPECT_EQ(launched->lines[1], "High performance graphics adapter");
    EXPECT_TRUE(launched->lines[2].starts_with("Precision timer at ")) << launched->lines[2];
    EXPECT_EQ(launched->lines[3], "Priority: High");
    EXPECT_EQ(launched->lines[4], "Pinned to performance cores");

    // child-go.txt lets the child finish, and it is expected to exit with 7.
    testing::write_text(game_dir_ / "child-go.txt", "go");
    const auto code = wait_launched_game(*launched);
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(*code, 7u);
    // Once the wait returns, the timer request goes back to NotAsked and no holders remain.
    EXPECT_EQ(launched->timer, TimerRequest::NotAsked);
    EXPECT_EQ(platform::precise_timer_holders(), 0u);

    // Only the two registry changes are journalled; priority, affinity and timer leave no entry.
    // The journal survives a save and load, and revert_everything undoes both changes and empties
    // it.
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_TRUE(journal.entries[0].id.starts_with("fso:"));
    EXPECT_TRUE(journal.entries[1].id.starts_with("gpu-pref:"));
    ASSERT_TRUE(save_journal(journal));
    EXPECT_EQ(load_journal(), journal);
    const RevertReport report = revert_everything(journal);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_FALSE(fullscreen_optimizations_off(*game_.exe));
    EXPECT_FALSE(gpu_preference_is_high(*game_.exe));
}

TEST_F(BoostedLaunch, AFailedStartLeavesNothingBehind) {
    // A file that is no program: it exists, so the launch gets as far as starting it.
    fs::remove(game_dir_ / "Child Game.exe");
    testing::write_text(game_dir_ / "Child Game.exe", "not a program");
    Profile profile = default_profile(game_.id);
    profile.switch_power_plan = false;
    profile.gpu_preference = true;
    Journal journal;
    auto launched = launch_boosted(game_, profile, MachineFacts{}, journal, {});
    ASSERT_FALSE(launched);
    // The error starts with "could not start ", the exe path and ": ". Nothing stays in the
    // journal or the registry, and the timer hold is given back.
    EXPECT_TRUE(launched.error().starts_with("could not start " + *game_.exe + ": "))
        << launched.error();
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_FALSE(reg_read_string(Hive::Hkcu, compat_layers_key, *game_.exe));
    EXPECT_FALSE(reg_read_string(Hive::Hkcu, gpu_preferences_key, *game_.exe));
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
}

TEST_F(BoostedLaunch, NoExecutableOrWatchOnlyIsRefusedBeforeAnyChange) {
    Journal journal;
    GameEntry none = game_;
    none.exe.reset();
    auto refused = launch_boosted(none, default_profile(none.id), MachineFacts{}, journal, {});
    ASSERT_FALSE(refused);
    // A game without an exe is refused with this exact message. A watch-only id such as
    // "minecraft:java" is refused too, and neither writes anything.
    EXPECT_EQ(refused.error(), "could not find an executable for Child Game");
    GameEntry minecraft = game_;
    minecraft.id = "minecraft:java";
    EXPECT_TRUE(is_watch_only(minecraft));
    EXPECT_FALSE(
        launch_boosted(minecraft, default_profile(minecraft.id), MachineFacts{}, journal, {}));
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_FALSE(reg_read_string(Hive::Hkcu, compat_layers_key, *game_.exe));
}

TEST_F(BoostedLaunch, AJournalThatCannotBeWrittenLeavesPlanAndFlagsAloneAndSaysWhy) {
    // The fourth, seventh and eighth fields are set. The full-disk writer fails every save, so
    // each change that needs a record is skipped with a line carrying the writer's message, while
    // the game still starts.
    Profile profile{game_.id, Priority::Default, Affinity::AllCores, true, false, false, true,
                    true};
    const auto plan_before = check_tweak(*tweak_by_id("power.scheme-high")).state;
    Journal journal;
    auto launched =
        launch_boosted(game_, profile, MachineFacts{}, journal, testing::full_disk_writer());
    ASSERT_TRUE(launched) << launched.error();
    const std::string why = testing::full_disk_message();
    // The plan's own line depends on whether the machine has a plan to switch; the stand-in
    // tests with a seeded plan show its record refused.
    ASSERT_EQ(launched->lines.size(), 3u);
    EXPECT_TRUE(launched->lines[0].starts_with("Power plan unchanged: ")) << launched->lines[0];
    EXPECT_EQ(launched->lines[1], "Could not change fullscreen optimizations: " + why);
    EXPECT_EQ(launched->lines[2], "Graphics preference unchanged: " + why);
    EXPECT_TRUE(journal.entries.empty());
    // The power-plan tweak state is unchanged and neither registry value exists.
    EXPECT_EQ(check_tweak(*tweak_by_id("power.scheme-high")).state, plan_before);
    EXPECT_FALSE(reg_read_string(Hive::Hkcu, compat_layers_key, *game_.exe));
    EXPECT_FALSE(reg_read_string(Hive::Hkcu, gpu_preferences_key, *game_.exe));
    testing::write_text(game_dir_ / "child-go.txt", "go");
    EXPECT_EQ(wait_launched_game(*launched).value_or(0), 7u);
}

TEST_F(BoostedLaunch, EverythingOffGivesNoLines) {
    // With every field off, no line and no journal entry is expected, and the timer is never asked
    // for.
    Profile profile{game_.id, Priority::Default, Affinity::AllCores, false, false, false, false,
                    false};
    Journal journal;
    auto launched = launch_boosted(game_, profile, MachineFacts{}, journal, {});
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_TRUE(launched->lines.empty());
    EXPECT_EQ(launched->timer, TimerRequest::NotAsked);
    testing::write_text(game_dir_ / "child-go.txt", "go");
    EXPECT_EQ(wait_launched_game(*launched).value_or(0), 7u);
    EXPECT_TRUE(journal.entries.empty());
}

TEST(LaunchFailure, AGameThatNeedsAdministratorRightsGetsAdviceNotTheSystemText) {
    const OsError elevation{os_code::elevation_required, "The requested operation requires "
                                                         "elevation."};
    // For an elevation error the text keeps the "could not start <path>: " prefix, which the rfind
    // at 0 checks. It then advises using the launcher or restarting as administrator and leaves
    // out the system's own message.
    const std::string text = launch_failure_text("C:\\Games\\g.exe", elevation);
    EXPECT_EQ(text.rfind("could not start C:\\Games\\g.exe: ", 0), 0u) << text;
    EXPECT_NE(text.find("asks for administrator rights"), std::string::npos) << text;
    EXPECT_NE(text.find("launcher"), std::string::npos) << text;
    EXPECT_NE(text.find("restart Varnowlet as administrator"), std::string::npos) << text;
    EXPECT_EQ(text.find("requires elevation"), std::string::npos) << text;

    const OsError other{os_code::access_denied, "Access is denied."};
    // Other errors give the path, the system message and "(os error N)" with the code. Access
    // denied shows as 5.
    EXPECT_EQ(launch_failure_text("g.exe", other),
              "could not start g.exe: Access is denied. (os error 5)");
}

TEST(TimerService, TheLastHolderGivesTheRequestBack) {
    auto first = platform::hold_precise_timer();
    ASSERT_TRUE(first);
    auto second = platform::hold_precise_timer();
    ASSERT_TRUE(second);
    EXPECT_EQ(platform::precise_timer_holders(), 2u);
    // Releasing the same hold twice lowers the count only once.
    first->release();
    first->release(); // harmless
    EXPECT_EQ(platform::precise_timer_holders(), 1u);
    {
        // Moving empties the source hold. The moved-to hold releases when the scope ends, leaving
        // no holders.
        platform::PreciseTimerHold moved = std::move(*second);
        EXPECT_FALSE(second->held());
        EXPECT_TRUE(moved.held());
    }
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
}

} // namespace
} // namespace varnowlet
