/*
 * Turns stored and live sessions into the text, colours, points and card order the Sessions screen
 * draws, each as a small function of its arguments alone. The stat blocks, chart colour and
 * comparison colour choose theme colours from fixed thresholds, while newest_session_of,
 * session_card_order and shown_comparison decide which session or comparison appears. strip_points
 * maps a series of floats into a drawing rectangle. Here session_stats and session_chart_colour
 * take a Session and call its own mean, peak and share accessors.
 */
#include <algorithm>
#include <cmath>

#include "common/util.h"
#include "kit/text.h"
#include "screens/screen_text.h"
#include "screens/sessions.h"
#include "shell/job.h"

namespace varnowlet::gui {

using namespace theme;

// Scales the 0..1 share to a percentage with no decimals, so 0.5 becomes "50%".
std::string share_percent(float share) { return fixed(static_cast<double>(share) * 100, 0) + "%"; }

std::array<StatLine, 4> recording_stats(const Session& session) {
    const float peak = session.peak_cpu();
    // Only the cpu peak changes colour, turning amber at 0.9 and above; the clock line prints
    // peak_clock as a number of MHz.
    return {{
        {"cpu average", share_percent(session.mean_cpu()), TEXT},
        {"cpu peak", share_percent(peak), peak >= 0.9f ? AMBER : TEXT},
        {"memory peak", share_percent(session.peak_ram()), TEXT},
        {"clock peak", std::to_string(session.peak_clock()) + " MHz", CYAN},
    }};
}

std::array<StatLine, 4> session_stats(const Session& session) {
    return {{
        {"cpu average", share_percent(session.mean_cpu()), TEXT},
        {"cpu peak", share_percent(session.peak_cpu()), TEXT},
        {"memory peak", share_percent(session.peak_ram()), TEXT},
        {"processes", std::to_string(session.peak_procs()), TEXT_DIM},
    }};
}

std::string recording_elapsed_text(const Session& session) {
    return format_elapsed(session.duration_secs()) +
           " in. One sample every two seconds until the game exits.";
}

// Amber once at least 30% of the session counts as hot, lime below that.
Rgba session_chart_colour(const Session& session) {
    return session.hot_share() >= 0.3f ? AMBER : LIME;
}

std::string session_time_label(std::uint64_t started) {
    return upper_text(format_datetime(started) + " utc");
}

Rgba comparison_colour(const SessionComparison& comparison) {
    // Both deltas must sit inside the band (mean cpu within 0.03, hot share within 0.05) for
    // muted. Outside it, only the sign of the mean-cpu delta decides: delta_mean_cpu -0.01 with
    // delta_hot_share +0.08 leaves the band and still shows green.
    if (std::abs(comparison.delta_mean_cpu) < 0.03f && std::abs(comparison.delta_hot_share) < 0.05f)
        return MUTED;
    return comparison.delta_mean_cpu < 0 ? GREEN : AMBER;
}

Pill game_runs_pill(const GameHistory& history) {
    std::string text = std::to_string(history.sessions) + " run" + plural_s(history.sessions) +
                       " / " + format_elapsed(history.total_secs);
    // The profile count and the amber colour appear only when the game was played under two or
    // more profiles.
    if (history.profiles >= 2) text += " / " + std::to_string(history.profiles) + " profiles";
    return {std::move(text), history.profiles >= 2 ? AMBER : MUTED};
}

std::optional<std::size_t> newest_session_of(std::string_view game,
                                             const std::vector<Session>& sessions) {
    std::optional<std::size_t> newest;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (sessions[i].game != game) continue;
        // The >= lets a later index with the same start replace an earlier one.
        if (!newest || sessions[i].started >= sessions[*newest].started) newest = i;
    }
    return newest;
}

std::vector<StripPoint> strip_points(const std::vector<float>& values, float left, float top,
                                     float right, float bottom) {
    float lo = 0;
    float hi = 0;
    bool any = false;
    for (const float v : values) {
        if (std::isnan(v)) continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    // The floors keep a flat series from dividing by zero. With every value 0.5 the range is 0.01
    // and each level is 0, so all points sit on the bottom line. With no non-NaN values, lo and hi
    // stay 0 and the range is 2^-23.
    const float range = std::max({hi - lo, 0.02f * std::abs(hi), 1.0f / 8388608.0f});
    const float x_first = left + 7;
    const float x_last = right - 7;
    const float height = bottom - top;
    std::vector<StripPoint> points;
    const std::size_t n = values.size();
    for (std::size_t k = 0; k < n; ++k) {
        // A single value is centred; otherwise points are spread evenly across the 7-pixel inset.
        // With left 0, right 114 and three values, x is 7, 57 and 107.
        const float x = n == 1 ? (x_first + x_last) * 0.5f
                               : x_first + static_cast<float>(k) * (x_last - x_first) /
                                               static_cast<float>(n - 1);
        float level = (values[k] - lo) / range;
        level = std::isnan(level) ? 0 : std::clamp(level, 0.0f, 1.0f);
        // Level 1 lands at top + 7 and level 0 at bottom - 7, the same 7-pixel inset as the x
        // axis.
        points.push_back({x, (bottom - 7) - level * (height - 14)});
    }
    return points;
}

std::vector<std::size_t> session_card_order(const std::vector<Session>& sessions) {
    std::vector<std::size_t> order;
    // Walks indices from the end of the list backwards and stops at session_cards_shown. With 20
    // sessions the order is 19 down to 8.
    for (std::size_t i = sessions.size(); i-- > 0 && order.size() < session_cards_shown;)
        order.push_back(i);
    return order;
}

std::optional<ShownComparison> shown_comparison(const SessionComparisons& comparisons) {
    // The same-profile comparison wins whenever both exist.
    if (comparisons.first)
        return ShownComparison{*comparisons.first, "against your runs on this profile"};
    if (comparisons.second) return ShownComparison{*comparisons.second, "against your other runs"};
    return std::nullopt;
}

std::string games_subtitle(std::size_t games) {
    return std::to_string(games) + " game" + plural_s(games);
}

std::string kept_subtitle(std::size_t sessions) { return std::to_string(sessions) + " kept"; }

} // namespace varnowlet::gui
