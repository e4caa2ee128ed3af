#include "screens/screens.h"

namespace varnowlet::gui {

void draw_benchmark(App&, ActionList&) { screen_title_heading(Screen::Benchmark); }

} // namespace varnowlet::gui
