// Small drawing helpers the Processes, Autopilot, Games and System screens share: widths of kit
// widgets for right-aligned rows, and the two-click close of a process.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "platform/processes.h"
#include "shell/selections.h"

namespace varnowlet::gui {

// The widths the kit gives these widgets for a text as stored.
float button_width(std::string_view text);
float badge_width(std::string_view text);
float caption_width(std::string_view text); // mono 9.5, spacing 1.2, as given

// Moves the layout cursor to a point on the screen.
void place_at(float x, float y);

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
