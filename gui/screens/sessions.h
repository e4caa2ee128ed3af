// The Sessions screen: black box, by-game rows and the recorded-session cards, as derived from
// the stored sessions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/theme.h"
#include "measure/recorder.h"

namespace varnowlet::gui {

inline constexpr std::size_t session_cards_shown = 12;
inline constexpr std::size_t black_box_notes_shown = 3;

// A share 0..1 as "{:.0}%".
std::string share_percent(float share);

struct StatLine {
    std::string caption;
    std::string value;
    Rgba colour;
    bool operator==(const StatLine&) const = default;
};
// The four blocks under the recording chart.
std::array<StatLine, 4> recording_stats(const Session& session);
struct SessionFigures;
// The four key-value lines beside a stored session's chart.
std::array<StatLine, 4> session_stats(const SessionFigures& figures);
std::string recording_elapsed_text(const Session& session);
Rgba session_chart_colour(const SessionFigures& figures);
// "{} utc" in capitals.
std::string session_time_label(std::uint64_t started);

// Muted inside the same band, green when lighter, amber when heavier.
Rgba comparison_colour(const SessionComparison& comparison);

struct Pill {
    std::string text;
    Rgba colour;
    bool operator==(const Pill&) const = default;
};
Pill game_runs_pill(const GameHistory& history);
// The newest stored session of a game: latest start, of equal starts the later in the list.
std::optional<std::size_t> newest_session_of(std::string_view game,
                                             const std::vector<Session>& sessions);

struct StripPoint {
    float x = 0;
    float y = 0;
    bool operator==(const StripPoint&) const = default;
};
// The points of the mean-cpu strip in the rectangle (left, top, right, bottom).
std::vector<StripPoint> strip_points(const std::vector<float>& values, float left, float top,
                                     float right, float bottom);

// Newest first, at most twelve.
std::vector<std::size_t> session_card_order(const std::vector<Session>& sessions);

struct ShownComparison {
    SessionComparison comparison;
    std::string_view context;
};
// The same-profile group when there is one, else the other-profile group.
std::optional<ShownComparison> shown_comparison(const SessionComparisons& comparisons);

// What the comparisons need of one stored session, read in a single pass over its samples.
struct SessionFigures {
    float mean_cpu = 0;
    float peak_cpu = 0;
    float hot_share = 0;
    float mean_ram = 0;
    float peak_ram = 0;
    std::uint32_t peak_procs = 0;
    bool operator==(const SessionFigures&) const = default;
};
SessionFigures session_figures(const Session& session);
// The comparisons of the recorder, from figures read once per frame instead of once per pair:
// the session at index against the other stored sessions of its game (a different start, at
// least 3 samples), under the same profile and under another one.
SessionComparisons compare_stored(std::size_t index, const std::vector<Session>& sessions,
                                  const std::vector<SessionFigures>& figures);
std::optional<SessionComparison>
compare_stored_with_game(std::size_t index, const std::vector<Session>& sessions,
                         const std::vector<SessionFigures>& figures);

std::string games_subtitle(std::size_t games);
std::string kept_subtitle(std::size_t sessions);

} // namespace varnowlet::gui
