/*
 * Checks the pure helpers behind the Sessions screen: stat lines and colours for a recording,
 * chart and comparison colour bands, the runs pill, card order, strip point geometry and time
 * labels. The session() helper builds a Session with one Sample per CPU value. One test checks
 * that comparisons computed from stored SessionFigures match those computed from raw sessions, NaN
 * results included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "screens/sessions.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Every sample is stamped at the start time and carries fixed values 0.5, 4000 and 120 beside its
// CPU value. That is why the stats expect "50%" and processes "120". ended is always started +
// 600, so each run lasts 600 s.
Session session(std::string game, std::uint64_t started, std::vector<float> cpu,
                std::optional<std::string> profile = std::nullopt) {
    Session s;
    s.game = std::move(game);
    s.started = started;
    s.ended = started + 600;
    s.profile = std::move(profile);
    for (const float c : cpu)
        s.samples.push_back(Sample{started, c, 0.5f, 4000, 120});
    return s;
}

TEST(SessionsScreen, RecordingStatsOfAFreshSessionAndAHotPeak) {
    Session fresh = session("Game", 100, {});
    const auto stats = recording_stats(fresh);
    EXPECT_EQ(stats[0].value, "0%");
    EXPECT_EQ(stats[3].value, "0 MHz");
    EXPECT_EQ(stats[3].colour, CYAN);
    Session hot = session("Game", 100, {0.2f, 0.9f});
    EXPECT_EQ(recording_stats(hot)[1].colour, AMBER); // exactly 0.9
    EXPECT_EQ(recording_stats(session("Game", 100, {0.2f, 0.89f}))[1].colour, TEXT);
    EXPECT_EQ(session_stats(session_figures(hot))[3], (StatLine{"processes", "120", TEXT_DIM}));
    EXPECT_EQ(session_stats(session_figures(hot))[1].value, "90%");
    EXPECT_EQ(session_stats(session_figures(hot))[2].value, "50%");
}

// The chart turns amber once at least a third of the samples are hot. A single 0.95 among three
// samples qualifies, among four it does not, and a session with no samples stays lime.
TEST(SessionsScreen, ChartAmberFromAThirdOfTheTimeHot) {
    EXPECT_EQ(session_chart_colour(session_figures(session("G", 1, {0.95f, 0.1f, 0.1f}))), AMBER);
    EXPECT_EQ(session_chart_colour(session_figures(session("G", 1, {0.95f, 0.1f, 0.1f, 0.1f}))),
              LIME);
    EXPECT_EQ(session_chart_colour(session_figures(session("G", 1, {}))), LIME);
}

// A default comparison is muted. A mean-CPU rise of 0.03 is already amber and a drop of 0.05 is
// green. A hot-share rise of 0.05 is amber even when the mean does not change.
TEST(SessionsScreen, ComparisonColourBands) {
    SessionComparison c;
    EXPECT_EQ(comparison_colour(c), MUTED);
    c.delta_mean_cpu = 0.03f; // the band needs strictly less
    EXPECT_EQ(comparison_colour(c), AMBER);
    c.delta_mean_cpu = -0.05f;
    EXPECT_EQ(comparison_colour(c), GREEN);
    c.delta_mean_cpu = 0;
    c.delta_hot_share = 0.05f;
    EXPECT_EQ(comparison_colour(c), AMBER);
}

// One run with one profile gives a muted pill that names no profile. Two runs with two profiles
// turn it amber and add the profile count. 600 s renders as "10m 00s".
TEST(SessionsScreen, RunsPillNamesProfilesOnlyFromTwo) {
    GameHistory history;
    history.sessions = 1;
    history.total_secs = 600;
    history.profiles = 1;
    EXPECT_EQ(game_runs_pill(history), (Pill{"1 run / 10m 00s", MUTED}));
    history.sessions = 2;
    history.profiles = 2;
    EXPECT_EQ(game_runs_pill(history), (Pill{"2 runs / 10m 00s / 2 profiles", AMBER}));
}

// Returns an index, not a session. Two "A" sessions both start at 20, and the later index, 3,
// wins. An unknown game gives an empty optional.
TEST(SessionsScreen, NewestSessionOfAGame) {
    const std::vector<Session> sessions = {session("A", 10, {}), session("B", 30, {}),
                                           session("A", 20, {}), session("A", 20, {})};
    EXPECT_EQ(newest_session_of("A", sessions), 3u); // equal starts: the later in the list
    EXPECT_EQ(newest_session_of("B", sessions), 1u);
    EXPECT_FALSE(newest_session_of("C", sessions));
}

TEST(SessionsScreen, StripPoints) {
    // R = (0, 0)-(114, 44): x from 7 to 107, y from 37 (low) to 7 (high).
    const auto two = strip_points({0.2f, 0.6f}, 0, 0, 114, 44);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], (StripPoint{7, 37}));
    EXPECT_EQ(two[1], (StripPoint{107, 7}));
    // A single point sits at the middle x, 57. Flat series, all-zero ones included, lie on the low
    // line instead of being stretched.
    const auto one = strip_points({0.5f}, 0, 0, 114, 44);
    EXPECT_EQ(one[0], (StripPoint{57, 37}));
    for (const auto& p : strip_points({0.4f, 0.4f, 0.4f}, 0, 0, 114, 44))
        EXPECT_FLOAT_EQ(p.y, 37);
    for (const auto& p : strip_points({0, 0}, 0, 0, 114, 44))
        EXPECT_FLOAT_EQ(p.y, 37);
}

// Thirteen sessions start 1000 apart. The card order runs newest first, from index 12 down to 1,
// so the cap of twelve drops index 0. The kept subtitle still counts all 13.
TEST(SessionsScreen, CardsNewestFirstAtMostTwelve) {
    std::vector<Session> sessions;
    for (std::uint64_t i = 0; i < 13; ++i)
        sessions.push_back(session("G", i * 1000, {}));
    const auto order = session_card_order(sessions);
    ASSERT_EQ(order.size(), 12u);
    EXPECT_EQ(order.front(), 12u);
    EXPECT_EQ(order.back(), 1u);
    EXPECT_EQ(kept_subtitle(sessions.size()), "13 kept");
    EXPECT_EQ(games_subtitle(1), "1 game");
    EXPECT_EQ(games_subtitle(2), "2 games");
}

// The pair holds the same-profile comparison first. It is shown even when the other comparison has
// more runs. Two empty sides give no comparison.
TEST(SessionsScreen, ShownComparisonPrefersTheSameProfile) {
    SessionComparison same;
    same.runs = 2;
    SessionComparison other;
    other.runs = 5;
    const auto both = shown_comparison({same, other});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->comparison.runs, 2u);
    EXPECT_EQ(both->context, "against your runs on this profile");
    const auto only_other = shown_comparison({std::nullopt, other});
    ASSERT_TRUE(only_other);
    EXPECT_EQ(only_other->context, "against your other runs");
    EXPECT_FALSE(shown_comparison({std::nullopt, std::nullopt}));
}

// For every index, the stored-figure functions must agree with the raw-session ones on presence
// and on values. The set covers a run with too few samples, another game, equal start times, a
// session without samples and a NaN sample.
TEST(SessionsScreen, ComparisonsFromFiguresMatchTheRecorder) {
    std::vector<Session> sessions = {
        session("A", 10, {0.2f, 0.5f, 0.95f}),
        session("A", 20, {0.3f, 0.91f, 0.4f, 0.1f}, "competitive"),
        session("A", 30, {0.9f, 0.8f}), // too few samples to be compared with
        session("B", 40, {0.1f, 0.1f, 0.1f}),
        session("A", 50, {0.6f, 0.7f, 0.99f, 0.5f}),
        session("A", 50, {0.7f, 0.7f, 0.7f}), // same start: never in each other's group
        session("A", 60, {}, "competitive"),
    };
    // A NaN CPU sample in the profiled session can make the derived values NaN. same_or_nan counts
    // two NaNs as a match.
    sessions[1].samples[2].cpu = std::numeric_limits<float>::quiet_NaN();
    std::vector<SessionFigures> figures;
    for (const auto& s : sessions)
        figures.push_back(session_figures(s));
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const auto expected = compare_session(sessions[i], sessions);
        const auto derived = compare_stored(i, sessions, figures);
        EXPECT_EQ(derived.first.has_value(), expected.first.has_value()) << i;
        EXPECT_EQ(derived.second.has_value(), expected.second.has_value()) << i;
        // Plain == is false for NaN, so two NaNs are accepted here.
        const auto same_or_nan = [](float a, float b) {
            return a == b || (std::isnan(a) && std::isnan(b));
        };
        const auto check = [&](const std::optional<SessionComparison>& a,
                               const std::optional<SessionComparison>& b) {
            // Presence is compared before the call, so values are compared only when both sides
            // hold one.
            if (!a || !b) return;
            EXPECT_EQ(a->runs, b->runs) << i;
            EXPECT_TRUE(same_or_nan(a->delta_mean_cpu, b->delta_mean_cpu)) << i;
            EXPECT_TRUE(same_or_nan(a->delta_peak_cpu, b->delta_peak_cpu)) << i;
            EXPECT_TRUE(same_or_nan(a->delta_hot_share, b->delta_hot_share)) << i;
            EXPECT_TRUE(same_or_nan(a->group_mean_cpu, b->group_mean_cpu)) << i;
        };
        check(derived.first, expected.first);
        check(derived.second, expected.second);
        const auto history = compare_with_game_history(sessions[i], sessions);
        const auto derived_history = compare_stored_with_game(i, sessions, figures);
        ASSERT_EQ(derived_history.has_value(), history.has_value()) << i;
        check(derived_history, history);
    }
}

TEST(SessionsScreen, TimeLabelInUtcCapitals) {
    EXPECT_EQ(session_time_label(951782400), "2000-02-29 00:00 UTC");
}

} // namespace
} // namespace varnowlet::gui
