/*
 * Draws the current screen's body by indexing a function table with the Screen value, with the
 * screen item spacing pushed around the call. The table has to list the bodies in the same order
 * as the Screen values.
 */
#include "screens/screens.h"

#include <array>

#include "kit/widgets.h"

namespace varnowlet::gui {

void screen_title_heading(Screen screen) {
    label(TextStyle::Heading, theme::TEXT, screen_title(screen));
    space_y(4);
}

namespace {

using Body = void (*)(App&, ActionList&);

// One body per screen, in the order of the Screen values.
constexpr std::array<Body, 11> bodies{
    draw_dashboard, draw_autopilot, draw_processes, draw_tweaks, draw_games,   draw_storage,
    draw_network,   draw_benchmark, draw_journal,   draw_system, draw_sessions};

void draw_body(App& app, ActionList& actions) {
    bodies[static_cast<std::size_t>(app.screen)](app, actions);
}

} // namespace

void draw_screen(App& app, ActionList& actions) {
    // The push and pop bracket the body, so its item spacing does not carry into the rest of the
    // frame.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, screen_item_spacing);
    draw_body(app, actions);
    ImGui::PopStyleVar();
}

} // namespace varnowlet::gui
