/*
 * Derives everything the Sessions screen shows from the stored sessions: stat lines, colours,
 * labels, the chart strip's points, which cards appear, and how one session compares with the
 * other runs of its game. session_figures reads a session's samples in one pass into a
 * SessionFigures. Callers keep a vector of those figures indexed exactly like the sessions vector
 * and pass both vectors to compare_stored or compare_stored_with_game. Those two pick the group
 * members with in_group and hand them to compare_group, which averages the members' figures and
 * subtracts the averages from the session's own. The stored-session stat lines and chart colour
 * read figures, not samples.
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

std::string share_percent(float share) { return fixed(static_cast<double>(share) * 100, 0) + "%"; }

std::array<StatLine, 4> recording_stats(const Session& session) {
    const float peak = session.peak_cpu();
    return {{
        {"cpu average", share_percent(session.mean_cpu()), TEXT},
        {"cpu peak", share_percent(peak), peak >= 0.9f ? AMBER : TEXT},
        {"memory peak", share_percent(session.peak_ram()), TEXT},
        {"clock peak", std::to_string(session.peak_clock()) + " MHz", CYAN},
    }};
}

// Built from precomputed figures; the process count is the largest per-sample count, drawn dimmed.
std::array<StatLine, 4> session_stats(const SessionFigures& figures) {
    return {{
        {"cpu average", share_percent(figures.mean_cpu), TEXT},
        {"cpu peak", share_percent(figures.peak_cpu), TEXT},
        {"memory peak", share_percent(figures.peak_ram), TEXT},
        {"processes", std::to_string(figures.peak_procs), TEXT_DIM},
    }};
}

std::string recording_elapsed_text(const Session& session) {
    return format_elapsed(session.duration_secs()) +
           " in. One sample every two seconds until the game exits.";
}

// Amber when 30% or more of the samples reached 0.9 cpu, lime otherwise.
Rgba session_chart_colour(const SessionFigures& figures) {
    return figures.hot_share >= 0.3f ? AMBER : LIME;
}

std::string session_time_label(std::uint64_t started) {
    return upper_text(format_datetime(started) + " utc");
}

Rgba comparison_colour(const SessionComparison& comparison) {
    // Being inside the band means the deltas differ from the group's averages by less than 0.03
    // mean cpu and 0.05 hot share. Outside the band, a negative mean-cpu delta is green even when
    // the hot share rose.
    if (std::abs(comparison.delta_mean_cpu) < 0.03f && std::abs(comparison.delta_hot_share) < 0.05f)
        return MUTED;
    return comparison.delta_mean_cpu < 0 ? GREEN : AMBER;
}

Pill game_runs_pill(const GameHistory& history) {
    std::string text = std::to_string(history.sessions) + " run" + plural_s(history.sessions) +
                       " / " + format_elapsed(history.total_secs);
    if (history.profiles >= 2) text += " / " + std::to_string(history.profiles) + " profiles";
    return {std::move(text), history.profiles >= 2 ? AMBER : MUTED};
}

std::optional<std::size_t> newest_session_of(std::string_view game,
                                             const std::vector<Session>& sessions) {
    std::optional<std::size_t> newest;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (sessions[i].game != game) continue;
        // On equal starts the later index wins, because of the >=.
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
    // Makes the range at least 2% of |hi| and never zero. For values 0.40 and 0.41 the range
    // becomes 0.02 * 0.41 = 0.0082 rather than 0.01.
    const float range = std::max({hi - lo, 0.02f * std::abs(hi), 1.0f / 8388608.0f});
    const float x_first = left + 7;
    const float x_last = right - 7;
    const float height = bottom - top;
    std::vector<StripPoint> points;
    const std::size_t n = values.size();
    for (std::size_t k = 0; k < n; ++k) {
        const float x = n == 1 ? (x_first + x_last) * 0.5f
                               : x_first + static_cast<float>(k) * (x_last - x_first) /
                                               static_cast<float>(n - 1);
        float level = (values[k] - lo) / range;
        // NaN samples, and any level that turns out NaN, are drawn at the bottom; levels outside
        // 0..1 are clamped onto the strip.
        level = std::isnan(level) ? 0 : std::clamp(level, 0.0f, 1.0f);
        points.push_back({x, (bottom - 7) - level * (height - 14)});
    }
    return points;
}

std::vector<std::size_t> session_card_order(const std::vector<Session>& sessions) {
    std::vector<std::size_t> order;
    // Takes indices from the end of the list backwards, capped at session_cards_shown.
    for (std::size_t i = sessions.size(); i-- > 0 && order.size() < session_cards_shown;)
        order.push_back(i);
    return order;
}

std::optional<ShownComparison> shown_comparison(const SessionComparisons& comparisons) {
    if (comparisons.first)
        return ShownComparison{*comparisons.first, "against your runs on this profile"};
    if (comparisons.second) return ShownComparison{*comparisons.second, "against your other runs"};
    return std::nullopt;
}

SessionFigures session_figures(const Session& session) {
    SessionFigures figures;
    // An empty session returns all-zero figures before the divisions by the sample count.
    if (session.samples.empty()) return figures;
    float cpu_sum = 0;
    float ram_sum = 0;
    std::size_t hot = 0;
    for (const Sample& sample : session.samples) {
        cpu_sum += sample.cpu;
        ram_sum += sample.ram;
        // A sample is hot at cpu 0.9 or above, the same threshold recording_stats uses for an
        // amber peak.
        if (sample.cpu >= 0.9f) ++hot;
        // Peaks start from zero, so a session whose values are all negative keeps peak 0.
        if (sample.cpu > figures.peak_cpu) figures.peak_cpu = sample.cpu;
        if (sample.ram > figures.peak_ram) figures.peak_ram = sample.ram;
        figures.peak_procs = std::max(figures.peak_procs, sample.procs);
    }
    const auto count = static_cast<float>(session.samples.size());
    // Samples with cpu 0.5, 0.95 and 0.9 give mean 0.783, peak 0.95 and hot share 2/3.
    figures.mean_cpu = cpu_sum / count;
    figures.mean_ram = ram_sum / count;
    figures.hot_share = static_cast<float>(hot) / count;
    return figures;
}

namespace {

bool in_group(const Session& candidate, const Session& session) {
    // Comparing start times also drops the session itself, along with any other session that
    // shares its start. Runs with fewer than 3 samples are left out.
    return candidate.game == session.game && candidate.started != session.started &&
           candidate.samples.size() >= 3;
}

std::optional<SessionComparison> compare_group(const SessionFigures& own,
                                               const std::vector<std::size_t>& group,
                                               const std::vector<SessionFigures>& figures) {
    // Returning early on an empty group keeps k above zero. The sum reuses SessionFigures as an
    // accumulator and fills only the four averaged fields.
    if (group.empty()) return std::nullopt;
    SessionFigures sum;
    for (const std::size_t member : group) {
        sum.mean_cpu += figures[member].mean_cpu;
        sum.peak_cpu += figures[member].peak_cpu;
        sum.hot_share += figures[member].hot_share;
        sum.mean_ram += figures[member].mean_ram;
    }
    const auto k = static_cast<float>(group.size());
    // Each delta is own minus group average, so a positive delta means this run was heavier. For
    // own mean 0.6 against members 0.5 and 0.4, the group mean is 0.45 and the delta is +0.15.
    return SessionComparison{
        .runs = group.size(),
        .group_mean_cpu = sum.mean_cpu / k,
        .group_hot_share = sum.hot_share / k,
        .delta_mean_cpu = own.mean_cpu - sum.mean_cpu / k,
        .delta_peak_cpu = own.peak_cpu - sum.peak_cpu / k,
        .delta_hot_share = own.hot_share - sum.hot_share / k,
        .delta_mean_ram = own.mean_ram - sum.mean_ram / k,
    };
}

} // namespace

SessionComparisons compare_stored(std::size_t index, const std::vector<Session>& sessions,
                                  const std::vector<SessionFigures>& figures) {
    // index must be valid for both sessions and figures; figures[i] has to belong to sessions[i].
    const Session& session = sessions[index];
    std::vector<std::size_t> same;
    std::vector<std::size_t> other;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (in_group(sessions[i], session))
            (sessions[i].profile == session.profile ? same : other).push_back(i);
    // first holds the same-profile comparison and second the other-profile one, which is the order
    // shown_comparison reads them in.
    return {compare_group(figures[index], same, figures),
            compare_group(figures[index], other, figures)};
}

std::optional<SessionComparison>
compare_stored_with_game(std::size_t index, const std::vector<Session>& sessions,
                         const std::vector<SessionFigures>& figures) {
    // The same members as compare_stored, but with profiles ignored, so all qualifying runs of the
    // game go into one group.
    std::vector<std::size_t> group;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (in_group(sessions[i], sessions[index])) group.push_back(i);
    return compare_group(figures[index], group, figures);
}

std::string games_subtitle(std::size_t games) {
    return std::to_string(games) + " game" + plural_s(games);
}

std::string kept_subtitle(std::size_t sessions) { return std::to_string(sessions) + " kept"; }

} // namespace varnowlet::gui
