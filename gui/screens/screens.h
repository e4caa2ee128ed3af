// The screens' bodies, drawn into the central area from the App; they queue actions.
#pragma once

#include <imgui.h>

#include "shell/app.h"

namespace varnowlet::gui {

void draw_screen(App& app, ActionList& actions);

void draw_dashboard(App& app, ActionList& actions);
void draw_autopilot(App& app, ActionList& actions);
void draw_processes(App& app, ActionList& actions);
void draw_tweaks(App& app, ActionList& actions);
void draw_games(App& app, ActionList& actions);
void draw_storage(App& app, ActionList& actions);
void draw_network(App& app, ActionList& actions);
void draw_benchmark(App& app, ActionList& actions);
void draw_journal(App& app, ActionList& actions);
void draw_system(App& app, ActionList& actions);
void draw_sessions(App& app, ActionList& actions);

// The gap the toolkit leaves between the items of a screen body; the screens' own spaces come
// on top of it.
inline const ImVec2 screen_item_spacing{8, 3};

// The screen's title as its heading; the bodies fill in below it.
void screen_title_heading(Screen screen);

} // namespace varnowlet::gui
