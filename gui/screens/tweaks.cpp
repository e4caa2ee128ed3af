#include "screens/screens.h"

namespace varnowlet::gui {

void draw_tweaks(App&, ActionList&) { screen_title_heading(Screen::Tweaks); }

} // namespace varnowlet::gui
