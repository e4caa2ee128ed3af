// The ambient background: a perspective grid behind every screen, with an optional scan band.
#pragma once

#include <vector>

#include "kit/theme.h"

namespace varnowlet::gui {

struct AmbientLine {
    float x0, y0, x1, y1;
    Rgba colour;
};

struct AmbientRect {
    float left, top, right, bottom;
};

// Every line in painting order (after the fill, before the vignette).
std::vector<AmbientLine> ambient_lines(const AmbientRect& area, float phase, bool animate);

// Fills, lines and the vignette into the current window's painter.
void paint_ambient(const AmbientRect& area, float phase, bool animate);

} // namespace varnowlet::gui
