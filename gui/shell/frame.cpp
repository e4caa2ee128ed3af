// The window's layout for one frame: keys, panels, screen body and overlays.
#include "shell/app.h"

namespace varnowlet::gui {

void App::handle_keys(ActionList&) {}

void App::draw_window(const FrameInput&, ActionList&) {}

} // namespace varnowlet::gui
