// What a screen carries over when the user moves between screens: the body's scroll, the
// process table and the navigation's figures.
#include <string>
#include <thread>

#include "gui/shell/headless_app.h"

#include "screens/storage.h"
#include "shell/chrome.h"

namespace varnowlet::gui {
namespace {

// The helpers read Dear ImGui's internal window list, so they only see windows drawn in a frame
// that has already run.
class ScreenStateTest : public HeadlessAppTest {
  protected:
    // The scroll area that holds every screen's body.
    static ImGuiWindow* body_area() {
        // The body is found by the "##screen" part of its window name and the first match is
        // returned; nullptr means no frame has drawn it yet.
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::string(window->Name).find("##screen") != std::string::npos) return window;
        return nullptr;
    }

    // Entries get distinct titles and times 60 s apart, so the journal grows by exactly the given
    // count.
    void fill_journal(int entries) {
        for (int i = 0; i < entries; ++i)
            app_->journal.entries.push_back({"power.scheme-high",
                                             "Change set " + std::to_string(i),
                                             1700000000u + static_cast<std::uint64_t>(i) * 60,
                                             "gui",
                                             {}});
    }
};

// 300 entries make the body taller than the window. Two frames run before reading ScrollMax
// because Dear ImGui sizes the content from the frame before.
TEST_F(ScreenStateTest, EachScreenOpensAtItsTopAndKeepsItsScrollWhileShown) {
    fill_journal(300);
    app_->screen = Screen::Journal;
    frame(16ms);
    frame(16ms);
    ImGuiWindow* body = body_area();
    ASSERT_NE(body, nullptr);
    ASSERT_GT(body->ScrollMax.y, 400.0f); // the journal is long enough to scroll
    // Writing Scroll.y directly moves the body as a user scroll would.
    body->Scroll.y = 400;
    frame(16ms);
    EXPECT_EQ(body_area()->Scroll.y, 400.0f); // the same screen keeps where the user is

    // Returning to Journal also reads 0, so a screen's scroll is not remembered across a switch.
    for (const Screen next : {Screen::System, Screen::Journal}) {
        body_area()->Scroll.y = 400;
        app_->screen = next;
        frame(16ms);
        EXPECT_EQ(body_area()->Scroll.y, 0.0f) << screen_title(next);
    }
}

TEST_F(ScreenStateTest, TheProcessesScreenHasItsTableInTheFirstFrame) {
    app_->screen = Screen::Processes;
    ASSERT_TRUE(app_->process_rows.empty());
    // The first table is taken inside the frame itself, not left for a worker.
    frame(16ms);
    EXPECT_FALSE(app_->process_rows.empty()); // at least this test program runs
    const auto first = app_->processes_at;
    frame(16ms);
    EXPECT_EQ(app_->processes_at, first); // and then only every 2 s
}

// After the first table the rows are cleared. A 2100 ms frame passes the 2 s interval and starts a
// worker, which the pending receiver shows. The loop then polls for up to about 2 s until the
// receiver clears.
TEST_F(ScreenStateTest, LaterProcessTablesAreTakenOnAWorker) {
    app_->screen = Screen::Processes;
    frame(16ms);
    app_->process_rows.clear();
    frame(2100ms);
    ASSERT_TRUE(app_->process_table_rx.has_value());
    EXPECT_TRUE(app_->process_rows.empty()); // the frame did not wait for it
    for (int i = 0; i < 2000 && app_->process_table_rx; ++i) {
        std::this_thread::sleep_for(1ms);
        frame(16ms);
    }
    EXPECT_FALSE(app_->process_rows.empty());
}

TEST_F(ScreenStateTest, TheLiveSampleIsTakenOnAWorkerAndGrowsTheHistoriesWhenItArrives) {
    frame(16ms);
    const std::size_t before = app_->cpu_history.size();
    // A 400 ms frame is enough to start a live sample; the histories stay unchanged until its
    // answer is received.
    frame(400ms);
    ASSERT_TRUE(app_->live_rx.has_value());
    EXPECT_EQ(app_->cpu_history.size(), before); // the frame did not wait for it
    for (int i = 0; i < 2000 && app_->live_rx; ++i) {
        std::this_thread::sleep_for(1ms);
        frame(0ms);
    }
    // Each arriving sample adds exactly one entry to both histories.
    EXPECT_EQ(app_->cpu_history.size(), before + 1);
    EXPECT_EQ(app_->memory_history.size(), before + 1);
    EXPECT_GT(app_->live.memory_total, 0u);
}

TEST_F(ScreenStateTest, NoProcessTableIsTakenWhileNothingShowsOrUsesIt) {
    app_->screen = Screen::Dashboard;
    frame(16ms);
    EXPECT_TRUE(app_->process_rows.empty());
}

// The loop allows up to about 10 s (5000 × 2 ms) for the size measurement. The state is then
// rebuilt from the same three inputs the screen uses, and it must be Listed or NothingFound, never
// a measuring state.
TEST_F(ScreenStateTest, TheCleanupListStopsMeasuringOnceTheWorkerHasAnswered) {
    app_->screen = Screen::Storage;
    frame(16ms); // the screen starts the measurement itself
    ASSERT_TRUE(app_->cleanup_sizes_rx.has_value());
    for (int i = 0; i < 5000 && app_->cleanup_sizes_rx; ++i) {
        std::this_thread::sleep_for(2ms);
        frame(16ms);
    }
    ASSERT_FALSE(app_->cleanup_sizes_rx.has_value());
    const auto state = cleanup_list_state(
        app_->cleanup_sizes_known, app_->cleanup_sizes_rx.has_value(), app_->cleanup_list.size());
    EXPECT_EQ(state, app_->cleanup_list.empty() ? CleanupListState::NothingFound
                                                : CleanupListState::Listed);
}

// Games and Journal count their lists, Tweaks follows open_tweak_count over the same statuses, and
// screens without a list show 0. The count follows the list: clearing the games drops it to 0.
TEST_F(ScreenStateTest, NavigationCountsOpenTweaksLibraryGamesAndJournalEntries) {
    app_->games.assign(3, GameEntry{});
    fill_journal(2);
    EXPECT_EQ(nav_count(*app_, Screen::Games), 3u);
    EXPECT_EQ(nav_count(*app_, Screen::Journal), 2u);
    EXPECT_EQ(nav_count(*app_, Screen::Tweaks), open_tweak_count(app_->statuses));
    for (const Screen screen : {Screen::Dashboard, Screen::Processes, Screen::Sessions})
        EXPECT_EQ(nav_count(*app_, screen), 0u) << screen_title(screen);
    app_->games.clear();
    EXPECT_EQ(nav_count(*app_, Screen::Games), 0u);
}

} // namespace
} // namespace varnowlet::gui
