/*
 * Tests the UI-free shell logic, each function taking plain values so the results are predictable.
 * Covered: how start-screen names and the command line resolve, how notices are capped and age,
 * how gauges ease and hold their peaks, and the repaint delays. Also covered: the command
 * palette's entries, matching and choice, and how keyboard shortcuts and Escape act on the overlay
 * flags. Time-based checks use a fixed Instant t0 plus chrono offsets.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "shell/command_line.h"
#include "shell/easing.h"
#include "shell/notices.h"
#include "shell/palette.h"
#include "shell/screen.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

TEST(StartScreen, NamesAreTrimmedAndAsciiLowercased) {
    struct Case {
        std::string name;
        Screen screen;
    };
    for (const auto& [name, screen] : std::vector<Case>{{"  GAMES \t", Screen::Games},
                                                        {"hardware", Screen::System},
                                                        {"boost", Screen::Dashboard},
                                                        {"", Screen::Dashboard},
                                                        {"\u00c9DITION", Screen::Dashboard},
                                                        {"blackbox", Screen::Sessions},
                                                        {"\u00a0net\u2003", Screen::Network}})
        EXPECT_EQ(screen_from_name(name), screen) << name;
}

TEST(StartScreen, FirstPositionalArgumentWinsOverTheVariable) {
    const std::optional<std::string> tab = "auto";
    // The positional "games" wins even though it comes before "--auto".
    EXPECT_EQ(start_screen(std::vector<std::string>{"games", "--auto"}, tab), Screen::Games);
    EXPECT_EQ(start_screen(std::vector<std::string>{"--auto"}, tab), Screen::Autopilot);
    EXPECT_EQ(start_screen(std::vector<std::string>{"--verbose", "system"}, tab), Screen::System);
    // An empty first positional already decides the screen, giving Dashboard; the later "games"
    // and the variable are ignored.
    EXPECT_EQ(start_screen(std::vector<std::string>{"", "games"}, tab), Screen::Dashboard);
    EXPECT_EQ(start_screen({}, std::optional<std::string>("hardware")), Screen::System);
    EXPECT_EQ(start_screen({}, std::nullopt), Screen::Dashboard);
}

TEST(CommandLine, DumpIconAndStartNames) {
    auto parse = [](std::vector<std::string> args) { return parse_command_line(args); };
    // parse_command_line records "--auto" as the start name "auto", and a positional after it
    // replaces it. This differs from start_screen, where "games" wins in the same order.
    EXPECT_EQ(parse({"games", "--auto"}).start_name, "auto");
    EXPECT_EQ(parse({"--auto", "games"}).start_name, "games");
    const auto dump = parse({"games", "--dump-icon", "out", "system"});
    EXPECT_EQ(dump.dump_folder, "out");
    EXPECT_FALSE(dump.exit_now);
    EXPECT_TRUE(parse({"--dump-icon"}).exit_now);
    EXPECT_FALSE(parse({"--verbose"}).start_name.has_value());
    // An empty argument still counts as a start name.
    EXPECT_EQ(parse({""}).start_name, "");
    // The sign-in start and the elevated restart are told apart; neither switch names a screen.
    EXPECT_TRUE(parse({"games", "--auto"}).auto_start);
    EXPECT_FALSE(parse({"auto"}).auto_start);
    const auto restart = parse({"--after-restart"});
    EXPECT_TRUE(restart.after_restart);
    EXPECT_FALSE(restart.start_name.has_value());
    EXPECT_FALSE(parse({"games"}).after_restart);
}

// 41 notices: the screen keeps the newest 4 (n37..n40, oldest first) and the log keeps 40
// (n1..n40). Opacity is 1 at 5.5 s and 0.5 at 6.25 s, which fits a fade reaching 0 at 7 s, where
// pruning removes the notice. Age truncates to whole seconds (6999 ms gives 6) and a time before
// the notice gives 0. Pruning never touches the log.
TEST(Notices, CapsAndAgeing) {
    const Instant t0{};
    std::vector<Notice> on_screen, log;
    for (int i = 0; i < 41; ++i)
        add_notice(on_screen, log, "n" + std::to_string(i), NoticeLevel::Neutral, t0);
    EXPECT_EQ(on_screen.size(), 4u);
    EXPECT_EQ(on_screen.front().text, "n37");
    EXPECT_EQ(log.size(), 40u);
    EXPECT_EQ(log.front().text, "n1");

    const Notice notice{"x", t0, NoticeLevel::Failure};
    EXPECT_FLOAT_EQ(notice_opacity(notice, t0 + 5500ms), 1.0f);
    EXPECT_NEAR(notice_opacity(notice, t0 + 6250ms), 0.5f, 1e-4);
    EXPECT_EQ(notice_age_seconds(notice, t0 + 6999ms), 6u);
    EXPECT_EQ(notice_age_seconds(notice, t0 - 1s), 0u);

    prune_notices(on_screen, t0 + 6999ms);
    EXPECT_EQ(on_screen.size(), 4u);
    prune_notices(on_screen, t0 + 7s);
    EXPECT_TRUE(on_screen.empty());
    EXPECT_EQ(log.size(), 40u);
}

TEST(Easing, ConvergesClampsAndHoldsPeaks) {
    const Instant t0{};
    GaugeState state;
    state.peak_at.fill(t0);
    GaugeTargets targets;
    targets.gauges = {0.8f, 0.5f, 0.2f};
    targets.score = 0.9f;

    // A long pause moves at most 1 - e^(-0.25/0.14) of the way.
    const float dt = frame_seconds(t0, t0 + 10s);
    // frame_seconds clamps a frame to 0.001..0.25 s: a 10 s gap gives 0.25, and a backward step
    // gives 0.001.
    EXPECT_FLOAT_EQ(dt, 0.25f);
    EXPECT_FLOAT_EQ(frame_seconds(t0 + 1s, t0), 0.001f);
    EXPECT_TRUE(ease_gauge_state(state, targets, dt, t0));
    // Worked: 0.8 × (1 − e^(−1.786)) ≈ 0.8 × 0.832 ≈ 0.666 after the first step.
    EXPECT_NEAR(state.display[0], 0.8f * (1 - std::exp(-0.25f / 0.14f)), 1e-5);

    Instant now = t0;
    for (int i = 0; i < 400; ++i)
        ease_gauge_state(state, targets, 0.016f, now += 16ms);
    EXPECT_EQ(state.display[0], 0.8f); // snapped exactly once within 0.001
    EXPECT_NEAR(state.score, 0.9f, 0.001f);
    EXPECT_FALSE(ease_gauge_state(state, targets, 0.016f, now += 16ms));

    // The peak stays 4 s after its last rise, then falls 0.08 per second.
    targets.gauges[0] = 0.2f;
    const Instant drop = now;
    for (int i = 0; i < 100; ++i)
        ease_gauge_state(state, targets, 0.016f, now += 16ms);
    // 100 frames of 16 ms is 1.6 s, inside the 4 s hold, so the peak stays at 0.8.
    EXPECT_FLOAT_EQ(state.peak[0], 0.8f);
    now = drop + 4s;
    ease_gauge_state(state, targets, 0.016f, now);
    EXPECT_FLOAT_EQ(state.peak[0], 0.8f);
    // It returns true because the peak itself moved, by 0.08 × 0.25 = 0.02.
    EXPECT_TRUE(ease_gauge_state(state, targets, 0.25f, now += 250ms));
    EXPECT_NEAR(state.peak[0], 0.8f - 0.02f, 1e-5);
}

// A NaN or infinite share gives a CPU gauge of 0, while memory 1 of 4 still gives 0.25. With now
// fixed, 100 steps of 0.016 s take 0.5 to 0.5 × e^(−1.6/0.14) ≈ 6e-6, well under the 0.001 snap,
// so the display lands on exactly 0.
TEST(Easing, ANonFiniteProcessorShareBecomesAnEmptyGauge) {
    const float shares[] = {std::nanf(""), INFINITY, -INFINITY};
    for (const float share : shares) {
        LiveSample live;
        live.cpu_busy = share;
        live.memory_used = 1;
        live.memory_total = 4;
        const GaugeTargets targets = gauge_targets(live, MachineFacts{}, 50);
        EXPECT_EQ(targets.gauges[0], 0.0f) << share;
        EXPECT_FLOAT_EQ(targets.gauges[1], 0.25f) << share;
        GaugeState state;
        state.display = {0.5f, 0.5f, 0.5f};
        const Instant now{std::chrono::seconds(10)};
        for (int i = 0; i < 100; ++i)
            ease_gauge_state(state, targets, 0.016f, now);
        EXPECT_EQ(state.display[0], 0.0f) << share;
    }
}

// easing_repaint_delay gives 16 ms when its first flag is set and 110 ms when the other two are
// both set; any other mix gives no repaint. final_repaint_delay gives 0 when either of its first
// two flags is set, otherwise 300 ms, or 1000 ms when the third argument is false. The ambient
// phase wraps at 10000.
TEST(RepaintSchedule, PerState) {
    EXPECT_EQ(easing_repaint_delay(true, false, false), 16ms);
    EXPECT_EQ(easing_repaint_delay(false, true, true), 110ms);
    EXPECT_EQ(easing_repaint_delay(false, true, false), std::nullopt);
    EXPECT_EQ(easing_repaint_delay(false, false, true), std::nullopt);
    EXPECT_EQ(final_repaint_delay(false, false), 300ms);
    EXPECT_EQ(final_repaint_delay(true, false), 0ms);
    EXPECT_EQ(final_repaint_delay(false, true), 0ms);
    EXPECT_EQ(final_repaint_delay(false, false, false), 1000ms);
    EXPECT_EQ(final_repaint_delay(true, false, false), 0ms);
    EXPECT_FLOAT_EQ(advance_ambient_phase(9999.9f, 0.25f), std::fmod(9999.9f + 0.25f, 10000.0f));
}

// Only the first and last fields vary here: a measurement in progress and the session count.
std::vector<PaletteEntry> entries(std::size_t sessions = 0, bool measuring = false) {
    return palette_entries({measuring, false, 0, true, sessions});
}

// With two sessions and a measurement the list gains one entry. Entry 14 turns from StartProof{3}
// into StopProof, and entry 20's hint counts the sessions.
TEST(Palette, EntriesFollowTheState) {
    EXPECT_EQ(entries().size(), 22u);
    const auto with_sessions = entries(2, true);
    ASSERT_EQ(with_sessions.size(), 23u);
    EXPECT_EQ(with_sessions[14].title, "Proof: stop the run");
    EXPECT_EQ(with_sessions[14].action, Action{Action::StopProof{}});
    EXPECT_EQ(with_sessions[20].hint, "2 in sessions.json");
    EXPECT_EQ(entries()[14].action, Action{Action::StartProof{3}});
}

// A blank query matches every entry. "  TURN " is trimmed and lowercased and matches 2 entries.
// "turn boost" matches nothing, so the query is matched as one piece, not word by word.
TEST(Palette, MatchingTrimsLowercasesAndDoesNotSplitWords) {
    const auto list = entries();
    EXPECT_EQ(collect_palette_matches(list, "   ").size(), list.size());
    EXPECT_EQ(collect_palette_matches(list, "scr").size(), 11u);
    EXPECT_EQ(collect_palette_matches(list, "  TURN ").size(), 2u);
    EXPECT_TRUE(collect_palette_matches(list, "turn boost").empty());
    EXPECT_TRUE(collect_palette_matches(list, "zzz").empty());
}

TEST(Palette, EnterRunsTheChosenMatchOrNothing) {
    const auto list = entries();
    // With an empty query, index 8 selects the Journal screen; with no match, Enter yields no
    // action.
    EXPECT_EQ(chosen_palette_action(list, "", 8), Action{Action::ShowScreen{Screen::Journal}});
    EXPECT_EQ(chosen_palette_action(list, "zzz", 0), std::nullopt);
    // The index clamps to the last entry (30 of 22 gives 21), and to 0 when the list is empty.
    EXPECT_EQ(clamp_palette_index(30, 22), 21u);
    EXPECT_EQ(clamp_palette_index(3, 0), 0u);
}

TEST(Keys, ShortcutsAndEscapeOrder) {
    OverlayFlags flags;
    ActionList actions;
    KeyPresses keys;
    keys.ctrl_digits[9] = 1;
    keys.ctrl_digits[0] = 1;
    // Ctrl+9 gives Journal and Ctrl+0 gives System. The 9 is listed first, so digit 0 is handled
    // after the others.
    shortcut_keys(keys, flags, Screen::Dashboard, actions);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0], Action{Action::ShowScreen{Screen::Journal}});
    EXPECT_EQ(actions[1], Action{Action::ShowScreen{Screen::System}});

    KeyPresses f1;
    f1.f1 = true;
    shortcut_keys(f1, flags, Screen::Dashboard, actions);
    EXPECT_TRUE(flags.keymap_open);

    KeyPresses ctrl_k;
    ctrl_k.ctrl_k = true;
    flags.palette_query = "old";
    // Ctrl+K opens and focuses the palette and clears any query left from before.
    shortcut_keys(ctrl_k, flags, Screen::Dashboard, actions);
    EXPECT_TRUE(flags.palette_open);
    EXPECT_TRUE(flags.palette_focus);
    EXPECT_TRUE(flags.palette_query.empty());

    // With the palette open F1, "/" and ctrl+digits do nothing.
    KeyPresses ignored = f1;
    ignored.slash = true;
    ignored.ctrl_digits[3] = 1;
    actions.clear();
    shortcut_keys(ignored, flags, Screen::Tweaks, actions);
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(flags.keymap_open);
    EXPECT_FALSE(flags.focus_tweak_find);

    KeyPresses escape;
    escape.escape = true;
    // The first Escape is used by the open palette and closes only it; keymap_escape sees it was
    // used and leaves the keymap open. A second Escape finds no palette and closes the keymap.
    const bool used = palette_keys(escape, flags);
    keymap_escape(escape, used, flags);
    EXPECT_FALSE(flags.palette_open);
    EXPECT_TRUE(flags.keymap_open);
    keymap_escape(escape, palette_keys(escape, flags), flags);
    EXPECT_FALSE(flags.keymap_open);

    KeyPresses slash;
    slash.slash = true;
    shortcut_keys(slash, flags, Screen::Dashboard, actions);
    EXPECT_FALSE(flags.focus_tweak_find);
    // "/" focuses the tweak find only on the Tweaks screen.
    shortcut_keys(slash, flags, Screen::Tweaks, actions);
    EXPECT_TRUE(flags.focus_tweak_find);
}

TEST(Keys, ArrowsNeverGoBelowZero) {
    OverlayFlags flags;
    flags.palette_open = true;
    KeyPresses up;
    up.arrow_up = true;
    // Up at index 0 stays at 0, with no wrap. Down has no upper bound here: eight presses give 8,
    // and clamping to the list is left to clamp_palette_index.
    palette_keys(up, flags);
    EXPECT_EQ(flags.palette_index, 0u);
    KeyPresses down;
    down.arrow_down = true;
    for (int i = 0; i < 8; ++i)
        palette_keys(down, flags);
    EXPECT_EQ(flags.palette_index, 8u);
}

} // namespace
} // namespace varnowlet::gui
