// The window's layout for one frame: keys, panels, screen body and overlays.
#include "shell/app.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "kit/widgets.h"
#include "screens/screens.h"
#include "screens/tweaks.h"
#include "shell/ambient.h"
#include "shell/chrome.h"
#include "shell/palette.h"

namespace varnowlet::gui {
namespace {

// Panel sizes in pixels. The body gets whatever the display leaves after the top bar, the
// navigation column and the bottom strip.
constexpr float top_height = 58;
constexpr float nav_width = 196;
constexpr float strip_height = 26;

// Ctrl must match exactly, so Ctrl+K is never also read as plain K. The frame's recorded presses
// are checked first, then the toolkit's own key state without key repeat.
bool pressed(const FrameInput& input, int key, bool ctrl) {
    // A negative key is an unmapped key-map entry and never counts as pressed.
    if (key < 0) return false;
    for (const KeyPress& press : input.presses)
        if (press.key == key && press.ctrl == ctrl) return true;
    return ImGui::GetIO().KeyCtrl == ctrl && ImGui::IsKeyPressed(key, false);
}

// A handled key is taken out of this frame's input so that no widget sees it.
void consume(int key) {
    if (key < 0) return;
    ImGuiIO& io = ImGui::GetIO();
    // Clearing the down state and setting the duration to -1 makes the toolkit's key queries
    // report the key as not pressed for the rest of the frame.
    io.KeysDown[key] = false;
    io.KeysDownDuration[key] = -1.0f;
}

// Reads every shortcut once per frame into KeyPresses. Only Ctrl+K is consumed here; the overlay
// keys are consumed later by handle_keys, only while an overlay is open.
KeyPresses read_keys(const FrameInput& input) {
    ImGuiIO& io = ImGui::GetIO();
    KeyPresses keys;
    if (pressed(input, 'K', true)) {
        keys.ctrl_k = true;
        consume('K');
    }
    keys.f1 = pressed(input, input.f1_key, false);
    for (int digit = 0; digit <= 9; ++digit)
        if (pressed(input, '0' + digit, true)) keys.ctrl_digits[digit] = 1;
    // Slash counts only while no text field wants typing, so a '/' typed into a field never opens
    // anything. It is read from queued characters rather than a key code.
    if (!io.WantTextInput) {
        for (auto& c : io.InputQueueCharacters)
            if (c == '/') keys.slash = true;
    }
    const int escape = io.KeyMap[ImGuiKey_Escape];
    const int up = io.KeyMap[ImGuiKey_UpArrow];
    const int down = io.KeyMap[ImGuiKey_DownArrow];
    keys.escape = pressed(input, escape, false);
    keys.arrow_up = pressed(input, up, false);
    keys.arrow_down = pressed(input, down, false);
    keys.enter = pressed(input, io.KeyMap[ImGuiKey_Enter], false);
    return keys;
}

// Takes Escape and the arrows away from body widgets while an overlay uses them; Enter is left in
// place.
void consume_overlay_keys() {
    ImGuiIO& io = ImGui::GetIO();
    consume(io.KeyMap[ImGuiKey_Escape]);
    consume(io.KeyMap[ImGuiKey_UpArrow]);
    consume(io.KeyMap[ImGuiKey_DownArrow]);
}

// Places a fixed, undecorated, square-cornered window with its own fill and padding. It pushes one
// colour and three style variables, which end_panel pops, so end_panel must follow every call
// whatever Begin returned.
bool begin_panel(const char* id, ImVec2 at, ImVec2 size, Rgba fill, ImVec2 padding) {
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, im(fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    return ImGui::Begin(id, nullptr,
                        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                            ImGuiWindowFlags_NoSavedSettings |
                            ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
}

void end_panel() {
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

// Copies the overlay state out of App so the overlay helpers can change it. Each caller writes
// back the fields it lets them change.
OverlayFlags overlay_flags(const App& app) {
    return {app.palette_open,  app.palette_focus, app.palette_query,
            app.palette_index, app.keymap_open,   app.focus_tweak_find};
}

} // namespace

void App::handle_keys(ActionList& actions) {
    frame_keys_ = read_keys(frame_input_);
    OverlayFlags flags = overlay_flags(*this);
    // shortcut_keys may open or close the palette or the key map, and it may push actions.
    shortcut_keys(frame_keys_, flags, screen, actions);
    palette_open = flags.palette_open;
    palette_focus = flags.palette_focus;
    palette_query = flags.palette_query;
    palette_index = flags.palette_index;
    keymap_open = flags.keymap_open;
    focus_tweak_find = flags.focus_tweak_find;
    // Checked after the shortcuts ran, so an overlay opened this frame already keeps Escape and
    // the arrows from the body.
    if (palette_open || keymap_open) consume_overlay_keys();
}

void App::draw_window(const FrameInput& input, ActionList& actions) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;

    if (begin_panel("##top", {0, 0}, {display.x, top_height}, theme::CARD, {16, 0}))
        status_bar_frame({{0, 0}, {display.x, top_height}}, *this, actions);
    end_panel();

    const ImVec2 nav_min{0, top_height};
    const ImVec2 nav_max{nav_width, display.y};
    if (begin_panel("##nav", nav_min, {nav_width, display.y - top_height}, theme::PANEL, {0, 0}))
        draw_navigation({nav_min, nav_max}, *this, actions);
    end_panel();

    const ImVec2 strip_min{nav_width, display.y - strip_height};
    if (begin_panel("##strip", strip_min, {display.x - nav_width, strip_height}, theme::PANEL,
                    {18, 0}))
        events_strip_frame({strip_min, {display.x, display.y}}, *this);
    end_panel();

    const ImVec2 body_min{nav_width, top_height};
    // The body fills the area between the other panels. For example, a 1280x720 display gives a
    // 1084x636 body at (196, 58).
    const ImVec2 body_size{display.x - nav_width, display.y - top_height - strip_height};
    if (begin_panel("##body", body_min, body_size, theme::BG, {20, 16})) {
        // This is the body rectangle inset by the panel padding of 20 and 16 on each side.
        const AmbientRect area{body_min.x + 20, body_min.y + 16, body_min.x + body_size.x - 20,
                               body_min.y + body_size.y - 16};
        // The ambient layer moves only when motion is enabled, no measurement runs and the window
        // has focus.
        paint_ambient(area, ambient_phase, ambient_motion && !measuring() && input.focused);
        // The Tweaks filter card stays put above the scrolling body.
        if (screen == Screen::Tweaks) {
            draw_tweak_filter_card(*this, actions);
            // The item spacing is subtracted so the gap under the card comes to exactly 10 pixels.
            space_y(10 - ImGui::GetStyle().ItemSpacing.y);
        }
        // A transparent child background lets the ambient layer show through behind the screen.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        // The body's scroll area is shared by every screen: a screen shown anew opens at its top.
        if (body_screen_ != screen) ImGui::SetNextWindowScroll({0, 0});
        // The screen is recorded after the scroll request, so the reset happens only on the first
        // frame of a switch.
        body_screen_ = screen;
        ImGui::BeginChild("##screen", {0, 0}, false);
        draw_screen(*this, actions);
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
    end_panel();

    // Notice cards are drawn after all four panels and before the overlays.
    draw_notice_cards(*this, display);

    bool escape_used = false;
    if (palette_open) {
        OverlayFlags flags = overlay_flags(*this);
        // palette_keys reports whether it spent Escape, so the key map below does not also react
        // to the same press.
        escape_used = palette_keys(frame_keys_, flags);
        palette_open = flags.palette_open;
        palette_index = flags.palette_index;
        if (palette_open) {
            const auto entries =
                palette_entries({measuring(), watcher.enabled, watcher.games.size(), ambient_motion,
                                 sessions.size()});
            const bool focus = palette_focus;
            // Focus is one-shot: it is taken on the frame it was asked for and then cleared.
            palette_focus = false;
            // The highlight is clamped to the current match count before drawing. With no matches,
            // size_t(-1) stands for no highlighted row.
            const auto before = collect_palette_matches(entries, palette_query).size();
            const PaletteResult result =
                draw_palette(display, entries, palette_query,
                             before == 0 ? static_cast<std::size_t>(-1)
                                         : clamp_palette_index(palette_index, before),
                             focus);
            // Re-clamped after drawing, because typing in the query can shrink the match list.
            palette_index = clamp_palette_index(
                palette_index, collect_palette_matches(entries, palette_query).size());
            if (result.run || frame_keys_.enter) {
                palette_open = false;
                // A clicked row wins over the highlighted one. The palette closes even when no
                // action resolves for the choice.
                const std::size_t chosen = result.clicked.value_or(palette_index);
                if (auto action = chosen_palette_action(entries, palette_query, chosen))
                    actions.push_back(std::move(*action));
            }
        }
    }
    if (keymap_open) {
        OverlayFlags flags = overlay_flags(*this);
        // escape_used keeps a press already spent by the palette from closing the key map as well.
        keymap_escape(frame_keys_, escape_used, flags);
        keymap_open = flags.keymap_open;
        if (keymap_open) draw_keyboard_map(display);
    }
}

} // namespace varnowlet::gui
