// Whole frames of the Processes, Autopilot, Games and System screens without a window: an empty
// machine, a busy one and one with failures. The toolkit's end-of-frame check reports any
// unbalanced layout or id stack as a test failure instead of an abort.
#include <gtest/gtest.h>

#include <filesystem>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/shell/headless_app.h"
#include "screens/autopilot.h"
#include "screens/system.h"
#include "shell/app.h"
#include "support/support.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

// Fixture over HeadlessAppTest that seeds machine states into the shared app_ and draws whole
// screens of it.
class BodyFramesTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        app_->live_at = now_ + std::chrono::hours(1);      // no live sample during the test
        app_->processes_at = now_ + std::chrono::hours(1); // the table stays as seeded
        // The install state is held back in the same way, so the seeded install flags survive
        // every frame.
        app_->install_state_at = now_ + std::chrono::hours(1);
    }

    void frame() { checked_frame(); }

    void draw_each_screen() {
        for (Screen screen :
             {Screen::Processes, Screen::Autopilot, Screen::Games, Screen::System}) {
            SCOPED_TRACE(static_cast<int>(screen));
            app_->screen = screen;
            // Two frames per screen: the second runs over whatever state the first one left
            // behind.
            frame();
            frame();
            EXPECT_EQ(app_->screen, screen); // drawing alone queues nothing that moves away
        }
    }

    void seed_busy_machine() {
        App& app = *app_;
        // Sixteen processors: the low eight bits form the performance mask and the high eight the
        // efficiency mask.
        app.facts.logical_processors = 16;
        app.facts.performance_mask = 0xFF;
        app.facts.efficiency_mask = 0xFF00;
        app.facts.core_classes.resize(2);
        app.facts.gpus = {{"GeForce", "552.22", {}, 8ull << 30, false, GpuVendor::Nvidia}};
        app.facts.volumes = {{"C:", "", "NTFS", 1ull << 40, 1ull << 38, true, 0}};
        // 400 rows whose fields cycle on different moduli. Names repeat every 50 rows, and the
        // protected, orphaned, priority and affinity variants fall in mixed combinations.
        for (std::uint32_t i = 0; i < 400; ++i) {
            ProcessRow row;
            row.pid = 1000 + i;
            row.parent_pid = i % 7 == 0 ? 1 : 1000;
            row.name = "proc" + std::to_string(i % 50) + ".exe";
            row.path = "C:\\Programs\\" + row.name;
            row.cpu = static_cast<float>(i % 23);
            row.working_set = (i + 1) * 1048576ull;
            row.priority_class = i % 5 == 0 ? 0x8000 : 0x20;
            row.affinity = i % 3 == 0 ? 0xFF : 0xFFFF;
            row.orphaned = i % 11 == 0;
            row.is_protected = i % 13 == 0;
            app.process_rows.push_back(row);
        }
        // Selects pid 1003, one of the seeded rows, so a selected process exists.
        app.selected_process = 1003;
        // One rule is enabled at a raised level and one is disabled, so both rule states are
        // drawn.
        app.rules = {Rule::new_rule("proc3.exe"), Rule::new_rule("proc4.exe")};
        app.rules[1].enabled = false;
        app.rules[0].level = RuleLevel::High;
        app.probalance.enabled = true;
        app.probalance.boost_foreground = true;
        app.probalance.exclusions = {"proc1.exe", "proc2.exe"};
        // One held process and a matching log entry, both for pid 1005.
        app.probalance.held[1005] = HeldProcess{"proc5.exe", 0, 0x20, 0x4000, 40, 3};
        app.probalance.log.push_back({100, 1005, "proc5.exe", Tilt::Demoted, 40, "below normal"});
        app.autopilot.settings.enabled = true;
        app.autopilot.scene = Scene::Game;
        app.autopilot.last_set_mode = 4;
        // Forty autopilot decisions, more than the recent list keeps.
        for (int i = 0; i < 40; ++i)
            app.autopilot.log.push_back({static_cast<std::uint64_t>(1000 + i), Scene::Idle,
                                         "mode.save", "idle for 5 minutes, saving power"});
        app.scene_probe = {"Some Game", 75, true};
        for (int i = 0; i < 12; ++i) {
            GameEntry game;
            game.id = "steam:" + std::to_string(i);
            game.name = "Game " + std::to_string(i);
            game.launcher = "Steam";
            game.install_dir = "C:\\Games\\" + game.name;
            game.exe = game.install_dir + "\\game.exe";
            game.size = (i + 1) * (1ull << 30);
            app.games.push_back(game);
        }
        // The first game is selected and the editor holds its profile, the baseline BusyMachine
        // compares against after drawing.
        app.selected_game = 0;
        app.profile_editor = profile_for_game(app.games[0]);
        app.watcher.enabled = true;
        for (int i = 0; i < 10; ++i)
            app.watcher.push_event(
                {"Game 1", "boosted", std::nullopt, 100, WatchEventKind::Boosted});
        app.startup_entries = {{"startup:hkcu-run/a", "Chat", "chat.exe --min", true},
                               {"startup:hkcu-run/b", "Updater", "upd.exe", false}};
        app.findings.findings = {Finding::create("a", FindingLevel::Good, "Fine", "all good"),
                                 Finding::create("b", FindingLevel::FixNow, "Bad", "fix it")};
        app.precision_timer = precision_timer_state::held;
        app.install_state.installed = true;
        app.install_state.task = true;
    }
};

TEST_F(BodyFramesTest, EmptyMachine) {
    // Empty tables and no scan in progress, so each screen draws with nothing to list.
    app_->process_rows.clear();
    app_->games.clear();
    app_->games_scanning = false;
    draw_each_screen();
}

TEST_F(BodyFramesTest, BusyMachine) {
    seed_busy_machine();
    draw_each_screen();
    // The games screen edits its copy in place and hands it back unchanged without input.
    EXPECT_EQ(app_->profile_editor, profile_for_game(app_->games[0]));
}

TEST_F(BodyFramesTest, TheProcessTablePaintsItsRowsAndFollowsTheFindText) {
    app_->screen = Screen::Processes;
    frame();
    // The vertex count of the rendered frame serves as the measure of how much was painted.
    const int empty = ImGui::GetDrawData()->TotalVtxCount;
    seed_busy_machine();
    frame();
    const int busy = ImGui::GetDrawData()->TotalVtxCount;
    EXPECT_GT(busy, empty + 2000); // the rows in sight are painted
    app_->process_query = "proc7"; // fewer rows pass the find text
    frame();
    EXPECT_LT(ImGui::GetDrawData()->TotalVtxCount, busy);
}

TEST_F(BodyFramesTest, TheGamesScreenKeepsTheProcessTableFresh) {
    // The anti-cheat notes come from the table the shell holds, so that screen asks for it.
    app_->rules.clear();
    // The table is three seconds overdue, yet the dashboard, with no rules and ProBalance off,
    // leaves it empty; only the Games screen fills it.
    app_->probalance.enabled = false;
    app_->screen = Screen::Dashboard;
    app_->processes_at = now_ - 3s;
    frame();
    EXPECT_TRUE(app_->process_rows.empty());
    app_->screen = Screen::Games;
    frame();
    EXPECT_FALSE(app_->process_rows.empty());
}

TEST_F(BodyFramesTest, MachineWithFailures) {
    seed_busy_machine();
    app_->precision_timer = precision_timer_state::refused;
    // An out-of-range game index, a vanished pid, empty machine facts and a refused timer. Each
    // screen must draw with these, both during a scan and after it stops.
    app_->selected_game = 99; // outside the list
    app_->profile_editor.reset();
    app_->selected_process = 424242; // gone
    app_->facts = MachineFacts{};
    app_->games_scanning = true;
    draw_each_screen();
    app_->games_scanning = false;
    draw_each_screen();
}

class BlockedStoreTest : public testing::DataFolderTest {
  protected:
    // A folder where the store's file should be: the write cannot replace it.
    void block(std::string_view file) {
        // The store's file is removed and a directory with a child takes its name; the write
        // cannot replace a non-empty directory.
        const auto path = data_folder() / file;
        std::filesystem::remove(path);
        std::filesystem::create_directories(path / "in-the-way");
    }
};

struct NoPriorityControl final : PriorityControl {
    // Reports priority class 0x20 for every process and reports each change as succeeded.
    std::optional<std::uint32_t> get_priority_class(std::uint32_t) override { return 0x20; }
    bool set_priority_class(std::uint32_t, std::uint32_t) override { return true; }
};

TEST_F(BlockedStoreTest, FailedAutopilotSavesAreShown) {
    AppStart start;
    // Fonts, style and background scans are turned off, so the App is built without them.
    start.install_fonts_and_style = false;
    start.start_background_scans = false;
    App app(std::move(start));
    // This save happens before the block, so any notice it leaves must not be a failure.
    set_idle_after(app, 600);
    EXPECT_TRUE(app.notices.empty() || app.notices.back().level != NoticeLevel::Failure); // written
    block("autopilot.json");
    // Once blocked, the idle position cannot be saved: a failure notice appears while the setting
    // stays in memory.
    set_situation_position(app, Scene::Idle, 1);
    ASSERT_FALSE(app.notices.empty());
    EXPECT_EQ(app.notices.back().level, NoticeLevel::Failure);
    EXPECT_EQ(app.autopilot.settings.idle_mode, "mode.save"); // kept in memory
    const auto count = app.notices.size();
    // A second failed save is recorded in notice_log as well.
    set_idle_after(app, 660);
    EXPECT_EQ(app.notice_log.back().level, NoticeLevel::Failure);
    EXPECT_GE(app.notice_log.size(), count);
}

TEST_F(BlockedStoreTest, FailedFocusBoostSaveIsShown) {
    AppStart start;
    start.install_fonts_and_style = false;
    start.start_background_scans = false;
    App app(std::move(start));
    NoPriorityControl control;
    block("probalance.json");
    const bool before = app.probalance.boost_foreground;
    // The boost flag flips even though saving it fails, and the failure lands in notice_log.
    switch_focus_boost(app, control);
    EXPECT_NE(app.probalance.boost_foreground, before);
    ASSERT_FALSE(app.notice_log.empty());
    EXPECT_EQ(app.notice_log.back().level, NoticeLevel::Failure);
}

} // namespace
} // namespace varnowlet::gui
