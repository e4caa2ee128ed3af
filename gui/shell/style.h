// Fonts and the toolkit style installed once at start-up.
#pragma once

namespace varnowlet::gui {

// The three families from the system's font files; a file that cannot be read is skipped.
// scale: pixels per toolkit point. Glyphs are rasterised at the scaled size and drawn back at
// their size in points, so text stays sharp on a high-DPI screen while the layout is unchanged.
void install_fonts(float scale = 1.0f);
// Replaces the atlas for a new scale; the renderer's font texture must be made again after it.
void rebuild_fonts(float scale);
void install_style();

} // namespace varnowlet::gui
