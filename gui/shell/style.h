// The toolkit style installed once at start-up (the fonts are the FontBook's).
#pragma once

namespace varnowlet::gui {

void install_style();

} // namespace varnowlet::gui
