#include "screens/screens.h"

namespace varnowlet::gui {

void draw_dashboard(App&, ActionList&) { screen_title_heading(Screen::Dashboard); }

} // namespace varnowlet::gui
