#include "screens/screens.h"

namespace varnowlet::gui {

void draw_sessions(App&, ActionList&) { screen_title_heading(Screen::Sessions); }

} // namespace varnowlet::gui
