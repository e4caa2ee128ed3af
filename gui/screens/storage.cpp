#include "screens/screens.h"

namespace varnowlet::gui {

void draw_storage(App&, ActionList&) { screen_title_heading(Screen::Storage); }

} // namespace varnowlet::gui
