// Whole frames of the Dashboard, Journal and Tweaks screens without a window: an empty machine,
// a busy one and one where much failed. Anything the toolkit would have to recover from at the
// end of a frame (unbalanced windows, groups, ids or style stacks) fails the test.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/shell/headless_app.h"
#include "screens/screens.h"
#include "shell/app.h"
#include "support/support.h"
#include "tweaks/catalogue.h"
#include "tweaks/templates.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

// Index into the io KeysDown array that the Escape test sets for exactly one frame and then
// clears.
constexpr int escape_key = 256;

// Fixture over HeadlessAppTest. Each test seeds app_ state, runs frames through checked_frame,
// then checks what the screens wrote back into App.
class ScreenFrameTest : public HeadlessAppTest {
  protected:
    // Moves the clock forward by `later`, 16 ms by default, which is about one frame at 60 Hz. The
    // install-state tests pass 30s or 31s to cross the re-read threshold in a single frame.
    void frame(std::chrono::milliseconds later = 16ms) { checked_frame(later); }

    // Each screen gets two frames in a row. The loop ends with app_->screen on Tweaks, so any
    // checks a test makes afterwards run after the Tweaks screen has drawn.
    void draw_each_screen() {
        for (const Screen screen : {Screen::Dashboard, Screen::Journal, Screen::Tweaks}) {
            app_->screen = screen;
            frame();
            frame();
        }
    }

    // Builds a large, mixed state: 400 journal entries, statuses split between applied and not
    // applied, every second tweak selected, nine findings across three levels, 120 history samples
    // and a display mode. The findings loop reads statuses[0] to statuses[8], so at least nine
    // statuses must exist.
    void make_busy() {
        App& app = *app_;
        for (int i = 0; i < 400; ++i) {
            JournalEntry entry{"power.scheme-high",
                               "Change set " + std::to_string(i),
                               1700000000u + static_cast<std::uint64_t>(i) * 60,
                               "gui",
                               {}};
            // The restore size cycles through 0, 1, 2 and 3, so entries with no restore items and
            // entries with several are both drawn.
            entry.restore.resize(static_cast<std::size_t>(i % 4));
            app.journal.entries.push_back(std::move(entry));
        }
        for (auto& status : app.statuses)
            status.state = TweakState::NotApplied;
        // Indices 0, 3, 6 and so on become Applied. The loop above first sets every status to
        // NotApplied, so no earlier state carries over.
        for (std::size_t i = 0; i < app.statuses.size(); i += 3)
            app.statuses[i].state = TweakState::Applied;
        // Selects indices 0, 2, 4 and so on. Index 0 is therefore both selected and applied.
        for (std::size_t i = 0; i < app.statuses.size(); i += 2)
            app.selected_tweaks.emplace_back(app.statuses[i].tweak->id);
        // Index 1 is neither applied, since it is not a multiple of 3, nor selected, since it is
        // odd. The open tweak is therefore a plain row.
        app.open_tweak = std::string(app.statuses[1].tweak->id);
        app.open_starting_point = "everything";
        for (int i = 0; i < 9; ++i) {
            // The level is cast from i % 3, so the nine findings hold three of each of the first
            // three FindingLevel values.
            auto finding =
                Finding::create("f" + std::to_string(i), static_cast<FindingLevel>(i % 3),
                                "Finding " + std::to_string(i),
                                "A detail long enough to wrap onto a second line in "
                                "the findings card of the Dashboard, which it should.");
            finding.tweak = std::string(app.statuses[static_cast<std::size_t>(i)].tweak->id);
            app.findings.findings.push_back(finding);
        }
        app.findings.score = 58;
        for (int i = 0; i < 120; ++i) {
            // CPU fractions cycle from 0.0 to 0.9 in steps of 0.1. Clocks cycle from 3000 to 3600
            // in steps of 100.
            app.cpu_history.push_back(static_cast<float>(i % 10) / 10.0f);
            app.clock_history.push_back(3000.0f + static_cast<float>(i % 7) * 100.0f);
        }
        app.facts.display = DisplayMode{2560, 1440, 60, 165, 32};
    }

    // Builds a state where reads failed: every status Unknown with an unavailable fit and a
    // message, the open starting point set to "no-such-bundle", empty facts except one volume, an
    // empty findings report with score 0, and a find text that matches no tweak.
    void make_failing() {
        App& app = *app_;
        for (auto& status : app.statuses) {
            status.state = TweakState::Unknown;
            status.fit = TweakFit::unavailable("this machine cannot say");
            status.message = "could not read the value";
        }
        app.open_tweak = std::string(app.statuses[0].tweak->id);
        app.open_starting_point = "no-such-bundle";
        app.facts = MachineFacts{};
        // The only volume has a total and a free size of 0, so any share computed from total has a
        // zero divisor.
        app.facts.volumes.push_back({"C:", "", "", 0, 0, true, 2});
        app.findings = FindingsReport{};
        app.findings.score = 0;
        app.tweak_query = "nothing matches this at all";
    }
};

// An empty journal and empty findings must draw on every screen without selecting any tweak as a
// side effect.
TEST_F(ScreenFrameTest, EmptyMachine) {
    app_->journal.entries.clear();
    app_->findings = FindingsReport{};
    draw_each_screen();
    EXPECT_TRUE(app_->selected_tweaks.empty());
}

TEST_F(ScreenFrameTest, BusyMachine) {
    make_busy();
    const auto journal_before = app_->journal;
    draw_each_screen();
    // Drawing reads the journal; it never changes it.
    EXPECT_EQ(app_->journal, journal_before);
}

TEST_F(ScreenFrameTest, MachineWithFailures) {
    make_failing();
    draw_each_screen();
    // The filter card keeps the find text; the empty list only resets it on a click.
    EXPECT_EQ(app_->tweak_query, "nothing matches this at all");
}

// A single Tweaks frame must consume the focus request and write the filters back unchanged: the
// state filter stays at 2 as set, and the category filter stays at 255, the value the fixture
// leaves it at.
TEST_F(ScreenFrameTest, FilterCardWritesWorkingCopiesBack) {
    app_->screen = Screen::Tweaks;
    app_->focus_tweak_find = true;
    app_->tweak_state_filter = 2;
    frame();
    EXPECT_FALSE(app_->focus_tweak_find); // the find box took the focus request
    EXPECT_EQ(app_->tweak_state_filter, 2);
    EXPECT_EQ(app_->tweak_category_filter, 255);
}

// Two frames run before any typing, then one frame per input event. The typed "plan" replaces
// "power " entirely rather than being appended to it.
TEST_F(ScreenFrameTest, TheFindBoxTakesTheFocusAndEscapeEmptiesIt) {
    App& app = *app_;
    app.screen = Screen::Tweaks;
    app.tweak_query = "power ";
    app.focus_tweak_find = true;
    frame();
    frame();
    ImGui::GetIO().AddInputCharactersUTF8("plan");
    frame();
    EXPECT_EQ(app.tweak_query, "plan"); // the focus selects the old text
    // Escape empties the text; it does not merely undo this visit's typing.
    ImGui::GetIO().KeysDown[escape_key] = true;
    frame();
    ImGui::GetIO().KeysDown[escape_key] = false;
    EXPECT_EQ(app.tweak_query, "");
}

// install_state starts with both flags flipped from the real install_status() and is stamped now_.
// Only a completed re-read can bring them back to the fresh values.
TEST_F(ScreenFrameTest, InstallStateIsReReadOffTheUiThreadAfterThirtySeconds) {
    App& app = *app_;
    app.screen = Screen::Dashboard;
    const InstallStatus fresh = install_status();
    InstallStatus stale = fresh;
    stale.installed = !fresh.installed;
    stale.task = !fresh.task;
    app.install_state = stale;
    app.install_state_at = now_;

    frame(30s); // exactly 30 s old: no re-read
    EXPECT_FALSE(app.install_rx);
    frame(1ms);
    // One millisecond past 30 s a read starts. install_state_at now holds the request time, and
    // the next 30 s wait counts from it.
    ASSERT_TRUE(app.install_rx);
    const Instant requested = app.install_state_at;
    EXPECT_EQ(requested, now_);
    // Polls at most 500 times, sleeping 2 ms each, while the read runs off the UI thread. Each
    // frame gives the app a chance to collect the result.
    for (int i = 0; i < 500 && app.install_rx; ++i) {
        std::this_thread::sleep_for(2ms);
        frame(1ms);
    }
    EXPECT_FALSE(app.install_rx);
    EXPECT_EQ(app.install_state.installed, fresh.installed);
    EXPECT_EQ(app.install_state.task, fresh.task);
    // The next re-read waits another 30 s.
    frame(10s);
    EXPECT_FALSE(app.install_rx);
}

// 31 s starts a read on the first frame. The action then writes a state stamped 1 ms after now_.
// The read's older result must lose, so installed and run_entry stay true.
TEST_F(ScreenFrameTest, AnInstallActionWinsOverAReadStillRunning) {
    App& app = *app_;
    app.screen = Screen::Dashboard;
    InstallStatus from_action;
    from_action.installed = true;
    from_action.run_entry = true;
    frame(31s);
    ASSERT_TRUE(app.install_rx);
    // What an install action does while the read runs.
    app.install_state = from_action;
    app.install_state_at = now_ + 1ms;
    for (int i = 0; i < 500 && app.install_rx; ++i) {
        std::this_thread::sleep_for(2ms);
        now_ += 1ms;
        // Collects the worker through poll_workers inside a bare frame, with no screen drawn.
        ImGui::NewFrame();
        app.poll_workers();
        ImGui::EndFrame();
    }
    EXPECT_FALSE(app.install_rx);
    EXPECT_EQ(app.install_state.run_entry, true);
    EXPECT_EQ(app.install_state.installed, true);
}

// The re-read is tied to the Dashboard: a Journal frame 31 s on must start none.
TEST_F(ScreenFrameTest, OtherScreensDoNotReadTheInstallState) {
    app_->screen = Screen::Journal;
    frame(31s);
    EXPECT_FALSE(app_->install_rx);
}

// A selection holding only an applied tweak starts no job. The selection is cleared and a notice
// is posted instead.
TEST_F(ScreenFrameTest, ApplySelectedSkipsRowsAlreadyOn) {
    App& app = *app_;
    app.statuses[0].state = TweakState::Applied;
    app.selected_tweaks = {std::string(app.statuses[0].tweak->id)};
    app.run_action(Action::ApplySelected{});
    EXPECT_FALSE(app.running_job);
    EXPECT_TRUE(app.selected_tweaks.empty());
    ASSERT_FALSE(app.notices.empty());
    EXPECT_EQ(app.notices.back().text, "Every selected change is already in force");
}

} // namespace
} // namespace varnowlet::gui
