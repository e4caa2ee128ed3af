// The autopilot over the simulated machine: real power switches through the engine, a scripted
// clock and scripted scene probes.
#include <gtest/gtest.h>

#include "automation/autopilot.h"
#include "games/matching.h"
#include "platform/standin.h"
#include "support/journal_writers.h"
#include "support/seeded_machine.h"
#include "support/support.h"
#include "tweaks/engine.h"
#include "tweaks/power_modes.h"

namespace varnowlet {
namespace {

// A desktop scene: no game named, idle_secs since the last input, and the last field false (the
// anti-cheat test sets it true). The default 3 s is far below the 5m idle threshold.
SceneProbe desktop(std::uint64_t idle_secs = 3) {
    return SceneProbe{std::nullopt, idle_secs, false};
}
SceneProbe playing(std::string game = "Quake") { return SceneProbe{game, 0, false}; }

// Flips the simulated machine's administrator flag, which decides whether a power switch is
// refused for want of rights.
void set_elevated(bool elevated) {
    standin::machine().with_system([&](auto& system) { system.elevated = elevated; });
}

class AutopilotTest : public testing::DataFolderTest {
  protected:
    // Elevation is set before the machine is seeded and the autopilot loaded. The clock is swapped
    // after load so every tick reads now_, which only tick and the tests move.
    void SetUp() override {
        DataFolderTest::SetUp();
        set_elevated(true);
        testing::seed_machine();
        pilot_ = Autopilot::load();
        pilot_.clock = [this] { return now_; };
        pilot_.settings.enabled = true;
    }

    // One tick 5 s after the last one.
    std::vector<Event> tick(const SceneProbe& probe) {
        now_ += 5;
        return pilot_.tick(probe, journal_, {});
    }

    Autopilot pilot_;
    Journal journal_;
    std::uint64_t now_ = 100000;
};

TEST_F(AutopilotTest, AtBalancedTheFirstTickAdoptsSilently) {
    // Mode 2 is Balanced, the desktop scene's mode, so the first tick only records it: no event,
    // log entry or journal entry.
    ASSERT_EQ(current_power_mode(), 2);
    EXPECT_TRUE(tick(desktop()).empty());
    EXPECT_EQ(pilot_.last_set_mode, 2);
    EXPECT_TRUE(pilot_.log.empty());
    EXPECT_TRUE(journal_.entries.empty());
    EXPECT_EQ(pilot_.ticks, 1u);
}

TEST_F(AutopilotTest, GameDesktopAndIdleScenesWithGrace) {
    // A running game switches at once to mode 4, whose id is mode.super, with one event.
    auto events = tick(playing());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(pilot_.scene, Scene::Game);
    EXPECT_TRUE(events[0].detail.starts_with("Quake running, ")) << events[0].detail;
    EXPECT_EQ(events[0].mode, "mode.super");
    EXPECT_EQ(current_power_mode(), 4);

    // Gone at t, back within the grace: still the game scene, no switch.
    EXPECT_TRUE(tick(desktop()).empty());
    // Two ticks (10 s) without the game are inside the grace, so returning leaves the scene as it
    // was.
    EXPECT_TRUE(tick(desktop()).empty());
    EXPECT_TRUE(tick(playing()).empty());
    EXPECT_EQ(pilot_.scene, Scene::Game);

    // Gone for good: the grace clock starts at the first tick without it (20 s).
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(tick(desktop()).empty()) << i; // 0, 5, 10, 15 s
        EXPECT_EQ(pilot_.scene, Scene::Game);
    }
    events = tick(desktop()); // 20 s
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(pilot_.scene, Scene::Desktop);
    EXPECT_TRUE(events[0].detail.starts_with("back at the desktop, ")) << events[0].detail;
    EXPECT_EQ(current_power_mode(), 2);

    // 479 s without input passes the 5m idle threshold. The event shows it as 7m, the whole
    // minutes of 7.98, and switches to mode 0.
    events = tick(desktop(479));
    EXPECT_EQ(pilot_.scene, Scene::Idle);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].detail.starts_with("no input for 7m, ")) << events[0].detail;
    EXPECT_EQ(current_power_mode(), 0);
    // Three switches give three log entries; the newest sits at the front, and load reads the same
    // log back, so each event is saved.
    EXPECT_EQ(pilot_.log.size(), 3u);
    EXPECT_EQ(pilot_.log.front(), events[0]);
    EXPECT_EQ(Autopilot::load().log, pilot_.log);
}

TEST_F(AutopilotTest, EachAppliedPositionReadsBackAsThatPosition) {
    // Each of the five positions is set in turn as the desktop mode. The first tick applies it,
    // and the second finds it in place and stays quiet.
    for (PowerMode mode : {PowerMode{0}, PowerMode{4}, PowerMode{1}, PowerMode{3}, PowerMode{2}}) {
        pilot_.settings.set_mode_for_scene(Scene::Desktop, mode);
        tick(desktop());
        EXPECT_EQ(current_power_mode(), mode);
        EXPECT_EQ(pilot_.last_set_mode, mode);
        EXPECT_TRUE(tick(desktop()).empty()) << "steady at " << int(mode);
    }
}

TEST_F(AutopilotTest, AChangeByHandPausesForTheHoldTime) {
    tick(playing());
    ASSERT_EQ(pilot_.last_set_mode, 4);
    const auto logged = pilot_.log;
    // A switch made outside the autopilot, which the next tick finds differs from last_set_mode.
    ASSERT_TRUE(apply_power_mode(2, journal_, false)); // the user, by hand
    auto events = tick(playing());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail,
              "Super speed was replaced by Balanced by hand, pausing for 30 minutes");
    // The hand-change event is returned but not added to the log.
    EXPECT_EQ(pilot_.log, logged);
    EXPECT_EQ(pilot_.status_text(), "paused - a change was made by hand, back in 30m");

    now_ += 29 * 60;
    EXPECT_TRUE(tick(playing()).empty());
    EXPECT_EQ(current_power_mode(), 2);
    // tick adds 5 s, so this tick lands exactly on hold_until and the game mode is taken again.
    now_ = pilot_.hold_until - 5;
    events = tick(playing());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(current_power_mode(), 4);
}

TEST_F(AutopilotTest, PausingBeforeASwitchByHandHoldsAndLogs) {
    pilot_.settings.enabled = false;
    // Works while the autopilot is off, and logs the pause.
    ASSERT_TRUE(pilot_.pause_for_manual_change());
    ASSERT_EQ(pilot_.log.size(), 1u);
    EXPECT_EQ(pilot_.log[0].detail, "set by hand, autopilot pausing for 30 minutes");
    pilot_.settings.enabled = true;
    // 61 s left reads as 2m, so part of a minute counts as a whole one.
    now_ = pilot_.hold_until - 61;
    EXPECT_EQ(pilot_.status_text(), "paused - a change was made by hand, back in 2m");
    ASSERT_TRUE(apply_power_mode(4, journal_, false));
    EXPECT_TRUE(tick(desktop()).empty());
    EXPECT_EQ(current_power_mode(), 4);
    ASSERT_TRUE(pilot_.set_enabled(false));
    ASSERT_TRUE(pilot_.set_enabled(true));
    EXPECT_EQ(tick(desktop()).size(), 1u); // the hold went with the switch
    EXPECT_EQ(current_power_mode(), 2);
}

TEST_F(AutopilotTest, AnAdministratorRefusalHoldsFiveMinutes) {
    set_elevated(false);
    auto events = tick(playing());
    ASSERT_EQ(events.size(), 1u);
    // The refusal names the mode it could not take and mentions administrator rights; the event
    // carries no mode.
    EXPECT_TRUE(events[0].detail.starts_with("could not take Super speed: ")) << events[0].detail;
    EXPECT_NE(events[0].detail.find("administrator"), std::string::npos);
    EXPECT_FALSE(events[0].mode);
    const auto until = pilot_.hold_until;
    EXPECT_EQ(until, now_ + 300);
    // Stops one tick short of until; every tick in between, each 5 s apart, finds the hold and
    // stays quiet.
    while (now_ + 5 < until) {
        EXPECT_TRUE(tick(playing()).empty());
    }
    set_elevated(true);
    EXPECT_EQ(tick(playing()).size(), 1u);
    EXPECT_EQ(current_power_mode(), 4);
}

TEST_F(AutopilotTest, OtherRefusalsAreTriedAgainAtTheNextTick) {
    // A refusal for any other reason sets no hold, so each tick retries and logs a new entry.
    pilot_.power.apply = [](PowerMode, Journal&, const JournalWriter&) -> Outcome<ModeReport> {
        return std::unexpected(std::string("the plan is locked"));
    };
    EXPECT_EQ(tick(playing()).size(), 1u);
    EXPECT_EQ(tick(playing()).size(), 1u);
    EXPECT_EQ(pilot_.log.size(), 2u);
}

TEST_F(AutopilotTest, ASwitchWhoseJournalCannotBeWrittenChangesNothingAndIsTriedAgain) {
    // A registry snapshot, to show the switch left the machine untouched when its journal could
    // not be written.
    const std::string before = standin::machine().registry_text();
    int writes = 0;
    const JournalWriter full_disk = [&](const Journal& journal) {
        ++writes;
        return testing::full_disk_writer()(journal);
    };
    const auto tick_full = [&](const SceneProbe& probe, std::uint64_t later = 5) {
        now_ += later;
        return pilot_.tick(probe, journal_, full_disk);
    };
    const auto events = tick_full(playing());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail, "could not take Super speed: " + testing::full_disk_message());
    EXPECT_FALSE(events[0].mode);
    EXPECT_EQ(standin::machine().registry_text(), before);
    EXPECT_TRUE(journal_.entries.empty());
    EXPECT_EQ(pilot_.last_set_mode, no_power_mode);

    // It holds off as after a refusal for want of rights: no write, no event.
    const int writes_after_the_first = writes;
    // Ten ticks are 50 s, inside the hold, and none of them write.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(tick_full(playing()).empty());
    EXPECT_EQ(writes, writes_after_the_first);
    EXPECT_EQ(pilot_.log.size(), 1u);
    // The status does not claim a change by hand.
    EXPECT_EQ(pilot_.status_text(), pilot_.settings.summary());

    // The end of the hold brings the next try.
    EXPECT_EQ(tick_full(playing(), Autopilot::admin_hold_secs).size(), 1u);
    EXPECT_GT(writes, writes_after_the_first);
    // So does the next change of scene, before the hold ends.
    pilot_.settings.game_grace = 0;
    const auto idle = tick_full(desktop(600));
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0].detail, "could not take Super save: " + testing::full_disk_message());
    EXPECT_EQ(pilot_.scene, Scene::Idle);

    // With the journal writable again, the next change of scene switches.
    EXPECT_EQ(tick(playing()).size(), 1u);
    EXPECT_EQ(current_power_mode(), 4);
}

TEST_F(AutopilotTest, AnAntiCheatInFrontFreezesTheScene) {
    tick(playing());
    // No game is named but the anti-cheat flag is set, so the scene is kept as it was.
    SceneProbe anticheat{std::nullopt, 0, true};
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(tick(anticheat).empty());
    }
    EXPECT_EQ(pilot_.scene, Scene::Game);
    // The grace clock ran meanwhile: the first tick without it leaves the game scene.
    EXPECT_EQ(tick(desktop()).size(), 1u);
    EXPECT_EQ(pilot_.scene, Scene::Desktop);
}

TEST_F(AutopilotTest, AnUntouchedSceneLeavesThePositionAndStillNoticesAHandChange) {
    tick(playing());
    // An id that names no mode leaves the desktop scene untouched, so last_set_mode stays 4.
    pilot_.settings.desktop_mode = "mode.unknown";
    pilot_.settings.game_grace = 0;
    EXPECT_TRUE(tick(desktop()).empty());
    EXPECT_EQ(pilot_.last_set_mode, 4);
    ASSERT_TRUE(apply_power_mode(0, journal_, false));
    // The hand switch to mode 0 is still noticed against last_set_mode and reported.
    EXPECT_EQ(tick(desktop()).size(), 1u);
    EXPECT_EQ(pilot_.settings.summary(),
              "idle 5m -> Super save; gaming -> Super speed; desktop -> untouched");
}

TEST_F(AutopilotTest, StoreClampsAndKeepsALongLogUntilTheNextEvent) {
    std::string log;
    for (int i = 0; i < 55; ++i) {
        // Fifty-five identical log entries, with no mode field, more than the 40 the store keeps.
        log += std::string(i ? "," : "") + R"({"at": 1, "scene": "Idle", "detail": "x"})";
    }
    testing::write_text(autopilot_path(), R"({"settings": {"enabled": true, "idle_after": 10,
        "game_grace": 1000, "hold_minutes": 0, "idle_mode": null}, "log": [)" +
                                              log + "]}");
    auto loaded = Autopilot::load();
    // Out-of-range values are clamped: idle_after 10 rises to 60, game_grace 1000 falls to 300,
    // and hold_minutes 0 rises to 1. A null or missing mode means none.
    EXPECT_EQ(loaded.settings.idle_after, 60u);
    EXPECT_EQ(loaded.settings.game_grace, 300u);
    EXPECT_EQ(loaded.settings.hold_minutes, 1u);
    EXPECT_FALSE(loaded.settings.idle_mode);
    EXPECT_FALSE(loaded.settings.game_mode);
    // Load keeps the long log; only the next event trims it to 40 and writes it back, saving each
    // missing mode as null.
    EXPECT_EQ(loaded.log.size(), 55u);
    EXPECT_FALSE(loaded.log[0].mode);
    ASSERT_TRUE(loaded.pause_for_manual_change());
    EXPECT_EQ(loaded.log.size(), 40u);
    EXPECT_EQ(Autopilot::load().log.size(), 40u);
    EXPECT_NE(testing::read_text(autopilot_path()).find("\"mode\": null"), std::string::npos);

    testing::write_text(autopilot_path(), R"({"settings": {"enabled": true, "idle_after": 10,
        "game_grace": 5}})");
    // This shorter settings object is not accepted: load falls back to the defaults and deletes
    // the file.
    loaded = Autopilot::load();
    EXPECT_EQ(loaded.settings, AutopilotSettings::defaults());
    EXPECT_FALSE(std::filesystem::exists(autopilot_path()));
}

TEST_F(AutopilotTest, AFailedSaveIsReturned) {
    // A file standing where the data folder should be makes every save fail.
    testing::write_text(data_folder(), "in the way");
    const auto saved = pilot_.set_enabled(true);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("could not save autopilot.json: ")) << saved.error();
    ASSERT_TRUE(apply_power_mode(4, journal_, false));
    // The save error from the tick's logging is kept until taken, and take_save_error returns it
    // only once.
    EXPECT_EQ(tick(desktop()).size(), 1u); // the tick logs and saves
    EXPECT_TRUE(pilot_.take_save_error());
    EXPECT_FALSE(pilot_.take_save_error());
}

} // namespace
} // namespace varnowlet
