// The window's chrome: status bar, navigation, power block, events strip, notice cards,
// command palette and keyboard map.
#pragma once

#include <imgui.h>

#include "shell/app.h"
#include "shell/palette.h"

namespace varnowlet::gui {

struct PanelRect {
    ImVec2 min;
    ImVec2 max;
};

void status_bar_frame(const PanelRect& panel, const App& app, ActionList& actions);
void draw_navigation(const PanelRect& panel, const App& app, ActionList& actions);
void draw_header(const PanelRect& block, const App& app, ActionList& actions);
void nav_group_heading(std::string_view name);
void events_strip_frame(const PanelRect& panel, const App& app);
void draw_notice_cards(const App& app, ImVec2 display);

// The palette's window; returns the action of a chosen entry.
struct PaletteResult {
    bool run = false;
    std::optional<std::size_t> clicked;
};
PaletteResult draw_palette(ImVec2 display, const std::vector<PaletteEntry>& entries,
                           std::string& query, std::size_t highlighted, bool focus);
void draw_keyboard_map(ImVec2 display);

// Tweaks rows that are open (NotApplied and not Unavailable): the navigation count.
std::size_t open_tweak_count(const std::vector<TweakStatus>& statuses);
// The figure beside a navigation row: open tweaks, library games, journal entries; 0 shows none.
std::size_t nav_count(const App& app, Screen screen);
std::string plural(std::size_t count, std::string_view word);

} // namespace varnowlet::gui
