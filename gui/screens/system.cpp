// The System body: hardware, session switches and the processes by load on the left; ProBalance,
// startup entries and the diagnostics on the right. Values come from system_view.cpp.
#include "screens/system.h"

#include <algorithm>

#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "screens/screen_parts.h"
#include "screens/screen_text.h"
#include "screens/screens.h"
#include "shell/action_runner.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// The switch is nudged down 1 to line up with the label, then the cursor goes back to top so the
// label starts on the same row. A click only queues TogglePrecisionTimer; nothing changes here.
void precision_timer_toggle(std::uint8_t state, ActionList& actions) {
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 1);
    if (toggle_switch(timer_switch_on(state)).clicked)
        actions.push_back(Action::TogglePrecisionTimer{});
    same_row(10);
    ImGui::SetCursorPosY(top);
    label(Family::Body, 12.5f, TEXT_DIM, "Hold a 0.5 ms timer while Varnowlet is open");
}

// All three buttons share one row, and each only queues its action.
void machine_buttons(ActionList& actions) {
    if (button("Refresh hardware", ButtonStyle::Secondary).clicked)
        actions.push_back(Action::RereadMachine{});
    same_row(8);
    if (button("Trim memory", ButtonStyle::Secondary).clicked)
        actions.push_back(Action::TrimAllProcesses{});
    same_row(8);
    if (button("Inspect processes", ButtonStyle::Quiet).clicked)
        actions.push_back(Action::RefreshProcesses{});
}

void process_load_row(App& app, const LoadRow& load, ActionList& actions) {
    // load.row points into app.process_rows (through load_rows), so that vector must stay
    // unchanged while this frame draws the rows.
    const ProcessRow& row = *load.row;
    // The right edge is read before any item moves the cursor, so the close button can be
    // right-aligned against it.
    const float right = ImGui::GetCursorScreenPos().x + available_width();
    const float top = ImGui::GetCursorScreenPos().y;
    place_at(ImGui::GetCursorScreenPos().x, top + 6);
    label(Family::Body, 12, load.name_colour, row.name);
    same_row(8);
    // The mono figures sit 3 lower than the name, which starts 6 below the row top.
    place_at(ImGui::GetCursorScreenPos().x, top + 9);
    label(Family::Mono, 9.5f, MUTED, load.text);
    if (load.closable) {
        // Two clicks: the first arms this very process, the second closes it.
        const bool armed = close_armed_for(app.close_armed, row);
        const std::string_view text = armed ? "close - sure?" : "close";
        place_at(right - button_width(text), top);
        // The close action is queued only when the button is clicked and press_close also returns
        // true. Otherwise the click just arms this row.
        if (button(text, armed ? ButtonStyle::Danger : ButtonStyle::Quiet).clicked &&
            press_close(app.close_armed, row))
            actions.push_back(Action::CloseProcess{row.pid});
    }
}

void draw_hardware_panel(App& app, ActionList& actions) {
    card([&] {
        section_heading("Hardware", "read only");
        space_y(4);
        for (const HardwareRow& row : hardware_rows(app.facts, app.live.cpu_current_mhz))
            caption_fmt(row.label, row.value, row.colour);
    });
    space_y(12);
    card([&] {
        section_heading("Session", "");
        space_y(4);
        precision_timer_toggle(app.precision_timer, actions);
        space_y(6);
        machine_buttons(actions);
    });
    // With no process rows, the process card and the spacing before it are both skipped.
    if (app.process_rows.empty()) return;
    space_y(12);
    card([&] {
        section_heading("Processes by load", "closable");
        space_y(4);
        for (const LoadRow& load : load_rows(app.process_rows, app.facts.logical_processors)) {
            const float left = ImGui::GetCursorScreenPos().x;
            const float top = ImGui::GetCursorScreenPos().y;
            process_load_row(app, load, actions);
            // Each row is given a fixed height of 11.5 + 16 + 2 = 29.5 from its top, whatever its
            // items took. The zero-size Dummy makes the toolkit register the cursor move.
            place_at(left, top + 11.5f + 16 + 2);
            ImGui::Dummy({0, 0});
        }
    });
}

// ---- right column

void probalance_switch_row(const ProBalance& balance, ActionList& actions) {
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 6);
    if (toggle_switch(balance.enabled).clicked) actions.push_back(Action::ToggleProBalance{});
    same_row(10);
    ImGui::SetCursorPosY(top);
    ImGui::BeginGroup();
    label(Family::Display, 16, TEXT, "ProBalance");
    space_y(1);
    caption(upper_text(balance.status_text()));
    ImGui::EndGroup();
}

void focus_boost_toggle(App& app) {
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 1);
    // Unlike the other switches, this one acts at once through switch_focus_boost with a fresh
    // WinPriorityControl, not through the action list.
    if (toggle_switch(app.probalance.boost_foreground).clicked) {
        WinPriorityControl control;
        switch_focus_boost(app, control);
    }
    same_row(10);
    ImGui::SetCursorPosY(top);
    label(Family::Body, 12.5f, TEXT_DIM, "Raise the focused window while it has focus");
}

void exclusion_badges(const std::vector<std::string>& exclusions, ActionList& actions) {
    // The right edge is taken once, before any badge moves the cursor.
    const float right = ImGui::GetCursorScreenPos().x + available_width();
    for (std::size_t i = 0; i < exclusions.size(); ++i) {
        const std::string text = exclusions[i] + " + ";
        if (i) {
            same_row(4);
            // Every badge after the first starts on the same row and wraps to a new line when it
            // would pass the right edge.
            if (ImGui::GetCursorScreenPos().x + badge_width(text) > right) ImGui::NewLine();
        }
        // Clicking a badge queues AllowProBalance for that name.
        if (badge(text, MUTED)) actions.push_back(Action::AllowProBalance{exclusions[i]});
    }
}

void held_process_row(const HeldRow& held) {
    const float right = ImGui::GetCursorScreenPos().x + available_width();
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 5);
    // An 8 by 8 hover-only box reserves the space; an amber dot of radius 2.8 is painted at its
    // centre.
    const Response box = allocate({8, 8}, Sense::Hover);
    painter()->AddCircleFilled(box.centre(), 2.8f, im(AMBER));
    same_row(6);
    ImGui::SetCursorPosY(top);
    label(Family::Body, 12, TEXT, held.name);
    const std::string text = upper_text(held_row_text(held));
    same_row(0);
    // The caption is right-aligned, 3 below the top of the name label it follows.
    place_at(right - caption_width(text), ImGui::GetItemRectMin().y + 3);
    caption(text);
}

void probalance_card(App& app, ActionList& actions) {
    card([&] {
        probalance_switch_row(app.probalance, actions);
        space_y(5);
        wrapped_text("While another window has focus, a background process that takes a quarter "
                     "of the machine for four seconds is dropped to below normal, then to idle if "
                     "it stays hot. It gets its original class back when it calms down, and "
                     "nothing is written to the registry.",
                     MUTED, 11.5f);
        space_y(6);
        focus_boost_toggle(app);
        if (!app.probalance.exclusions.empty()) {
            space_y(4);
            caption("NEVER TOUCHED");
            // The badges iterate a copy, so the loop does not depend on app.probalance.exclusions
            // staying unchanged while they draw.
            const std::vector<std::string> exclusions = app.probalance.exclusions;
            exclusion_badges(exclusions, actions);
        }
        // held_rows is read once per frame. shown_held_rows then caps the rows drawn at six.
        const auto held = app.probalance.held_rows();
        if (!held.empty()) {
            space_y(6);
            rule_strip(1);
            space_y(5);
            for (const HeldRow& row : shown_held_rows(held))
                held_process_row(row);
        }
        if (!app.probalance.log.empty()) {
            space_y(6);
            caption("LAST DECISIONS");
            for (const std::string& line : decision_lines(app.probalance.log))
                wrapped_text(line, TEXT_DIM, 12.5f);
        }
    });
}

void startup_row(const StartupEntry& entry, ActionList& actions) {
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 4);
    if (toggle_switch(entry.enabled).clicked)
        actions.push_back(Action::ToggleStartupEntry{entry.id});
    same_row(10);
    ImGui::SetCursorPosY(top);
    ImGui::BeginGroup();
    label(Family::Body, 12, entry.enabled ? TEXT : MUTED, entry.name);
    label(Family::Mono, 9, MUTED, ellipsize(entry.command, 90));
    ImGui::EndGroup();
}

void startup_card(const App& app, ActionList& actions) {
    card([&] {
        section_heading("Startup", startup_subtitle(app.startup_entries.size()));
        space_y(4);
        if (app.startup_entries.empty()) {
            wrapped_text("Nothing starts with Windows.", TEXT_DIM, 12.5f);
            // This returns from the card's lambda only, so card still runs whatever it does after
            // its content.
            return;
        }
        for (const StartupEntry& entry : app.startup_entries) {
            startup_row(entry, actions);
            space_y(2);
        }
    });
}

void diagnostic_card(const Finding& finding) {
    card([&] {
        const float top = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(top + 3);
        label(Family::Mono, 9, finding_level_colour(finding.level),
              finding_level_label(finding.level));
        same_row(10);
        ImGui::SetCursorPosY(top);
        // The text column is at least 40 wide, even when the level label leaves less room.
        column(std::max(40.0f, available_width()), [&] {
            label(Family::Body, 12, TEXT, finding.title);
            wrapped_text(finding.detail, MUTED, 10.5f);
        });
    });
}

void draw_background_panel(App& app, ActionList& actions) {
    probalance_card(app, actions);
    space_y(12);
    startup_card(app, actions);
    space_y(12);
    // The Diagnostics heading is drawn outside any card. Each finding is then its own card, in
    // diagnostics_order.
    section_heading("Diagnostics", "score " + std::to_string(app.findings.score) + "/100");
    space_y(4);
    for (const Finding* finding : diagnostics_order(app.findings)) {
        diagnostic_card(*finding);
        space_y(4);
    }
}

} // namespace

void switch_focus_boost(App& app, PriorityControl& control) {
    (void)app.probalance.set_boost_foreground(!app.probalance.boost_foreground, control);
    report_automation_save_errors(app);
}

void draw_system(App& app, ActionList& actions) {
    const float width = available_width();
    // Each column takes half the width less half of the 14 gap: at 900 wide that gives 443, a 14
    // gap, then 443.
    const float half = width / 2 - 7;
    two_columns(
        half, 14, width - half - 14, [&] { draw_hardware_panel(app, actions); },
        [&] { draw_background_panel(app, actions); });
}

} // namespace varnowlet::gui
