/*
 * Cards and columns temporarily pull in the right edge of the current ImGui window's work and
 * content rectangles, so their contents lay out and wrap within the frame. Each groups its
 * contents, then restores the edge and claims the used rectangle with Dummy, so the parent's
 * cursor moves past it. Every begin_ call must be matched by its end_ call on the same FrameScope
 * in the same window, because the saved edges live in that scope.
 */
#include "kit/layout.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "kit/widgets.h"

namespace varnowlet::gui {
namespace {

// Narrows the area the toolkit lays out and wraps in to end at right.
void narrow_to(FrameScope& scope, float right) {
    // Both old edges are saved in the scope for widen_back to restore.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    scope.old_work_max = window->WorkRect.Max.x;
    scope.old_content_max = window->ContentRegionRect.Max.x;
    window->WorkRect.Max.x = right;
    window->ContentRegionRect.Max.x = right;
}

void widen_back(const FrameScope& scope) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->WorkRect.Max.x = scope.old_work_max;
    window->ContentRegionRect.Max.x = scope.old_content_max;
}

} // namespace

// Never below 1, so widths built from it stay positive.
float available_width() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }

void same_row(float px) { ImGui::SameLine(0, px); }

void rule_strip(float height) {
    const Response r = allocate({available_width(), height}, Sense::Hover);
    // Flooring and adding 0.5 puts the 1 px line on the centre of a pixel row, which keeps it
    // sharp.
    const float y = std::floor((r.min.y + r.max.y) * 0.5f) + 0.5f;
    painter()->AddLine({r.min.x, y}, {r.max.x, y}, im(theme::LINE));
}

void begin_card(FrameScope& scope, const CardStyle& style) {
    scope.style = style;
    scope.start = ImGui::GetCursorScreenPos();
    const float width = style.width > 0 ? style.width : available_width();
    scope.outer_max = {scope.start.x + width, scope.start.y};
    // Content is drawn on channel 1. end_card draws the fill on channel 0 once the height is
    // known, so the fill lands beneath the content.
    scope.splitter.Split(painter(), 2);
    scope.splitter.SetCurrentChannel(painter(), 1);
    ImGui::SetCursorScreenPos(
        {scope.start.x + style.margin_min.x, scope.start.y + style.margin_min.y});
    narrow_to(scope, scope.outer_max.x - style.margin_max.x);
    ImGui::BeginGroup();
}

std::pair<ImVec2, ImVec2> end_card(FrameScope& scope) {
    ImGui::EndGroup();
    widen_back(scope);
    const CardStyle& style = scope.style;
    const float content_bottom = ImGui::GetItemRectMax().y;
    const ImVec2 min = scope.start;
    // For example, start y 100, content bottom 180, bottom margin 14 and min_height 0 give a
    // bottom edge of 194.
    const ImVec2 max{scope.outer_max.x, std::max(content_bottom + style.margin_max.y,
                                                 scope.start.y + style.min_height)};
    ImDrawList* list = painter();
    scope.splitter.SetCurrentChannel(list, 0);
    list->AddRectFilled(min, max, im(style.fill), style.rounding);
    if (style.stroked) list->AddRect(min, max, im(style.stroke), style.rounding);
    scope.splitter.Merge(list);
    // The ticks are drawn after merging, so they sit on top.
    if (style.ticks) corner_ticks(list, min, max);
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy({max.x - min.x, max.y - min.y});
    return {min, max};
}

void begin_column(FrameScope& scope, float width) {
    scope.start = ImGui::GetCursorScreenPos();
    scope.outer_max = {scope.start.x + std::max(width, 1.0f), scope.start.y};
    narrow_to(scope, scope.outer_max.x);
    ImGui::BeginGroup();
}

void end_column(FrameScope& scope) {
    ImGui::EndGroup();
    widen_back(scope);
    // An empty column claims zero height rather than a negative one.
    const float bottom = std::max(ImGui::GetItemRectMax().y, scope.start.y);
    ImGui::SetCursorScreenPos(scope.start);
    ImGui::Dummy({scope.outer_max.x - scope.start.x, bottom - scope.start.y});
}

ColumnsRow::ColumnsRow() : start_(ImGui::GetCursorScreenPos()), x_(start_.x), bottom_(start_.y) {}

void ColumnsRow::place() { ImGui::SetCursorScreenPos({x_, start_.y}); }

// Keeps the bottom of the tallest column so far, which finish uses for the row's height.
void ColumnsRow::advance(float width) {
    bottom_ = std::max(bottom_, ImGui::GetItemRectMax().y);
    x_ += width;
}

void ColumnsRow::finish() {
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy({std::max(x_ - start_.x, 1.0f), std::max(bottom_ - start_.y, 0.0f)});
}

} // namespace varnowlet::gui
