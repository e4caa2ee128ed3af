// The Sessions body: the black box, the per-game comparison and every stored session, newest
// first, with the two-click forget.
#include "screens/sessions.h"

#include <algorithm>

#include "common/util.h"
#include "kit/gauges.h"
#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "screens/screen_parts.h"
#include "screens/screens.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Draws a fixed text card that reads nothing from the App.
void black_box_idle_card() {
    card([] {
        status_dot(MUTED, false, 14);
        same_row(6);
        kicker("black box");
        same_row(8);
        pill("waiting", MUTED);
        space_y(6);
        label(Family::Display, 24, TEXT, "Nothing recording");
        space_y(4);
        wrapped_text("The black box opens by itself when auto-boost applies a profile to a game "
                     "and closes when that game exits. Nothing is recorded from a game Varnowlet "
                     "did not boost, and nothing is uploaded.",
                     MUTED, 11.5f);
    });
}

// Lays out the game, elapsed time, CPU chart and stats, and at most black_box_notes_shown notes.
// The stats sit in one row, 30 apart.
void black_box_recording_card(const Session& session) {
    card([&] {
        status_dot(RED, true, 14);
        same_row(6);
        kicker("black box");
        same_row(8);
        pill("recording", RED);
        same_row(0);
        // Upper-cased and measured with the caption settings (mono 9.5, spacing 1.2), so
        // push_to_right ends the count at the row's right edge.
        const std::string count = upper_text(std::to_string(session.samples.size()) + " samples");
        push_to_right(text_size(Family::Mono, 9.5f, count, 1.2f).x);
        caption(count);
        space_y(8);
        label(Family::Display, 28, TEXT, session.game);
        space_y(2);
        label(Family::Body, 12.5f, TEXT_DIM, recording_elapsed_text(session));
        space_y(10);
        const auto series = session.cpu_series();
        line_chart(available_width(), 96, series, RED);
        space_y(8);
        const auto stats = recording_stats(session);
        for (std::size_t i = 0; i < stats.size(); ++i) {
            // same_row before every stat but the first puts them side by side. Each group keeps
            // one stat's caption and value together as a single item.
            if (i > 0) same_row(30);
            ImGui::BeginGroup();
            muted_label_fmt(stats[i].caption, stats[i].value, stats[i].colour, "");
            ImGui::EndGroup();
        }
        if (!session.notes.empty()) {
            space_y(8);
            rule_strip(1);
            space_y(4);
            const std::size_t shown = std::min(session.notes.size(), black_box_notes_shown);
            for (std::size_t i = 0; i < shown; ++i)
                label(Family::Body, 12.5f, TEXT_DIM, session.notes[i]);
        }
    });
}

void mean_cpu_strip(const GameHistory& history) {
    // Leaves 224 pixels for the cells on either side, but never goes below 120. With fewer than
    // two sessions, a sentence replaces the chart.
    const float width = std::max(available_width() - 224, 120.0f);
    const Response area = allocate({width, 44}, Sense::Hover);
    ImDrawList* list = painter();
    if (history.sessions < 2) {
        paint_text(list, Family::Body, 12.5f, {area.min.x, area.centre().y}, TEXT_DIM,
                   "one run so far - nothing to compare yet", 0, Anchor::LeftCentre);
        return;
    }
    list->AddRectFilled(area.min, area.max, im(CHART_BG), 4);
    for (int q = 1; q <= 3; ++q) {
        // Example: with q at 1, 2 and 3 on a 44-high strip, the lines fall 11, 22 and 33 below the
        // top.
        const float y = area.min.y + area.height() * static_cast<float>(q) / 4;
        list->AddLine({area.min.x, y}, {area.max.x, y}, im(RAISED), 1);
    }
    const auto points =
        strip_points(history.cpu_means, area.min.x, area.min.y, area.max.x, area.max.y);
    // The line needs at least two points; the dots are drawn for every point regardless.
    if (points.size() >= 2) {
        for (const auto& p : points)
            list->PathLineTo({p.x, p.y});
        list->PathStroke(im(LIME), 0, 1.2f);
    }
    for (const auto& p : points) {
        list->AddCircleFilled({p.x, p.y}, 4.5f, im(Rgba{35, 44, 13, 46}));
        list->AddCircleFilled({p.x, p.y}, 2.2f, im(LIME));
    }
}

// The stored sessions with their figures, read once per frame.
struct StoredSessions {
    // Borrows the App's vector, so this struct must not outlive it. figures[i] belongs to
    // sessions[i].
    const std::vector<Session>& sessions;
    std::vector<SessionFigures> figures;
};

void by_game_comparison(const GameHistory& history, const StoredSessions& stored) {
    std::optional<SessionComparison> comparison;
    // The badge compares only the newest session of this game with the stored ones.
    if (const auto newest = newest_session_of(history.game, stored.sessions))
        comparison = compare_stored_with_game(*newest, stored.sessions, stored.figures);
    ImGui::BeginGroup();
    {
        // allocate reserves a fixed 214 by 44 cell. The cursor then jumps back to its top-left to
        // draw the name and pills inside it. Finally it moves to the bottom-left, so the group is
        // as tall as the cell whatever it holds.
        const Response cell = allocate({214, 44}, Sense::Hover);
        ImGui::SetCursorScreenPos(cell.min);
        ImGui::BeginGroup();
        label(Family::Display, 16, TEXT, ellipsize(history.game, 22));
        space_y(3);
        const Pill runs = game_runs_pill(history);
        pill(runs.text, runs.colour);
        if (comparison) {
            same_row(4);
            pill(comparison_badge_text(*comparison), comparison_colour(*comparison));
        }
        ImGui::EndGroup();
        ImGui::SetCursorScreenPos({cell.min.x, cell.max.y});
    }
    ImGui::EndGroup();
    same_row(10);
    mean_cpu_strip(history);
    same_row(10);
    column(214, [&] {
        caption_fmt("cpu average", share_percent(history.mean_cpu), TEXT);
        space_y(3);
        // A hot-band share of 0.3 or more shows amber.
        caption_fmt("in the hot band", share_percent(history.mean_hot_share),
                    history.mean_hot_share >= 0.3f ? AMBER : TEXT_DIM);
    });
}

void by_game_card(const std::vector<GameHistory>& games, const StoredSessions& stored) {
    card([&] {
        for (std::size_t i = 0; i < games.size(); ++i) {
            if (i > 0) {
                space_y(7);
                rule_strip(1);
                space_y(7);
            }
            // Pushing the index keeps each game's widget ids distinct when two games draw the same
            // widgets.
            ImGui::PushID(static_cast<int>(i));
            by_game_comparison(games[i], stored);
            ImGui::PopID();
        }
    });
}

// Draws nothing when shown_comparison gives no comparison. The other-profile line appears only
// when other_profile_text returns text.
void comparison_part(std::size_t index, const StoredSessions& stored) {
    const SessionComparisons comparisons = compare_stored(index, stored.sessions, stored.figures);
    const auto shown = shown_comparison(comparisons);
    if (!shown) return;
    space_y(5);
    pill(comparison_badge_text(shown->comparison), comparison_colour(shown->comparison));
    same_row(8);
    kicker(shown->context);
    space_y(2);
    wrapped_text(session_comparison_text(shown->comparison), MUTED, 11.5f);
    if (const auto other = other_profile_text(comparisons)) {
        space_y(3);
        wrapped_text(*other, TEXT_DIM, 11.5f);
    }
}

// The index must be valid for both sessions and figures, which run in the same order.
void session_card(std::size_t index, const StoredSessions& stored) {
    const Session& session = stored.sessions[index];
    const SessionFigures& figures = stored.figures[index];
    card([&] {
        label(Family::Display, 19, TEXT, session.game);
        same_row(8);
        pill(format_elapsed(session.duration_secs()), MUTED);
        same_row(0);
        const std::string time = session_time_label(session.started);
        push_to_right(text_size(Family::Mono, 9.5f, time, 1.2f).x);
        caption(time);
        space_y(6);
        const auto series = session.cpu_series();
        // Leaves 250 pixels for the stats column, but the chart is never narrower than 220.
        line_chart(std::max(available_width() - 250, 220.0f), 58, series,
                   session_chart_colour(figures));
        same_row(14);
        // Clamped to 1 so the stats column still gets a positive width when the chart fills the
        // row.
        column(std::max(available_width(), 1.0f), [&] {
            for (const auto& stat : session_stats(figures))
                caption_fmt(stat.caption, stat.value, stat.colour);
        });
        if (session.profile) {
            space_y(5);
            kicker("profile");
            same_row(4);
            pill(*session.profile, CYAN);
        }
        space_y(6);
        wrapped_text(session_verdict(session), MUTED, 11.5f);
        comparison_part(index, stored);
    });
}

void recorded_sessions(const App& app, const StoredSessions& stored, ActionList& actions) {
    // With no sessions, a hint card appears and the forget button is not drawn.
    if (app.sessions.empty()) {
        card([] {
            label(Family::Body, 12.5f, TEXT_DIM,
                  "No sessions yet. Play a game that is in the library with auto-boost on, and "
                  "it appears here afterwards.");
        });
        return;
    }
    for (const std::size_t index : session_card_order(app.sessions)) {
        // The ids are positions in app.sessions, not display positions, so each card's ids stay
        // tied to its own session whatever the order.
        ImGui::PushID(static_cast<int>(index));
        session_card(index, stored);
        ImGui::PopID();
        space_y(8);
    }
    space_y(10);
    // The label follows app.forget_armed. Each click only queues ForgetSessions, and the arm is
    // not changed here.
    if (button(app.forget_armed ? "Confirm: delete history" : "Forget history", ButtonStyle::Danger)
            .clicked)
        actions.push_back(Action::ForgetSessions{});
    same_row(8);
    kicker("sessions.json in the data folder");
}

} // namespace

void draw_sessions(App& app, ActionList& actions) {
    // Draws the recording card only when a recorder exists and reports an open session; otherwise
    // the idle card appears.
    const Session* open =
        app.recorder && app.recorder->open_session() ? &*app.recorder->open_session() : nullptr;
    if (open)
        black_box_recording_card(*open);
    else
        black_box_idle_card();
    // Computes the figures once per frame, in the same order as app.sessions, so index i matches
    // in both the by-game and per-session cards.
    StoredSessions stored{app.sessions, {}};
    stored.figures.reserve(app.sessions.size());
    for (const Session& session : app.sessions)
        stored.figures.push_back(session_figures(session));
    const auto games = sessions_by_game(app.sessions);
    // Skips the by-game section entirely when sessions_by_game returns no games.
    if (!games.empty()) {
        space_y(14);
        section_heading("By game", games_subtitle(games.size()));
        by_game_card(games, stored);
    }
    space_y(14);
    section_heading("Recorded sessions", kept_subtitle(app.sessions.size()));
    recorded_sessions(app, stored, actions);
}

} // namespace varnowlet::gui
