// The game watcher on a real child process, on every platform: priority read back through the
// process wrappers, the timer given back through the shared service.
#include <gtest/gtest.h>

#include "automation/watcher.h"
#include "games/profiles.h"
#include "platform/timer_service.h"
#include "support/child.h"
#include "support/support.h"

namespace varnowlet {
namespace {

TEST(WatcherOnAChild, BoostsTheRunningGameAndReleasesItWhenItExits) {
    testing::reset_machine();
    testing::TempFolder temp;
    testing::set_env("APPDATA", temp.path().string());
    const auto exe = temp.path() / ("boost-sleeper" + testing::sleeper_path().extension().string());
    std::filesystem::copy_file(testing::sleeper_path(), exe);

    GameEntry game;
    game.id = "test:boost";
    game.name = "Boost";
    game.install_dir = temp.path().string();
    game.exe = exe.string();
    Profile profile = default_profile(game.id);
    profile.priority = Priority::High;
    profile.disable_fullscreen_optimizations = false;
    profile.switch_power_plan = false;
    ASSERT_FALSE(save_profile(profile));

    Watcher watcher = Watcher::load(MachineFacts{}, {game});
    watcher.enabled = true;
    Journal journal;
    auto child = testing::ChildProcess::start(exe);
    ASSERT_TRUE(child);
    auto events = watcher.tick(journal, {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Boosted);
    EXPECT_TRUE(
        events[0].detail.starts_with("pid " + std::to_string(child->pid()) + ": priority High"))
        << events[0].detail;
    {
        const auto process =
            platform::open_process(child->pid(), process_access::query_limited_information);
        ASSERT_TRUE(process);
        EXPECT_EQ(platform::get_priority_class(*process), priority_class::high);
    }
    const bool timer_held = watcher.active.at(game.id).timer == TimerRequest::Held;
    EXPECT_EQ(platform::precise_timer_holders(), timer_held ? 1u : 0u);
    EXPECT_TRUE(journal.entries.empty());

    child->stop();
    events = watcher.tick(journal, {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Released);
    EXPECT_EQ(events[0].detail,
              timer_held ? "timer released" : "exited, nothing temporary to undo");
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
    testing::unset_env("APPDATA");
}

TEST(WatcherOnAChild, AGameListedBeforeItsNameIsFilledInStaysBoosted) {
    testing::reset_machine();
    testing::TempFolder temp;
    testing::set_env("APPDATA", temp.path().string());
    const auto exe = temp.path() / ("named-sleeper" + testing::sleeper_path().extension().string());
    std::filesystem::copy_file(testing::sleeper_path(), exe);
    GameEntry game;
    game.id = "test:named";
    game.name = "Named";
    game.install_dir = temp.path().string();
    game.exe = exe.string();
    Profile profile = default_profile(game.id);
    profile.disable_fullscreen_optimizations = false;
    profile.switch_power_plan = false;
    ASSERT_FALSE(save_profile(profile));
    Watcher watcher = Watcher::load(MachineFacts{}, {game});
    watcher.enabled = true;
    Journal journal;
    auto child = testing::ChildProcess::start(exe);
    ASSERT_TRUE(child);
    // Wine lists a process that is still starting with its path but an empty name.
    ProcessInfo listed{"", exe.string(), child->pid(), 0};
    watcher.system.list_processes = [&] { return std::vector<ProcessInfo>{listed}; };

    auto events = watcher.tick(journal, {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Boosted);

    listed.name = exe.filename().string();
    EXPECT_TRUE(
        watcher.tick(journal, {}).empty()); // the same process: not released, not boosted again
    EXPECT_EQ(watcher.active_boosts().size(), 1u);

    // Another program that takes the pid ends the boost.
    listed = ProcessInfo{"notepad.exe", "C:\\Windows\\notepad.exe", child->pid(), 0};
    events = watcher.tick(journal, {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Released);
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
    child->stop();
    testing::unset_env("APPDATA");
}

TEST(WatcherOnAChild, APidThatNoLongerNamesTheListedProcessIsNotBoosted) {
    testing::reset_machine();
    testing::TempFolder temp;
    testing::set_env("APPDATA", temp.path().string());
    const auto exe =
        temp.path() / ("reused-sleeper" + testing::sleeper_path().extension().string());
    std::filesystem::copy_file(testing::sleeper_path(), exe);
    GameEntry game;
    game.id = "test:reused";
    game.name = "Reused";
    game.install_dir = temp.path().string();
    game.exe = exe.string();
    Profile profile = default_profile(game.id);
    profile.priority = Priority::High;
    profile.precision_timer = true;
    profile.disable_fullscreen_optimizations = false;
    profile.switch_power_plan = false;
    ASSERT_FALSE(save_profile(profile));
    Watcher watcher = Watcher::load(MachineFacts{}, {game});
    watcher.enabled = true;
    Journal journal;
    auto child = testing::ChildProcess::start(exe);
    ASSERT_TRUE(child);
    std::optional<ProcessInfo> real;
    for (const auto& process : platform::list_processes()) {
        if (process.pid == child->pid()) real = process;
    }
    ASSERT_TRUE(real);
    ASSERT_NE(real->creation_time, 0u) << "the list gives each process its start time";
    const auto priority = [&] {
        const auto process =
            platform::open_process(child->pid(), process_access::query_limited_information);
        return process ? platform::get_priority_class(*process) : std::nullopt;
    };

    // A list taken before the pid changed hands: the game it names has gone, and the process
    // that has its pid now started later.
    ProcessInfo listed = *real;
    listed.creation_time = real->creation_time - 1;
    watcher.system.list_processes = [&] { return std::vector<ProcessInfo>{listed}; };
    EXPECT_TRUE(watcher.tick(journal, {}).empty());
    EXPECT_TRUE(watcher.active.empty());
    EXPECT_EQ(priority(), priority_class::normal);
    EXPECT_EQ(platform::precise_timer_holders(), 0u);

    listed = *real;
    const auto events = watcher.tick(journal, {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Boosted);
    EXPECT_EQ(priority(), priority_class::high);
    watcher.set_enabled(false, journal);
    child->stop();
    testing::unset_env("APPDATA");
}

} // namespace
} // namespace varnowlet
