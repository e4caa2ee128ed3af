// Small drawing pieces the screens share: widths of kit widgets for right-aligned rows, the busy
// spinner, headings with something at the right end, two columns, and the two-click close of a
// process.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "kit/layout.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "platform/processes.h"
#include "shell/selections.h"

namespace varnowlet::gui {

// The widths the kit gives these widgets for a text as stored.
float button_width(std::string_view text);
float badge_width(std::string_view text);
float pill_width(std::string_view text);
float caption_width(std::string_view text); // mono 9.5, spacing 1.2, as given

// The toolkit-style busy indicator: a turning arc at the text height.
void busy_spinner();
// Upper-cased caption: mono 9.5, muted, letter spacing 1.2.
void kicker(std::string_view text);
// Moves the cursor so that an item of that width ends at the right edge of the row.
void push_to_right(float item_width);
// Moves the layout cursor to a point on the screen.
void place_at(float x, float y);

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

// Two top-aligned columns side by side; the layout continues below the taller one.
void two_columns(float left_width, float gap, float right_width, const std::function<void()>& left,
                 const std::function<void()>& right);

// The identity a process row is closed by.
Leftover close_identity(const ProcessRow& row);

// The two-click close: the first click arms the row, a click on the armed row (the very same
// process) confirms. True when the close is confirmed and the arm dropped.
bool close_armed_for(const std::optional<Leftover>& armed, const ProcessRow& row);
bool press_close(std::optional<Leftover>& armed, const ProcessRow& row);

} // namespace varnowlet::gui
