// The screens' bodies, drawn into the central area from the App; they queue actions.
#pragma once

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

// The screen's title as its heading; the bodies fill in below it.
void screen_title_heading(Screen screen);

} // namespace varnowlet::gui
