// The game watcher on a real child process, on every platform: priority read back through the
// process wrappers, the timer given back through the shared service.
#include <gtest/gtest.h>

#include <functional>

#include "automation/watcher.h"
#include "games/profiles.h"
#include "platform/timer_service.h"
#include "support/child.h"
#include "support/support.h"

namespace varnowlet {
namespace {

// A copy of the sleeper program stands for a library game whose profile changes only the
// process (no flags, no plan switch).
class WatcherOnAChild : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::reset_machine();
        testing::set_env("APPDATA", temp_.path().string());
    }
    void TearDown() override { testing::unset_env("APPDATA"); }

    Watcher watcher_for(
        const std::string& id, const std::string& name,
        const std::function<void(Profile&)>& adjust = [](Profile&) {}) {
        exe_ = temp_.path() / (id + "-sleeper" + testing::sleeper_path().extension().string());
        std::filesystem::copy_file(testing::sleeper_path(), exe_);
        game_.id = "test:" + id;
        game_.name = name;
        game_.install_dir = temp_.path().string();
        game_.exe = exe_.string();
        Profile profile = default_profile(game_.id);
        profile.disable_fullscreen_optimizations = false;
        profile.switch_power_plan = false;
        adjust(profile);
        EXPECT_FALSE(save_profile(profile));
        Watcher watcher = Watcher::load(MachineFacts{}, {game_});
        watcher.enabled = true;
        return watcher;
    }

    testing::TempFolder temp_;
    std::filesystem::path exe_;
    GameEntry game_;
};

TEST_F(WatcherOnAChild, BoostsTheRunningGameAndReleasesItWhenItExits) {
    Watcher watcher =
        watcher_for("boost", "Boost", [](Profile& profile) { profile.priority = Priority::High; });
    Journal journal;
    auto child = testing::ChildProcess::start(exe_);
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
    const bool timer_held = watcher.active.at(game_.id).timer == TimerRequest::Held;
    EXPECT_EQ(platform::precise_timer_holders(), timer_held ? 1u : 0u);
    EXPECT_TRUE(journal.entries.empty());

    child->stop();
    events = watcher.tick(journal, {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Released);
    EXPECT_EQ(events[0].detail,
              timer_held ? "timer released" : "exited, nothing temporary to undo");
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
}

TEST_F(WatcherOnAChild, AGameListedBeforeItsNameIsFilledInStaysBoosted) {
    Watcher watcher = watcher_for("named", "Named");
    Journal journal;
    auto child = testing::ChildProcess::start(exe_);
    ASSERT_TRUE(child);
    // Wine lists a process that is still starting with its path but an empty name.
    ProcessInfo listed{"", exe_.string(), child->pid(), 0};
    watcher.system.list_processes = [&] { return std::vector<ProcessInfo>{listed}; };

    auto events = watcher.tick(journal, {});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, WatchEventKind::Boosted);

    listed.name = exe_.filename().string();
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
}

TEST_F(WatcherOnAChild, APidThatNoLongerNamesTheListedProcessIsNotBoosted) {
    Watcher watcher = watcher_for("reused", "Reused", [](Profile& profile) {
        profile.priority = Priority::High;
        profile.precision_timer = true;
    });
    Journal journal;
    auto child = testing::ChildProcess::start(exe_);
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
}

} // namespace
} // namespace varnowlet
