// The App's own writers (the game watcher's tick, the autopilot block, the boosted launch) when
// journal.json cannot be written: the machine stays as it was and the user reads why.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "games/profiles.h"
#include "gui/shell/headless_app.h"
#include "platform/standin.h"
#include "support/seeded_machine.h"

namespace varnowlet::gui {
namespace {

namespace fs = std::filesystem;

class WriteAheadTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        standin::machine().with_system([](standin::SystemState& s) { s.elevated = true; });
        testing::seed_machine();
        const fs::path exe = temp_.path() / "game" / "game.exe";
        fs::create_directories(exe.parent_path());
        fs::copy_file("/bin/true", exe);
        game_.id = "test:game";
        game_.name = "Journal Game";
        game_.launcher = "Installed";
        game_.install_dir = path_to_utf8(exe.parent_path());
        game_.exe = path_to_utf8(exe);
        // Everything that goes through the journal; nothing that outlives the test.
        profile_ = default_profile(game_.id);
        profile_.priority = Priority::Default;
        profile_.precision_timer = false;
        profile_.gpu_preference = true;
        ASSERT_FALSE(save_profile(profile_));
        // A folder where the journal's temporary file goes makes every write fail.
        fs::create_directories(data_folder() / "journal.tmp" / "x");
        before_ = standin::machine().registry_text();
    }

    // The machine and journal.json as they were, and nothing in the journal in memory.
    void expect_nothing_changed() const {
        EXPECT_EQ(standin::machine().registry_text(), before_);
        EXPECT_TRUE(app_->journal.entries.empty());
        EXPECT_FALSE(fs::exists(journal_path()));
    }

    bool noticed(std::string_view text, NoticeLevel level) const {
        return std::any_of(app_->notice_log.begin(), app_->notice_log.end(), [&](const Notice& n) {
            return n.level == level && n.text.find(text) != std::string::npos;
        });
    }

    // The store's own message for the refused write.
    std::string why() const {
        const auto notice =
            std::find_if(app_->notice_log.begin(), app_->notice_log.end(), [](const Notice& n) {
                return n.text.starts_with("Could not write the journal: ");
            });
        return notice == app_->notice_log.end()
                   ? std::string("(no failure notice)")
                   : "could not write the journal: " +
                         notice->text.substr(
                             std::string_view("Could not write the journal: ").size());
    }

    GameEntry game_;
    Profile profile_;
    std::string before_;
};

TEST_F(WriteAheadTest, TheWatchersBoostChangesNothingAndSaysWhy) {
    app_->games = {game_};
    app_->watcher.set_games(app_->games);
    app_->watcher.enabled = true;
    app_->watcher.system.list_processes = [exe = *game_.exe] {
        return std::vector<ProcessInfo>{ProcessInfo{"game.exe", exe, 4000002, 1}};
    };
    // The process list is taken on the sampling thread and handled in a later frame.
    for (int i = 0; i < 2000 && app_->watcher.active.empty(); ++i) {
        frame(i == 0 ? 3s : 16ms);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(app_->watcher.active.size(), 1u);
    expect_nothing_changed();
    const std::string reason = why();
    EXPECT_TRUE(noticed("fullscreen optimizations unchanged: " + reason, NoticeLevel::Warning));
    EXPECT_TRUE(noticed("graphics preference unchanged: " + reason, NoticeLevel::Warning));
    EXPECT_TRUE(noticed("power plan unchanged: " + reason, NoticeLevel::Warning));
    EXPECT_TRUE(app_->journal_unsaved);
}

TEST_F(WriteAheadTest, TheAutopilotsSwitchChangesNothingAndSaysWhy) {
    app_->autopilot.clock = [this] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count());
    };
    app_->run_action(Action::ToggleAutopilot{});
    app_->autopilot.settings.desktop_mode = "mode.super";
    const auto count = [this](std::string_view prefix) {
        return std::count_if(app_->notice_log.begin(), app_->notice_log.end(),
                             [&](const Notice& n) { return n.text.starts_with(prefix); });
    };
    const std::string told = "Autopilot: could not take Super speed: could not write the journal: ";
    frame(16ms);
    ASSERT_EQ(app_->autopilot.ticks, 1u);
    expect_nothing_changed();
    // One notice, which says why: no second write and no second notice for the same failure.
    EXPECT_EQ(count(told), 1);
    EXPECT_EQ(count("Could not write the journal: "), 0);
    EXPECT_TRUE(app_->journal_unsaved);

    // Held off for five minutes, not tried again at every block.
    for (int i = 0; i < 50; ++i)
        frame(5s);
    EXPECT_GT(app_->autopilot.ticks, 40u);
    EXPECT_EQ(count(told), 1);
    frame(60s);
    EXPECT_EQ(count(told), 2);
    EXPECT_EQ(count("Could not write the journal: "), 0);
    expect_nothing_changed();
}

TEST_F(WriteAheadTest, TheBoostedLaunchChangesNothingAndSaysWhy) {
    app_->games = {game_};
    app_->selected_game = 0;
    app_->profile_editor = profile_;
    app_->run_action(Action::LaunchBoosted{});
    expect_nothing_changed();
    const std::string reason = why();
    EXPECT_TRUE(noticed("Launched Journal Game: Power plan unchanged: " + reason +
                            " | Could not change fullscreen optimizations: " + reason +
                            " | Graphics preference unchanged: " + reason,
                        NoticeLevel::Success));
    EXPECT_TRUE(app_->journal_unsaved);
}

} // namespace
} // namespace varnowlet::gui
