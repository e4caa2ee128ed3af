#include "screens/screens.h"

namespace varnowlet::gui {

void draw_journal(App&, ActionList&) { screen_title_heading(Screen::Journal); }

} // namespace varnowlet::gui
