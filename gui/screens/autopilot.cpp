#include "screens/screens.h"

namespace varnowlet::gui {

void draw_autopilot(App&, ActionList&) { screen_title_heading(Screen::Autopilot); }

} // namespace varnowlet::gui
