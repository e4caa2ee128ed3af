/*
 * Measures kit widget widths so rows can be right-aligned, draws the busy spinner, lays out
 * columns and keeps the two-click close state. The width helpers measure the upper-cased text in
 * the mono face and add the widget's fixed padding; caption_width measures the text as given. The
 * close helpers compare a stored Leftover of pid, name and creation time against a row. The arm
 * therefore follows one exact process, and a reused pid with another start time does not confirm.
 */
#include "screens/screen_parts.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"

namespace varnowlet::gui {

float button_width(std::string_view text) {
    return text_size(Family::Mono, 11.5f, upper_text(text)).x + 28;
}

float badge_width(std::string_view text) {
    return text_size(Family::Mono, 10.5f, upper_text(text)).x + 14;
}

float pill_width(std::string_view text) {
    return text_size(Family::Mono, 9.5f, upper_text(text)).x + 14;
}

float caption_width(std::string_view text) { return text_size(Family::Mono, 9.5f, text, 1.2f).x; }

// The arc spans 4.4 radians and turns at 6 radians per second, inside a square one text line high,
// inset 2 pixels.
void busy_spinner() {
    const float size = ImGui::GetTextLineHeight();
    const Response r = allocate({size, size}, Sense::Hover);
    const float radius = size * 0.5f - 2;
    const auto start = static_cast<float>(ImGui::GetTime() * 6.0);
    ImDrawList* list = painter();
    list->PathArcTo(r.centre(), radius, start, start + 4.4f, 20);
    list->PathStroke(im(theme::LIME), 0, 2);
}

void kicker(std::string_view text) { caption(upper_text(text)); }

void push_to_right(float item_width) {
    const float gap = available_width() - item_width;
    if (gap > 0) space_x(gap);
}

void place_at(float x, float y) { ImGui::SetCursorScreenPos({x, y}); }

void two_columns(float left_width, float gap, float right_width, const std::function<void()>& left,
                 const std::function<void()>& right) {
    // Draws the left column, then returns to the starting row beside it for the right column,
    // whose width is clamped to at least 1. The cursor then moves to the lower of the two bottoms,
    // and the zero-size Dummy records that position so the following items start below the taller
    // column.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    column(left_width, left);
    const float left_bottom = ImGui::GetItemRectMax().y;
    place_at(start.x + left_width + gap, start.y);
    column(std::max(1.0f, right_width), right);
    const float right_bottom = ImGui::GetItemRectMax().y;
    place_at(start.x, std::max(left_bottom, right_bottom));
    ImGui::Dummy({0, 0});
}

Leftover close_identity(const ProcessRow& row) {
    return Leftover{row.pid, row.name, row.creation_time};
}

bool close_armed_for(const std::optional<Leftover>& armed, const ProcessRow& row) {
    return armed && *armed == close_identity(row);
}

// Either confirms and clears the arm, or arms this row, replacing any arm held by another row. A
// click on a different row's close therefore only moves the arm.
bool press_close(std::optional<Leftover>& armed, const ProcessRow& row) {
    if (close_armed_for(armed, row)) {
        armed.reset();
        return true;
    }
    armed = close_identity(row);
    return false;
}

} // namespace varnowlet::gui
