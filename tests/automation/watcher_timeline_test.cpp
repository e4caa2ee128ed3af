// Whole timelines of the game watcher on the simulated machine: a real child process plays the
// game; registry, power plan and timer are the stand-in's.
#include <gtest/gtest.h>

#include "automation/autopilot.h"
#include "automation/watcher.h"
#include "games/graphics_flags.h"
#include "games/profiles.h"
#include "platform/standin.h"
#include "platform/standin_disk.h"
#include "platform/timer_service.h"
#include "support/child.h"
#include "support/journal_writers.h"
#include "support/seeded_machine.h"
#include "support/support.h"
#include "tweaks/engine.h"
#include "tweaks/power_modes.h"

namespace varnowlet {
namespace {

using testing::ChildProcess;

// Dereferences tweak_by_id without a check, so the "power.scheme-high" tweak must exist. Applied
// means the high performance plan is the active one.
bool high_plan_active() {
    return check_tweak(*tweak_by_id("power.scheme-high")).state == TweakState::Applied;
}

// The timer resolution is in 100 ns units, so 5000 is 0.5 ms and 156250 is 15.625 ms.
std::uint32_t timer_100ns() {
    return standin::machine().with_system([](auto& s) { return s.timer_100ns; });
}

class WatcherTimeline : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        standin::machine().with_system([](auto& s) { s.elevated = true; });
        testing::seed_machine();
        // A copy of its own, so sleepers of other tests running at the same time never match.
        exe_ = temp_.path() / "game-sleeper";
        std::filesystem::copy_file(testing::sleeper_path(), exe_);
        game_.id = "test:sleeper";
        game_.name = "Sleeper";
        game_.launcher = "Installed";
        game_.install_dir = temp_.path().string();
        game_.exe = exe_.string();
        // enabled is set directly on the loaded watcher, and the clock reads now_, so each test
        // decides what time every tick sees.
        watcher_ = Watcher::load(MachineFacts{}, {game_});
        watcher_.enabled = true;
        watcher_.clock = [this] { return now_; };
    }

    std::vector<WatchEvent> tick() {
        // Every call moves the clock forward 2 before the tick, so consecutive ticks never see the
        // same time. The empty writer argument is the default.
        now_ += 2;
        return watcher_.tick(journal_, {});
    }

    std::uint32_t child_class(const ChildProcess& child) const {
        const auto process =
            platform::open_process(child.pid(), process_access::query_limited_information);
        // Returns 0 when the child cannot be opened or queried, so a failed read fails the
        // comparison instead of throwing.
        return process ? platform::get_priority_class(*process).value_or(0) : 0;
    }

    std::filesystem::path exe_;
    GameEntry game_;
    Watcher watcher_;
    Journal journal_;
    // now_ starts at 50000 and only ever grows.
    std::uint64_t now_ = 50000;
};

TEST_F(WatcherTimeline, AGameIsBoostedWithItsProfileAndEverythingIsGivenBackAfterItExits) {
    const auto registry_before = standin::machine().registry_text();
    ASSERT_FALSE(high_plan_active());
    // With the game not yet running, a tick reports nothing.
    EXPECT_TRUE(tick().empty());

    auto child = ChildProcess::start(exe_);
    ASSERT_TRUE(child);
    auto events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Boosted);
    EXPECT_EQ(events[0].detail, "pid " + std::to_string(child->pid()) +
                                    ": priority Above normal, fullscreen optimizations off, "
                                    "0.50 ms timer, high performance plan on");
    // The default profile gives above normal priority on all cores, fullscreen optimizations off,
    // a 5000-unit (0.50 ms) timer and the high plan.
    EXPECT_EQ(events[0].summary, "prio above, all cores, fso off, timer, power high");
    EXPECT_EQ(child_class(*child), priority_class::above_normal);
    EXPECT_TRUE(high_plan_active());
    EXPECT_EQ(timer_100ns(), 5000u);
    // Two entries: the per-executable flag and then the plan switch, which is tagged with "watch:"
    // plus the game id.
    ASSERT_EQ(journal_.entries.size(), 2u);
    EXPECT_EQ(journal_.entries[1].origin, "watch:test:sleeper");
    ASSERT_EQ(watcher_.active_boosts().size(), 1u);
    EXPECT_EQ(watcher_.active_boosts()[0].pid, child->pid());
    EXPECT_EQ(watcher_.status_line(), "1 games watched, 1 running boosted");

    EXPECT_TRUE(tick().empty()); // still running: not boosted twice

    child->stop();
    events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Released);
    EXPECT_EQ(events[0].detail, "timer released, power plan restored");
    EXPECT_FALSE(high_plan_active());
    // After release the resolution is back at 156250, with no holders left.
    EXPECT_EQ(timer_100ns(), 156250u);
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
    EXPECT_TRUE(watcher_.active.empty());

    // The per-executable flag stays, journalled; undoing it leaves the machine as it was.
    ASSERT_EQ(journal_.entries.size(), 1u);
    // Only the fso entry survives, so its id is the one to revert.
    EXPECT_TRUE(journal_.entries[0].id.starts_with("fso:"));
    ASSERT_TRUE(revert_tweak(journal_.entries[0].id, journal_, false));
    EXPECT_TRUE(journal_.entries.empty());
    EXPECT_EQ(standin::machine().registry_text(), registry_before);
    // The watcher's event log holds exactly the boost and the release; the idle tick and the
    // steady-state tick added nothing.
    EXPECT_EQ(watcher_.events.size(), 2u);
}

TEST_F(WatcherTimeline, WithTheAutopilotOnThePlanIsLeftToIt) {
    // With this set, the watcher neither switches the plan at boost nor restores it at release.
    // The journal keeps only the fso flag.
    watcher_.power_plan_by_autopilot = true;
    auto child = ChildProcess::start(exe_);
    ASSERT_TRUE(child);
    auto events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail.find("plan"), std::string::npos) << events[0].detail;
    EXPECT_FALSE(high_plan_active());
    child->stop();
    events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail, "timer released");
    ASSERT_EQ(journal_.entries.size(), 1u); // the fso flag only
}

TEST_F(WatcherTimeline, AnUndoByHandMidGameIsNotUndoneAgainAndTheUsersLaterChangeStays) {
    auto child = ChildProcess::start(exe_);
    ASSERT_TRUE(child);
    tick();
    ASSERT_TRUE(high_plan_active());
    // The user undoes the watcher's plan switch, then switches to the high plan themselves.
    ASSERT_TRUE(revert_tweak("power.scheme-high", journal_, false));
    EXPECT_FALSE(high_plan_active());
    ASSERT_TRUE(apply_tweak(*tweak_by_id("power.scheme-high"), journal_, "gui", false));
    const auto journal_before = journal_;

    child->stop();
    const auto events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail,
              "timer released, power plan left as it was: its change was already undone");
    EXPECT_TRUE(high_plan_active());
    EXPECT_EQ(journal_, journal_before);
}

TEST_F(WatcherTimeline, ALaterPositionSetOverThePlanIsLeftAlone) {
    auto child = ChildProcess::start(exe_);
    ASSERT_TRUE(child);
    tick();
    // A power mode set by hand over the watcher's plan counts as a later change. At release the
    // mode stays at 0 and the journal is left exactly as it was.
    ASSERT_TRUE(apply_power_mode(0, journal_, false)); // by hand, over the watcher's plan
    const auto journal_before = journal_;
    child->stop();
    const auto events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].detail.starts_with("timer released, power plan left as it was: "))
        << events[0].detail;
    EXPECT_EQ(current_power_mode(), 0);
    EXPECT_EQ(journal_, journal_before);
}

TEST_F(WatcherTimeline, APidReusedByAnotherProcessEndsTheBoost) {
    // A scripted system: the game's pid later belongs to something else.
    constexpr std::uint32_t pid = 4000001;
    // The lambdas capture processes and started by reference, so editing those locals changes what
    // the next tick sees. No real process has pid 4000001, so the priority cannot be set, yet the
    // boost still counts because the registry flag and the plan did change.
    std::vector<ProcessInfo> processes{ProcessInfo{"game-sleeper", game_.exe, pid, 1}};
    std::optional<std::uint64_t> started = 111;
    watcher_.system.list_processes = [&] { return processes; };
    watcher_.system.started_at = [&](std::uint32_t) { return started; };

    auto events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Boosted);
    EXPECT_TRUE(events[0].detail.starts_with("pid 4000001: could not open the process to set "
                                             "priority, fullscreen optimizations off"))
        << events[0].detail;
    ASSERT_TRUE(high_plan_active());

    // The same name but a later start: another instance took the pid.
    started = 222;
    events = tick();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Released);
    EXPECT_EQ(events[0].detail, "timer released, power plan restored");
    EXPECT_EQ(events[1].kind, WatchEventKind::Boosted); // the new process is the game again
    watcher_.set_enabled(false, journal_);

    // Another program with the pid.
    ASSERT_TRUE(watcher_.set_enabled(true, journal_).empty());
    tick();
    processes[0].name = "notepad.exe";
    processes[0].path = "C:\\Windows\\notepad.exe";
    events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Released);
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
}

TEST_F(WatcherTimeline, ABoostWhoseEveryStepFailedIsAWarning) {
    Profile profile = default_profile(game_.id);
    profile.precision_timer = false;
    profile.switch_power_plan = false;
    ASSERT_FALSE(save_profile(profile));
    // Registry writes to compat_layers_key under HKCU now fail. With the timer and plan already
    // turned off in the profile and the priority unsettable, every step fails, so the event is
    // NothingApplied.
    standin::machine().fail_registry(Hive::Hkcu, compat_layers_key, standin::RegAccess::write);
    std::vector<ProcessInfo> processes{ProcessInfo{"game-sleeper", game_.exe, 4000002, 1}};
    watcher_.system.list_processes = [&] { return processes; };

    const auto events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::NothingApplied);
    EXPECT_TRUE(events[0].detail.starts_with("pid 4000002: could not open the process to set "
                                             "priority, fullscreen optimizations unchanged: "))
        << events[0].detail;
}

TEST_F(WatcherTimeline, ABoostWhoseJournalCannotBeWrittenChangesNothingAndSaysWhy) {
    Profile profile = default_profile(game_.id);
    profile.precision_timer = false;
    profile.gpu_preference = true;
    ASSERT_FALSE(save_profile(profile));
    const std::string before = standin::machine().registry_text();
    std::vector<ProcessInfo> processes{ProcessInfo{"game-sleeper", game_.exe, 4000002, 1}};
    watcher_.system.list_processes = [&] { return processes; };

    // tick() is bypassed to pass the full-disk writer, so the clock is advanced by hand. Every
    // journalled step is skipped with that writer's message, and neither the registry nor the
    // journal changes.
    now_ += 2;
    const auto events = watcher_.tick(journal_, testing::full_disk_writer());
    ASSERT_EQ(events.size(), 1u);
    const std::string why = testing::full_disk_message();
    EXPECT_EQ(events[0].detail, "pid 4000002: could not open the process to set priority, "
                                "fullscreen optimizations unchanged: " +
                                    why + ", graphics preference unchanged: " + why +
                                    ", power plan unchanged: " + why);
    EXPECT_EQ(events[0].kind, WatchEventKind::NothingApplied);
    EXPECT_EQ(standin::machine().registry_text(), before);
    EXPECT_TRUE(journal_.entries.empty());
}

TEST_F(WatcherTimeline, TheWatchersReleaseLeavesAnotherTimerHolder) {
    // The holder count includes this hold, so the watcher's hold makes 2. Releasing the watcher's
    // hold leaves 1, and the 0.5 ms resolution lasts until the last holder lets go.
    auto shell_hold = platform::hold_precise_timer();
    ASSERT_TRUE(shell_hold);
    auto child = ChildProcess::start(exe_);
    ASSERT_TRUE(child);
    tick();
    EXPECT_EQ(platform::precise_timer_holders(), 2u);
    child->stop();
    ASSERT_EQ(tick().size(), 1u);
    EXPECT_EQ(platform::precise_timer_holders(), 1u);
    EXPECT_EQ(timer_100ns(), 5000u); // still held for the shell
    shell_hold->release();
    EXPECT_EQ(timer_100ns(), 156250u);
}

TEST_F(WatcherTimeline, SwitchingOffReleasesEveryBoostAndTheSwitchIsStored) {
    auto child = ChildProcess::start(exe_);
    ASSERT_TRUE(child);
    tick();
    ASSERT_TRUE(watcher_.save());
    // set_enabled(false) releases each active boost, and its event lands at the front of the log,
    // newest first.
    const auto released = watcher_.set_enabled(false, journal_);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].detail, "timer released, power plan restored");
    EXPECT_EQ(watcher_.events.front(), released[0]);
    EXPECT_TRUE(tick().empty());
    EXPECT_EQ(watcher_.status_line(), "1 games watched, auto-boost off");
    // save() ran before the switch, so the stored file still says enabled.
    EXPECT_TRUE(Watcher::load(MachineFacts{}, {}).enabled); // the file still says on
    // A file holding only an "on" key is not accepted: load gives a disabled watcher and the file
    // no longer exists at watch_path.
    testing::write_text(watch_path(), R"({"on": true})");
    EXPECT_FALSE(Watcher::load(MachineFacts{}, {}).enabled);
    EXPECT_FALSE(std::filesystem::exists(watch_path()));
}

TEST_F(WatcherTimeline, PathsMatchWhateverTheirSlashesQuotesAndCase) {
    GameEntry stored = game_;
    stored.id = "test:paths";
    stored.install_dir = "C:/Games/Foo";
    // The stored exe has spaces, quotes, forward slashes and upper case. Only pid 4000012 matches:
    // it sits below the install folder. "Foobar" shows the folder test stops at a separator, and a
    // path on another drive does not count.
    stored.exe = " \"C:/Games/Foo/FOO.EXE\" ";
    watcher_.set_games({stored});
    std::vector<ProcessInfo> processes{
        ProcessInfo{"foo.exe", "C:\\Games\\Foobar\\foo.exe", 4000010, 1},   // a sibling folder
        ProcessInfo{"foo.exe", "D:\\Other\\foo.exe", 4000011, 1},           // outside
        ProcessInfo{"foo.exe", "c:\\games\\foo\\bin\\Foo.exe", 4000012, 1}, // below it
    };
    watcher_.system.list_processes = [&] { return processes; };
    auto events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].detail.starts_with("pid 4000012:")) << events[0].detail;
    watcher_.set_enabled(false, journal_);
    // enabled is set directly, so no tick ran between switching off and this point.
    watcher_.enabled = true;

    // Unknown path: the file name alone decides; the program's own process never counts.
    processes = {ProcessInfo{"FOO.exe", std::nullopt, watcher_.system.own_pid(), 1},
                 ProcessInfo{"FOO.exe", std::nullopt, 4000013, 1}};
    events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].detail.starts_with("pid 4000013:")) << events[0].detail;
}

TEST_F(WatcherTimeline, ALibraryGameNamedByItsDrivePathIsRecognisedInTheProcessTable) {
    // Launcher data holds drive paths; the running child has the system's own path.
    standin::set_drives({{'C', "/", false}, {'D', temp_.path(), false}});
    struct DrivesBack {
        ~DrivesBack() { standin::reset_disk(); }
    } drives_back;
    GameEntry stored = game_;
    stored.install_dir = "D:\\";
    stored.exe = "D:\\game-sleeper";
    GameEntry elsewhere = game_;
    elsewhere.id = "test:elsewhere";
    elsewhere.name = "Elsewhere";
    elsewhere.install_dir = "C:\\Games\\Sleeper";
    elsewhere.exe = "C:\\Games\\Sleeper\\game-sleeper";
    watcher_.set_games({elsewhere, stored});
    auto child = ChildProcess::start(exe_);
    ASSERT_TRUE(child);
    const auto events = tick();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Boosted);
    EXPECT_EQ(events[0].game, "Sleeper");
    EXPECT_TRUE(events[0].detail.starts_with("pid " + std::to_string(child->pid()) + ":"))
        << events[0].detail;
    watcher_.set_enabled(false, journal_);
}

TEST_F(WatcherTimeline, TheEventLogKeepsForty) {
    // 41 pushes against a 40-entry log, newest first: "40" is at the front, "1" at the back, and
    // "0" has been dropped.
    for (int i = 0; i < 41; ++i) {
        watcher_.push_event(
            WatchEvent{"g", std::to_string(i), std::nullopt, 0, WatchEventKind::Released});
    }
    ASSERT_EQ(watcher_.events.size(), 40u);
    EXPECT_EQ(watcher_.events.front().detail, "40");
    EXPECT_EQ(watcher_.events.back().detail, "1");
}

} // namespace
} // namespace varnowlet
