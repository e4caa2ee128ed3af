// The App's frame loop on an injected clock.
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "games/profiles.h"
#include "gui/shell/headless_app.h"
#include "support/child.h"
#include "support/support.h"

namespace varnowlet::gui {
namespace {

using FrameLoopTest = HeadlessAppTest;

TEST_F(FrameLoopTest, NoticesAgeOutAfterSevenSecondsButStayInTheLog) {
    frame(16ms);
    app_->notify_str("first", NoticeLevel::Success);
    frame(6999ms);
    EXPECT_EQ(app_->notices.size(), 1u);
    frame(1ms);
    EXPECT_TRUE(app_->notices.empty());
    EXPECT_EQ(app_->notice_log.size(), 1u);
}

TEST_F(FrameLoopTest, RepaintRequestsFollowTheState) {
    app_->ambient_motion = false;
    app_->live_at = now_ + std::chrono::hours(1); // no new live sample during the test
    for (int i = 0; i < 600; ++i)
        frame(16ms); // let the gauges settle
    frame(16ms);
    EXPECT_EQ(app_->repaint_after(), 300ms);
    app_->ambient_motion = true;
    frame(16ms, {}, false, true);
    EXPECT_EQ(app_->repaint_after(), 110ms);
    const float phase = app_->ambient_phase;
    frame(100ms, {}, false, false);
    EXPECT_EQ(app_->repaint_after(), 1000ms); // in the background: once a second
    EXPECT_EQ(app_->ambient_phase, phase);    // unfocused: the band stands still
    app_->gauge_display = {0, 0, 0};
    app_->live.cpu_busy = 0.9f;
    frame(16ms);
    EXPECT_EQ(app_->repaint_after(), 16ms); // the Dashboard's gauges move
    app_->screen = Screen::System;
    app_->gauge_display = {0, 0, 0};
    frame(16ms);
    EXPECT_EQ(app_->repaint_after(), 110ms); // no gauges on this screen: the ambient pace
}

// Unseen (minimised, hidden), the frame wakes for the App's work, not for the picture.
TEST_F(FrameLoopTest, AHiddenFrameWakesAtTheNextTickNotAtThePictureSPace) {
    app_->ambient_motion = true;
    app_->gauge_display = {0, 0, 0};
    app_->live.cpu_busy = 0.9f;
    frame(16ms);
    ASSERT_EQ(app_->repaint_after(), 16ms); // shown: the gauges ease
    const auto hidden = [&](std::chrono::milliseconds later) {
        now_ += later;
        ImGui::NewFrame();
        FrameInput input{false, -1, {}};
        input.shown = false;
        app_->update(input);
        ImGui::Render();
        return app_->repaint_after();
    };
    // Built one frame (16 ms) after construction: the 2 s steps are 1984 ms away.
    EXPECT_EQ(hidden(0ms), 1984ms);
    EXPECT_EQ(hidden(1984ms), 1000ms); // next: the rules re-read at 3 s
}

// The frame only asks for the watcher's process list; its step runs when the list arrives.
TEST_F(FrameLoopTest, TheWatcherActsOnAProcessListTakenOffTheFrame) {
    testing::TempFolder temp;
    const auto exe = temp.path() / ("list-sleeper" + testing::sleeper_path().extension().string());
    std::filesystem::copy_file(testing::sleeper_path(), exe);
    GameEntry game;
    game.id = "test:listed";
    game.name = "Listed";
    game.install_dir = temp.path().string();
    game.exe = exe.string();
    Profile profile = default_profile(game.id);
    profile.disable_fullscreen_optimizations = false;
    profile.switch_power_plan = false;
    ASSERT_FALSE(save_profile(profile));
    app_->watcher.set_games({game});
    app_->watcher.enabled = true;
    auto lister = std::make_shared<std::atomic<std::thread::id>>();
    app_->watcher.system.list_processes = [lister, list = app_->watcher.system.list_processes] {
        lister->store(std::this_thread::get_id());
        return list();
    };
    auto child = testing::ChildProcess::start(exe);
    ASSERT_TRUE(child);

    frame(2000ms);
    ASSERT_TRUE(app_->watch_list_rx.has_value());
    EXPECT_TRUE(app_->watcher.active.empty()); // this frame did not wait for the list
    EXPECT_LE(app_->repaint_after(), App::watch_list_wait);
    for (int i = 0; i < 5000 && app_->watch_list_rx; ++i) {
        std::this_thread::sleep_for(1ms);
        frame(0ms);
    }
    EXPECT_NE(lister->load(), std::this_thread::get_id());
    ASSERT_TRUE(app_->watcher.active.contains(game.id));
    EXPECT_EQ(app_->watcher.active.at(game.id).pid, child->pid());
    ASSERT_TRUE(app_->recorder && app_->recorder->recording());
    EXPECT_EQ(app_->recorder_at, now_); // its first sample was taken in that frame
    child->stop();
}

TEST_F(FrameLoopTest, KeysReachScreensAndOverlays) {
    frame(16ms, {'9'}, true);
    EXPECT_EQ(app_->screen, Screen::Journal);
    frame(16ms, {'0'}, true);
    EXPECT_EQ(app_->screen, Screen::System);
    frame(16ms, {'K'}, true);
    EXPECT_TRUE(app_->palette_open);
    frame(16ms, {300});
    EXPECT_FALSE(app_->keymap_open); // F1 does nothing while the palette is open
    frame(16ms, {256});
    EXPECT_FALSE(app_->palette_open);
    frame(16ms, {300});
    EXPECT_TRUE(app_->keymap_open);
    frame(16ms, {256});
    EXPECT_FALSE(app_->keymap_open);
}

TEST_F(FrameLoopTest, PaletteRunsTheHighlightedEntry) {
    frame(16ms, {'K'}, true);
    for (int i = 0; i < 3; ++i)
        frame(16ms, {258});
    EXPECT_EQ(app_->palette_index, 3u);
    ImGui::GetIO().AddInputCharactersUTF8("ses");
    frame(16ms); // Processes and Sessions match: the selection is clamped to the last
    EXPECT_EQ(app_->palette_query, "ses");
    EXPECT_EQ(app_->palette_index, 1u);
    frame(16ms, {259});
    EXPECT_FALSE(app_->palette_open);
    EXPECT_EQ(app_->screen, Screen::Sessions);
}

TEST_F(FrameLoopTest, ALongPaletteQueryIsKeptWhole) {
    frame(16ms, {'K'}, true);
    ASSERT_TRUE(app_->palette_open);
    frame(16ms); // the field takes the keyboard focus
    std::string typed;
    for (int i = 0; i < 100; ++i)
        typed += "\u00e9\u20ac"; // two and three bytes: 500 bytes in all
    ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
    frame(16ms);
    EXPECT_EQ(app_->palette_query, typed);
}

TEST_F(FrameLoopTest, AmbientSettingFile) {
    const auto file = data_folder() / "ui-ambient.json";
    EXPECT_TRUE(load_ambient_setting());
    ASSERT_TRUE(save_ambient_setting(false));
    EXPECT_EQ(testing::read_text(file), "false");
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "ui-ambient.tmp"));
    EXPECT_FALSE(load_ambient_setting());
    testing::write_text(file, " false\n");
    EXPECT_FALSE(load_ambient_setting());
    testing::write_text(file, "False");
    EXPECT_TRUE(load_ambient_setting());
    EXPECT_FALSE(std::filesystem::exists(file)); // moved aside
}

} // namespace
} // namespace varnowlet::gui
