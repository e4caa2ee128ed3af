#include "screens/screens.h"

namespace varnowlet::gui {

void draw_system(App&, ActionList&) { screen_title_heading(Screen::System); }

} // namespace varnowlet::gui
