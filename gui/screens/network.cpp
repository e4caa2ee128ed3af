#include "screens/screens.h"

namespace varnowlet::gui {

void draw_network(App&, ActionList&) { screen_title_heading(Screen::Network); }

} // namespace varnowlet::gui
