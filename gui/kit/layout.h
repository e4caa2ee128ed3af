// Layout helpers of the widget kit: framed cards and fixed-width columns. Each runs a drawing
// step inside its frame and then claims the space the content used in the parent.
#pragma once

#include <utility>

#include <imgui.h>

#include "kit/theme.h"

namespace varnowlet::gui {

struct CardStyle {
    Rgba fill = theme::CARD;
    Rgba stroke = theme::LINE;
    float rounding = 6;
    ImVec2 margin_min{14, 14}; // left, top
    ImVec2 margin_max{14, 14}; // right, bottom
    bool ticks = true;
    bool stroked = true;
    float width = 0;      // 0: the available width
    float min_height = 0; // the frame's outer height at least
};

// Opaque bookkeeping of one open frame; used only through card() and column().
struct FrameScope {
    ImVec2 start;
    ImVec2 outer_max;
    float old_work_max = 0;
    float old_content_max = 0;
    ImDrawListSplitter splitter; // content above the fill drawn after it
    CardStyle style;
    FrameScope() = default;
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
};

void begin_card(FrameScope& scope, const CardStyle& style);
// Returns the card's outer rectangle.
std::pair<ImVec2, ImVec2> end_card(FrameScope& scope);

void begin_column(FrameScope& scope, float width);
void end_column(FrameScope& scope);

// The framed panel: fill, stroke, rounding, inner margin and corner ticks.
template <class Body> std::pair<ImVec2, ImVec2> card(const CardStyle& style, Body&& body) {
    FrameScope scope;
    begin_card(scope, style);
    std::forward<Body>(body)();
    return end_card(scope);
}
template <class Body> std::pair<ImVec2, ImVec2> card(Body&& body) {
    return card(CardStyle{}, std::forward<Body>(body));
}

// A top-down column of the given width: the available width inside is that width.
template <class Body> void column(float width, Body&& body) {
    FrameScope scope;
    begin_column(scope, width);
    std::forward<Body>(body)();
    end_column(scope);
}

// Columns side by side, top-aligned; the row claims the height of the tallest.
class ColumnsRow {
  public:
    ColumnsRow();
    template <class Body> void add(float width, Body&& body) {
        place();
        column(width, std::forward<Body>(body));
        advance(width);
    }
    void gap(float px) { x_ += px; }
    void finish();

  private:
    void place();
    void advance(float width);
    ImVec2 start_;
    float x_ = 0;
    float bottom_ = 0;
};

// Keeps the next item on the current row, with a gap of px.
void same_row(float px = 0);
// The width available from the cursor to the right edge of the current area.
float available_width();
// A 1 px rule line across the available width, in a strip of the given height.
void rule_strip(float height);

} // namespace varnowlet::gui
