// Drawing pieces the Storage, Network, Benchmark and Sessions screens share.
#pragma once

#include <algorithm>
#include <string_view>
#include <utility>

#include "kit/layout.h"
#include "kit/theme.h"
#include "kit/widgets.h"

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

// A section heading with something at the right end of its row (a button, a progress sign),
// right_width wide; the heading's rule stops short of it.
template <class Right>
void heading_row(std::string_view title, std::string_view subtitle, float right_width,
                 Right&& right) {
    column(std::max(available_width() - right_width - 8, 100.0f),
           [&] { section_heading(title, subtitle); });
    same_row(8);
    push_to_right(right_width);
    std::forward<Right>(right)();
}

} // namespace varnowlet::gui
