#include "screens/screens.h"

namespace varnowlet::gui {

void draw_games(App&, ActionList&) { screen_title_heading(Screen::Games); }

} // namespace varnowlet::gui
