// Fonts and the toolkit style installed once at start-up.
#pragma once

namespace varnowlet::gui {

// The three families from the system's font files; a file that cannot be read is skipped.
void install_fonts();
void install_style();

} // namespace varnowlet::gui
