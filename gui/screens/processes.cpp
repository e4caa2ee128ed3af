#include "screens/screens.h"

namespace varnowlet::gui {

void draw_processes(App&, ActionList&) { screen_title_heading(Screen::Processes); }

} // namespace varnowlet::gui
