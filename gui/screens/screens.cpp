#include "screens/screens.h"

#include "kit/widgets.h"

namespace varnowlet::gui {

void screen_title_heading(Screen screen) {
    label(Family::Display, 22, theme::TEXT, screen_title(screen));
    space_y(4);
}

void draw_screen(App& app, ActionList& actions) {
    switch (app.screen) {
    case Screen::Dashboard:
        return draw_dashboard(app, actions);
    case Screen::Autopilot:
        return draw_autopilot(app, actions);
    case Screen::Processes:
        return draw_processes(app, actions);
    case Screen::Tweaks:
        return draw_tweaks(app, actions);
    case Screen::Games:
        return draw_games(app, actions);
    case Screen::Storage:
        return draw_storage(app, actions);
    case Screen::Network:
        return draw_network(app, actions);
    case Screen::Benchmark:
        return draw_benchmark(app, actions);
    case Screen::Journal:
        return draw_journal(app, actions);
    case Screen::System:
        return draw_system(app, actions);
    case Screen::Sessions:
        return draw_sessions(app, actions);
    }
}

} // namespace varnowlet::gui
