#include "screens/screen_parts.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"

namespace varnowlet::gui {

void busy_spinner() {
    const float size = ImGui::GetTextLineHeight();
    const Response r = allocate({size, size}, Sense::Hover);
    const float radius = size * 0.5f - 2;
    const auto start = static_cast<float>(ImGui::GetTime() * 6.0);
    ImDrawList* list = painter();
    list->PathArcTo(r.centre(), radius, start, start + 4.4f, 20);
    list->PathStroke(im(theme::LIME), 0, 2);
}

float button_width(std::string_view label) {
    return text_size(Family::Mono, 11.5f, upper_text(label)).x + 28;
}

float pill_width(std::string_view text) {
    return text_size(Family::Mono, 9.5f, upper_text(text)).x + 14;
}

void kicker(std::string_view text) { caption(upper_text(text)); }

void push_to_right(float item_width) {
    const float gap = available_width() - item_width;
    if (gap > 0) space_x(gap);
}

} // namespace varnowlet::gui
