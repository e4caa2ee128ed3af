// The Games body: the auto-boost card, the library list, and the selected game's details with
// its profile editor and the boosted launch. Values come from games_view.cpp.
#include "screens/games.h"

#include <algorithm>

#include "common/util.h"
#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "screens/screen_parts.h"
#include "screens/screen_text.h"
#include "screens/screens.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// top is kept so the label after same_row returns to the row's starting height, beside the 16x16
// spinner.
void games_loading() {
    const float top = ImGui::GetCursorPosY();
    // The toolkit has no spinner of its own in this version: a turning arc.
    const Response r = allocate({16, 16}, Sense::Hover);
    // The arc turns 6 radians per second and spans 4.2 of them, leaving a gap of about 2.08
    // radians.
    const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
    painter()->PathArcTo(r.centre(), 6, t, t + 4.2f, 16);
    painter()->PathStroke(im(TEXT_DIM), 0, 2);
    same_row(8);
    ImGui::SetCursorPosY(top);
    label(Family::Body, 12.5f, TEXT_DIM, "Reading Steam, Epic, GOG and Riot manifests...");
}

void games_empty_state(ActionList& actions) {
    card([&] {
        label(Family::Display, 18, TEXT, "No game libraries found");
        space_y(4);
        wrapped_text("Varnowlet reads the launchers' own manifests. Install a game through Steam, "
                     "Epic or GOG and rescan.",
                     TEXT_DIM, 12.5f);
        space_y(8);
        if (button("rescan", ButtonStyle::Secondary).clicked)
            actions.push_back(Action::RescanGames{});
    });
}

// Clicking only queues ToggleAutoBoost; enabled is taken by value and is not flipped here. The
// switch is nudged down 1 to line up with the label.
void auto_boost_switch(bool enabled, ActionList& actions) {
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 1);
    if (toggle_switch(enabled).clicked) actions.push_back(Action::ToggleAutoBoost{});
    same_row(10);
    ImGui::SetCursorPosY(top);
    label(Family::Body, 12.5f, TEXT_DIM,
          enabled ? "Games started from any launcher get their profile, and lose it on exit"
                  : "Switch on to boost games launched outside Varnowlet");
}

void auto_boost_card(const Watcher& watcher, ActionList& actions) {
    card([&] {
        // The subtitle and the mono status line's colour both follow watcher.enabled.
        section_heading("Auto-boost", watcher.enabled ? "watching the process list" : "off");
        space_y(6);
        auto_boost_switch(watcher.enabled, actions);
        space_y(4);
        label(Family::Mono, 11, watcher.enabled ? LIME : MUTED, watcher.status_line());
        const auto boosts = watcher.active_boosts();
        if (!boosts.empty()) {
            space_y(6);
            for (const ActiveBoostRow& row : boosts) {
                // Each boost row draws its dot 5 lower than the text so the dot centres on the
                // line, then resets to top for the labels.
                const float top = ImGui::GetCursorPosY();
                ImGui::SetCursorPosY(top + 5);
                status_dot(LIME, true, 6);
                same_row(6);
                ImGui::SetCursorPosY(top);
                label(Family::Body, 12.5f, TEXT, row.game);
                same_row(8);
                label(Family::Body, 12.5f, TEXT_DIM, boost_row_text(row));
            }
        }
        const auto events = recent_watch_events(watcher.events);
        if (!events.empty()) {
            space_y(8);
            rule_strip(1);
            space_y(5);
            for (const WatchEvent& event : events) {
                // The word and its colour come from the event kind. The mixed offsets (3, 0, 1, 3)
                // line up the four different font sizes on one row.
                const WordColour style = watch_event_style(event.kind);
                const float top = ImGui::GetCursorPosY();
                ImGui::SetCursorPosY(top + 3);
                label(Family::Mono, 9, style.colour, style.word);
                same_row(8);
                ImGui::SetCursorPosY(top);
                label(Family::Body, 11.5f, TEXT, event.game);
                same_row(8);
                ImGui::SetCursorPosY(top + 1);
                label(Family::Body, 10.5f, TEXT_DIM, event.detail);
                same_row(8);
                ImGui::SetCursorPosY(top + 3);
                label(Family::Mono, 9, MUTED, format_datetime(event.at));
            }
        } else if (watcher.enabled) {
            space_y(4);
            label(Family::Body, 10.5f, MUTED,
                  "Nothing has started since the watcher was switched on.");
        }
    });
}

void draw_game_library(const App& app, const std::vector<std::string>& running,
                       ActionList& actions) {
    section_heading("Library", library_subtitle(app.games.size(), running));
    space_y(4);
    const float width = available_width();
    for (std::size_t i = 0; i < app.games.size(); ++i) {
        const GameEntry& game = app.games[i];
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Rows outside the visible area get a Dummy of the same 52 height, so scroll extents and
        // later rows keep their positions; clicks on those rows are not handled.
        if (!ImGui::IsRectVisible(at, {at.x + width, at.y + 52})) {
            ImGui::Dummy({width, 52});
            continue;
        }
        const Response strip = allocate({width, 52}, Sense::Click);
        ImDrawList* list = painter();
        // The selected row gets a raised fill and a 2-wide lime bar; the hover fill and hand
        // cursor apply only to rows that are not selected.
        if (app.selected_game == i) {
            list->AddRectFilled(strip.min, strip.max, im(RAISED), 4);
            list->AddRectFilled(strip.min, {strip.min.x + 2, strip.max.y}, im(LIME));
        } else if (strip.hovered) {
            list->AddRectFilled(strip.min, strip.max, IM_COL32(11, 13, 15, 128), 4);
            pointing_hand();
        }
        // Clipping keeps long names and detail lines inside the strip.
        list->PushClipRect(strip.min, strip.max, true);
        paint_text(list, Family::Body, 13, {strip.min.x + 12, strip.min.y + 15}, TEXT, game.name, 0,
                   Anchor::LeftCentre);
        paint_text(list, Family::Mono, 10, {strip.min.x + 12, strip.min.y + 33}, MUTED,
                   game_detail_line(game), 0, Anchor::LeftCentre);
        list->PopClipRect();
        // The index i refers into app.games, which selected_game reads back.
        if (strip.clicked) actions.push_back(Action::SelectGame{i});
    }
}

// ---- right column

void engine_row(const GameEntry& game) {
    const EngineCard engine = engine_card(guess_engine(game));
    card([&] {
        const float right = ImGui::GetCursorScreenPos().x + available_width();
        const float top = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(top + 3);
        caption("ENGINE");
        same_row(8);
        ImGui::SetCursorPosY(top);
        pill(engine.name, BLUE);
        // The presets caption is right-aligned: its x is the card's right edge less its width, and
        // its y is the pill's top plus 3.
        const std::string presets =
            upper_text(std::to_string(profile_templates.size()) + " presets");
        place_at(right - caption_width(presets), ImGui::GetItemRectMin().y + 3);
        caption(presets);
        space_y(3);
        wrapped_text(engine.note, TEXT_DIM, 11.5f);
    });
}

void anticheat_row(AntiCheat kind, const std::vector<std::string>& running) {
    const AntiCheatCard ac = anticheat_card(kind);
    card([&] {
        const float right = ImGui::GetCursorScreenPos().x + available_width();
        const float top = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(top + 3);
        caption("ANTI-CHEAT");
        same_row(8);
        ImGui::SetCursorPosY(top);
        pill(ac.pill, ac.colour);
        // "loaded now" shows only when an anti-cheat of this kind is in the running list; an empty
        // never-touched line is skipped.
        if (anticheat_loaded(kind, running)) {
            const float w = text_size(Family::Mono, 10, "loaded now").x;
            place_at(right - w, ImGui::GetItemRectMin().y + 3);
            label(Family::Mono, 10, AMBER, "loaded now");
        }
        space_y(3);
        wrapped_text(anticheat_boundary_text, TEXT_DIM, 11);
        if (const std::string line = never_touched_line(kind); !line.empty()) {
            space_y(4);
            wrapped_text(line, MUTED, 10.5f);
        }
    });
}

void tips_card(const MachineFacts& facts) {
    const auto tips = gpu_tips(facts);
    // With no tips, neither the card nor the trailing 10 spacing is drawn.
    if (tips.empty()) return;
    card([&] {
        // The subtitle reads "no changes made" only when not elevated. At most three tips are
        // listed, the highlighted ones with an amber dot.
        section_heading("From your graphics card", facts.elevated ? "" : "no changes made");
        space_y(4);
        for (std::size_t i = 0; i < std::min<std::size_t>(tips.size(), 3); ++i) {
            const GpuTip& tip = tips[i];
            const float top = ImGui::GetCursorPosY();
            status_dot(tip.highlight ? AMBER : BLUE, true, 12);
            same_row(8);
            ImGui::SetCursorPosY(top);
            // The column is at least 40 wide so text still has room in a narrow card.
            column(std::max(40.0f, available_width()), [&] {
                label(Family::Body, 12, TEXT, tip.title);
                wrapped_text(tip.text, MUTED, 10.5f);
            });
            space_y(6);
        }
    });
    space_y(10);
}

template <class Value>
void choice_row(const char* const* labels, const Value* values, std::size_t count, Value& current) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i) same_row(6);
        const bool chosen = current == values[i];
        if (button(labels[i], chosen ? ButtonStyle::Primary : ButtonStyle::Quiet).clicked)
            current = values[i];
    }
}

void switch_row(bool& flag, std::string_view text) {
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 2);
    // The flag is flipped in place on click, unlike the auto-boost switch, which queues an action.
    if (toggle_switch(flag).clicked) flag = !flag;
    same_row(10);
    ImGui::SetCursorPosY(top);
    label(Family::Body, 12.5f, TEXT_DIM, text);
}

void profile_launch_buttons(const GameEntry& game, ActionList& actions) {
    if (launch_offered(game)) {
        // SaveProfile is queued before LaunchBoosted, so the list carries the save first; Save
        // profile is always offered.
        if (button("Launch boosted", ButtonStyle::Primary).clicked) {
            actions.push_back(Action::SaveProfile{});
            actions.push_back(Action::LaunchBoosted{});
        }
        same_row(8);
    }
    if (button("Save profile", ButtonStyle::Secondary).clicked)
        actions.push_back(Action::SaveProfile{});
}

void profile_card(const GameEntry& game, Profile& copy, const MachineFacts& facts,
                  ActionList& actions) {
    card([&] {
        section_heading("Profile", game.launcher);
        space_y(4);
        label(Family::Display, 19, TEXT, game.name);
        space_y(2);
        label(Family::Mono, 10, MUTED, game.install_dir);
        space_y(10);
        caption("TEMPLATES");
        same_row(8);
        label(Family::Body, 10, MUTED, "\xE2\x80\x94 hover one to see who it is for");
        space_y(3);
        // Template clicks go through ApplyProfileTemplate by id, while priority, affinity and
        // switches edit copy directly; the highlighted index marks the matching button Primary.
        const auto chosen = highlighted_template(copy);
        const float right = ImGui::GetCursorScreenPos().x + available_width();
        for (std::size_t i = 0; i < profile_templates.size(); ++i) {
            const ProfileTemplate& t = profile_templates[i];
            if (i) {
                same_row(6);
                // Wraps when the next button would run past the card.
                if (ImGui::GetCursorScreenPos().x + button_width(t.button) > right)
                    ImGui::NewLine();
            }
            const Response r =
                button(t.button, chosen == i ? ButtonStyle::Primary : ButtonStyle::Quiet);
            tooltip(r, t.hover);
            if (r.clicked) actions.push_back(Action::ApplyProfileTemplate{std::string(t.id)});
        }
        space_y(8);
        caption("PROCESS PRIORITY");
        space_y(3);
        static constexpr const char* priority_labels[] = {"Normal", "Above", "High"};
        static constexpr Priority priorities[] = {Priority::Default, Priority::AboveNormal,
                                                  Priority::High};
        // The counts passed here must match the lengths of the static label and value arrays.
        choice_row(priority_labels, priorities, 3, copy.priority);
        space_y(8);
        caption("CPU AFFINITY");
        space_y(3);
        static constexpr const char* affinity_labels[] = {"All cores", "Performance only"};
        static constexpr Affinity affinities[] = {Affinity::AllCores, Affinity::PerformanceCores};
        choice_row(affinity_labels, affinities, 2, copy.affinity);
        // The amber notes only explain the choice; the affinity and GPU settings stay as chosen.
        if (affinity_note(copy, facts))
            label(Family::Body, 10.5f, AMBER,
                  "This CPU has one core class, so affinity is left alone.");
        space_y(10);
        rule_strip(1);
        space_y(6);
        switch_row(copy.disable_fullscreen_optimizations,
                   "Disable fullscreen optimizations for this exe");
        switch_row(copy.precision_timer, "Hold a precision timer while it runs");
        switch_row(copy.switch_power_plan, "Switch to the high performance plan");
        switch_row(copy.close_background, "Trim background processes");
        switch_row(copy.gpu_preference, "Ask Windows for the high performance GPU");
        if (gpu_note(copy, facts))
            label(Family::Body, 10.5f, AMBER,
                  "This machine has one graphics adapter, so the preference changes nothing "
                  "here.");
        space_y(12);
        profile_launch_buttons(game, actions);
        space_y(6);
        // The footnote follows launch_offered, the same test that shows or hides Launch boosted.
        wrapped_text(launch_offered(game)
                         ? "Launches run from this window. Fullscreen optimizations and the plan "
                           "are journalled and can be reverted from the Journal tab."
                         : "This entry is the shared Java runtime: it is watched and boosted "
                           "while it runs, but never launched from here.",
                     MUTED, 10.5f);
    });
}

void draw_profile_editor(App& app, const std::vector<std::string>& running, ActionList& actions) {
    const GameEntry* game = selected_game(app.games, app.selected_game);
    // With no selection, only a hint card is drawn.
    if (!game) {
        card([] { wrapped_text("Select a game to set up its profile.", TEXT_DIM, 12.5f); });
        return;
    }
    // A selected game with no editor profile draws nothing in the right column.
    if (!app.profile_editor) return;
    // Widgets edit this copy, and it is written back after all cards are drawn, on every frame the
    // editor is shown.
    Profile copy = *app.profile_editor;
    engine_row(*game);
    space_y(10);
    anticheat_row(anticheat_for_game(*game), running);
    space_y(10);
    tips_card(app.facts);
    profile_card(*game, copy, app.facts, actions);
    app.profile_editor = std::move(copy);
}

} // namespace

void draw_games(App& app, ActionList& actions) {
    // Loading and Empty return before the auto-boost card and columns, so neither is drawn in
    // those states.
    switch (games_state(app.games_scanning, app.games.size())) {
    case GamesState::Loading:
        games_loading();
        return;
    case GamesState::Empty:
        games_empty_state(actions);
        return;
    case GamesState::Library:
        break;
    }
    // From the table the shell already holds: no process snapshot in the frame.
    const auto running = running_anticheats_in(app.process_rows);
    auto_boost_card(app.watcher, actions);
    space_y(12);
    const float width = available_width();
    // Same split rule as band_widths but at 52%: 1000 gives left 513 and right 473 around a 14
    // gap.
    const float left = 0.52f * width - 7;
    two_columns(
        left, 14, width - left - 14, [&] { draw_game_library(app, running, actions); },
        [&] { draw_profile_editor(app, running, actions); });
}

} // namespace varnowlet::gui
