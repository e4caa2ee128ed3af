// The Autopilot body: the switch and what the autopilot sees, the idle delay and the positions
// per situation (saved at once), start with Windows and the recent decisions.
#include "screens/autopilot.h"

#include <algorithm>

#include "common/util.h"
#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "screens/screen_parts.h"
#include "screens/screen_text.h"
#include "screens/screens.h"
#include "shell/action_runner.h"
#include "tweaks/install.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// The switch only queues ToggleAutopilot; the setting itself is not changed here, so this frame
// still draws the old state.
void autopilot_switch_row(const App& app, ActionList& actions) {
    const float top = ImGui::GetCursorPosY();
    // The switch is lowered 6 px to sit against the two-line text group that starts at the
    // original top.
    ImGui::SetCursorPosY(top + 6);
    if (toggle_switch(app.autopilot.settings.enabled).clicked)
        actions.push_back(Action::ToggleAutopilot{});
    same_row(10);
    ImGui::SetCursorPosY(top);
    ImGui::BeginGroup();
    label(Family::Display, 17, TEXT, "Idle saves power, gaming goes full");
    space_y(1);
    caption(upper_text(app.autopilot.status_text()));
    ImGui::EndGroup();
}

// Returns the delay after this frame's clicks.
std::uint64_t idle_after_stepper(std::uint64_t copy) {
    // Works on a copy and hands it back, so the caller can compare and save once; the buttons
    // share one top, while the caption and the value are pushed down to line up with them.
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 9);
    caption("IDLE AFTER");
    same_row(8);
    ImGui::SetCursorPosY(top);
    if (button("-1m", ButtonStyle::Quiet).clicked) copy = idle_after_minus(copy);
    same_row(8);
    ImGui::SetCursorPosY(top + 6);
    label(Family::Display, 14, TEXT, idle_after_text(copy));
    same_row(8);
    ImGui::SetCursorPosY(top);
    if (button("+1m", ButtonStyle::Quiet).clicked) copy = idle_after_plus(copy);
    return copy;
}

// Each row shows the situation's title in a 62 x 14 box, followed by the six choice buttons.
void situation_position_row(App& app, Scene scene, const std::optional<std::string>& mode_id) {
    const PowerMode current = situation_position(mode_id);
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 7); // centred on the buttons
    const Response box = allocate({62, 14}, Sense::Hover);
    paint_text(painter(), Family::Mono, 9.5f, {box.min.x, box.min.y + 2}, MUTED,
               upper_text(scene_title(scene)), 1.2f);
    struct Choice {
        const char* label;
        PowerMode mode;
    };
    // LEAVE carries no_power_mode and the others carry the five positions; a button is drawn
    // Primary when its mode equals the row's current position.
    static constexpr Choice choices[] = {
        {"LEAVE", no_power_mode}, {"MIN", 0}, {"SAVE", 1}, {"BAL", 2}, {"FULL", 3}, {"MAX", 4}};
    for (const Choice& choice : choices) {
        same_row(6);
        ImGui::SetCursorPosY(top);
        const auto style = choice.mode == current ? ButtonStyle::Primary : ButtonStyle::Quiet;
        // A click saves at once, but the highlight in this frame still comes from mode_id, the
        // value before the click.
        if (button(choice.label, style).clicked) {
            set_situation_position(app, scene, choice.mode);
        }
    }
}

void draw_autopilot_modes(App& app, std::uint64_t& idle_copy, ActionList& actions) {
    // idle_copy is passed by reference, so a stepper click here reaches draw_autopilot after both
    // columns are drawn.
    card([&] {
        autopilot_switch_row(app, actions);
        space_y(6);
        wrapped_text("The same five positions as the Mode control, chosen by what the machine is "
                     "doing. Nothing here opens a game, injects a process or touches an "
                     "anti-cheat; only the power plan and the processor values move, and each "
                     "change is journalled first.",
                     TEXT_DIM, 11.5f);
        space_y(8);
        rule_strip(1);
        space_y(6);
        for (const KeyValueLine& line : autopilot_lines(app.autopilot, app.scene_probe))
            caption_fmt(line.key, line.value, line.colour);
        space_y(8);
        idle_copy = idle_after_stepper(idle_copy);
    });
    space_y(12);
    card([&] {
        section_heading("Positions", "per situation");
        space_y(5);
        const AutopilotSettings& settings = app.autopilot.settings;
        // Copies: a click in one row changes the settings the later rows read.
        const auto idle = settings.idle_mode;
        const auto game = settings.game_mode;
        const auto desktop = settings.desktop_mode;
        situation_position_row(app, Scene::Idle, idle);
        space_y(3);
        situation_position_row(app, Scene::Game, game);
        space_y(3);
        situation_position_row(app, Scene::Desktop, desktop);
        space_y(3 + 3);
        wrapped_text("LEAVE keeps that situation exactly as it was, which is the honest choice for "
                     "a desktop that should not be lowered because nobody is typing.",
                     MUTED, 10.5f);
    });
}

void install_state_line(const InstallStatus& status) {
    const float top = ImGui::GetCursorPosY();
    // The dot is always lit; only its colour says whether the program starts at sign-in, lime if
    // so and muted if not.
    status_dot(starts_at_sign_in(status) ? LIME : MUTED, true, 10);
    same_row(6);
    ImGui::SetCursorPosY(top);
    caption(upper_text(install_status_text(status)));
}

void recent_decisions_list(const Autopilot& autopilot) {
    // An empty list shows a single sentence instead of rows.
    const auto decisions = recent_decisions(autopilot.log);
    if (decisions.empty()) {
        wrapped_text("Nothing has switched yet.", TEXT_DIM, 12.5f);
        return;
    }
    for (const Event& event : decisions) {
        const float top = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(top + 4);
        // An 8 px box holding a small dot coloured by the event's scene marks each row.
        const Response box = allocate({8, 8}, Sense::Hover);
        painter()->AddCircleFilled(box.centre(), 2.45f, im(scene_dot_colour(event.scene)));
        same_row(6);
        ImGui::SetCursorPosY(top + 1);
        caption(upper_text(scene_word(event.scene)));
        same_row(8);
        ImGui::SetCursorPosY(top);
        // Measured from a fixed-width template so the detail column leaves room for a timestamp;
        // the column never gets less than 60 px.
        const float time_w = text_size(Family::Mono, 9, "0000-00-00 00:00").x;
        const float room = std::max(60.0f, available_width() - time_w - 10);
        // The detail wraps inside its column, so a long text makes the row taller rather than
        // wider.
        column(room, [&] { wrapped_text(event.detail, TEXT_DIM, 10.5f); });
        same_row(8);
        ImGui::SetCursorPosY(top + 2);
        label(Family::Mono, 9, MUTED, format_datetime(event.at));
    }
}

void draw_start_with_windows(const App& app, ActionList& actions) {
    const InstallStatus& status = app.install_state;
    card([&] {
        section_heading("Start with Windows", "one logon task");
        space_y(4);
        install_state_line(status);
        space_y(3);
        label(Family::Mono, 9.5f, MUTED, status.exe_path);
        space_y(8);
        // first places every install button after the first on the same row, 8 px apart.
        bool first = true;
        for (const InstallButton& b : install_buttons(status)) {
            if (!first) same_row(8);
            first = false;
            if (button(b.label, b.style).clicked) actions.push_back(b.action);
        }
        space_y(4);
        wrapped_text("Installing copies this exe into your profile and starts it at sign-in. The "
                     "administrator form is the one the autopilot needs, because Windows refuses "
                     "a plan change without it; it costs one prompt. No service, no driver, "
                     "nothing written outside your profile. Closing the window stops the "
                     "watchdog.",
                     MUTED, 10.5f);
        // The amber warning appears only when not_elevated_warning returns true for the enabled
        // setting and the install status.
        if (not_elevated_warning(app.autopilot.settings.enabled, status)) {
            space_y(4);
            wrapped_text("\xE2\x9A\xA0 This copy is not elevated, so a position change will be "
                         "refused. Start Varnowlet as administrator, or register the elevated "
                         "logon task above.",
                         AMBER, 10.5f);
        }
    });
    space_y(12);
    card([&] {
        section_heading("Recent decisions", checks_subtitle(app.autopilot.ticks));
        space_y(4);
        recent_decisions_list(app.autopilot);
    });
}

} // namespace

// Both setters change one setting, save the autopilot settings at once and then call
// report_automation_save_errors; the save's own result is ignored here.
void set_situation_position(App& app, Scene scene, PowerMode mode) {
    app.autopilot.settings.set_mode_for_scene(scene, mode);
    (void)app.autopilot.save();
    report_automation_save_errors(app);
}

void set_idle_after(App& app, std::uint64_t seconds) {
    app.autopilot.settings.idle_after = seconds;
    (void)app.autopilot.save();
    report_automation_save_errors(app);
}

void draw_autopilot(App& app, ActionList& actions) {
    // Refreshed before drawing so the Start with Windows card reads a current status.
    app.refresh_install_state_if_stale();
    section_heading("Autopilot",
                    app.autopilot.settings.enabled ? "armed - a sample every 5 s" : "off");
    space_y(5);
    const float width = available_width();
    // The left column gets 56% of the width less 7 px, a 14 px gutter follows and the right column
    // takes the rest: at 1000 px that is 553, 14 and 433.
    const float left = 0.56f * width - 7;
    std::uint64_t idle_copy = app.autopilot.settings.idle_after;
    two_columns(
        left, 14, width - left - 14, [&] { draw_autopilot_modes(app, idle_copy, actions); },
        [&] { draw_start_with_windows(app, actions); });
    // Saved only when a stepper click changed the copy, so the delay is saved at most once per
    // frame.
    if (idle_copy != app.autopilot.settings.idle_after) set_idle_after(app, idle_copy);
    space_y(12);
    // The boundary card needs no state, so its callback captures nothing.
    card([] {
        section_heading("The boundary", "what the autopilot will never do");
        space_y(4);
        wrapped_text(anticheat_boundary_text, TEXT_DIM, 11);
    });
}

} // namespace varnowlet::gui
