// Vector icons of the navigation and the application mark, painted every frame.
#pragma once

#include <string_view>

#include "kit/widgets.h"

namespace varnowlet::gui {

// The icon of a screen's navigation slug in a 17 px box at the rectangle's top-left; any other
// slug draws a 14 px square centred on the rectangle.
void paint_nav_icon(ImDrawList* list, ImVec2 min, ImVec2 max, std::string_view slug, Rgba colour);

// Claims size x size, hover only, and paints the hexagon mark with its needle.
void paint_logo_mark(float size);

} // namespace varnowlet::gui
