// Drawing pieces the Storage, Network, Benchmark and Sessions screens share.
#pragma once

#include <string_view>

#include "kit/theme.h"

namespace varnowlet::gui {

// The toolkit-style busy indicator: a turning arc at the text height.
void busy_spinner();
// The width a kit button of that label claims.
float button_width(std::string_view label);
float pill_width(std::string_view text);
// Upper-cased caption: mono 9.5, muted, letter spacing 1.2.
void kicker(std::string_view text);
// Moves the cursor so that an item of that width ends at the right edge of the row.
void push_to_right(float item_width);

} // namespace varnowlet::gui
