/*
 * Draws the kit's measuring widgets with ImGui draw-list calls, each after claiming its rectangle
 * through allocate: a ring dial with ticks, value arc, history dots and needle; a segmented meter
 * bar whose label changes colour at the fill edge; and a line chart over a filled area. The ticks,
 * arcs, dots, marker and needle all take their angles from dial_angle, so they line up on the same
 * sweep. meter_label_spans, meter_fill_right and chart_sample_indices hold the arithmetic apart
 * from the drawing code.
 */
#include "kit/gauges.h"

#include <algorithm>
#include <cmath>

#include "kit/text.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// The point at angle on a circle of the given radius around c; with y pointing down, a growing
// angle turns clockwise on screen.
ImVec2 on_dial(ImVec2 c, float radius, float angle) {
    return {c.x + radius * std::cos(angle), c.y + radius * std::sin(angle)};
}

// from and to are dial fractions, not angles. The 49 points split the sweep into 48 equal steps,
// so k = 48 lands exactly on to.
void arc(ImDrawList* list, ImVec2 c, float radius, float from, float to, Rgba colour, float width) {
    std::array<ImVec2, 49> points;
    for (std::size_t k = 0; k < points.size(); ++k)
        points[k] = on_dial(c, radius, dial_angle(from + (to - from) * static_cast<float>(k) / 48));
    list->AddPolyline(points.data(), static_cast<int>(points.size()), im(colour), 0, width);
}

} // namespace

// Worked: a fraction of 0.5 gives about 4.712 rad, where cos is near 0 and sin near -1, so the
// middle of the sweep points straight up.
float dial_angle(float fraction) { return 2.4347343f + 4.55531f * fraction; }

// Thins long series to about 260 points at most. For 600 values the step is (600 + 259) / 260 = 3,
// giving 0, 3, ..., 597, which is 200 indices; for 0 values the step is 1 and the result is empty.
std::vector<std::size_t> chart_sample_indices(std::size_t count) {
    const std::size_t step = std::max<std::size_t>(1, (count + 259) / 260);
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < count; i += step)
        indices.push_back(i);
    return indices;
}

// Clamping keeps the split inside the label. A label at 100..140 with the fill ending at 120 gives
// {100, 120, BG} and {120, 140, TEXT}; a fill ending at or left of 100 yields only the TEXT span,
// and one at or past 140 only the BG span.
std::vector<LabelSpan> meter_label_spans(float label_left, float label_right, float fill_right) {
    std::vector<LabelSpan> spans;
    const float split = std::clamp(fill_right, label_left, label_right);
    if (split > label_left) spans.push_back({label_left, split, BG});
    if (split < label_right) spans.push_back({split, label_right, TEXT});
    return spans;
}

// The fill is inset 2 px on each side. Width 104 and fraction 0.5 give 50 px, so the fill ends at
// left + 52; fraction 0.004 gives 0.4 px and returns left, which callers read as no fill.
float meter_fill_right(float left, float width, float fraction) {
    const float filled = std::clamp(fraction, 0.0f, 1.0f) * (width - 4);
    return filled > 0.5f ? left + 2 + filled : left;
}

Response ring_gauge(const GaugeSpec& spec) {
    // Sizes below 70 are raised to 70. radius is the outer rim, ri the dark inner face 6 px inside
    // it, and ra the value track a further 13 px in.
    const float s = std::max(spec.size, 70.0f);
    const Response r = allocate({s, s}, Sense::Hover);
    ImDrawList* list = painter();
    const ImVec2 c = r.centre();
    const float radius = s / 2 - 1;
    const float ri = radius - 6;
    const float ra = ri - 13;
    const float v = std::clamp(spec.value, 0.0f, 1.0f);

    list->AddCircleFilled(c, radius, im(Rgba{21, 24, 28}), 64);
    list->AddCircle(c, radius, im(LINE_STRONG), 64);
    list->AddCircleFilled(c, ri, im(Rgba{9, 11, 13}), 64);
    list->AddCircle(c, ri, im(Rgba{28, 32, 37}), 64);

    // There are 41 ticks at fortieths of the sweep, and every fifth one is major and longer. A
    // tick is lit once the value reaches it; tick 0 is always lit, so the start stays marked even
    // at zero.
    for (int i = 0; i <= 40; ++i) {
        const bool major = i % 5 == 0;
        const float f = static_cast<float>(i) / 40;
        const bool lit = i == 0 || v >= f;
        const Rgba colour = lit ? fade(spec.colour, major ? 0.9f : 0.42f)
                                : (major ? Rgba{58, 64, 72} : Rgba{34, 39, 45});
        const float angle = dial_angle(f);
        list->AddLine(on_dial(c, major ? ri - 8 : ri - 4, angle), on_dial(c, ri - 1, angle),
                      im(colour), major ? 1.6f : 1.0f);
    }
    // The red zone runs from zone_from to the end of the sweep; the default of 1 draws none.
    const float zone = std::clamp(spec.zone_from, 0.0f, 1.0f);
    if (zone < 1) arc(list, c, ra, zone, 1, fade(RED, 0.35f), 3);
    // Three strokes of falling width and rising opacity build a glow under the value arc; values
    // up to 0.004 draw no arc.
    if (v > 0.004f) {
        arc(list, c, ra, 0, v, fade(spec.colour, 0.08f), 9);
        arc(list, c, ra, 0, v, fade(spec.colour, 0.16f), 5.5f);
        arc(list, c, ra, 0, v, spec.colour, 2.6f);
    }
    // Up to the last 28 history values become dots on a ring inside the ticks, oldest first.
    // Opacity rises with k: with 28 dots the oldest gets 0.06 + 0.34 / 28, about 0.072, and the
    // newest gets 0.40.
    if (spec.history.size() >= 2) {
        const std::size_t n = std::min<std::size_t>(spec.history.size(), 28);
        const auto first = spec.history.end() - static_cast<std::ptrdiff_t>(n);
        for (std::size_t k = 1; k <= n; ++k) {
            const float value =
                std::clamp(*(first + static_cast<std::ptrdiff_t>(k - 1)), 0.0f, 1.0f);
            const float factor = 0.06f + 0.34f * static_cast<float>(k) / static_cast<float>(n);
            list->AddCircleFilled(on_dial(c, ri - 20, dial_angle(value)),
                                  std::max(0.011f * s, 0.8f), im(fade(spec.colour, factor)));
        }
    }
    // The amber marker sits on the tick ring. Values up to 0.01 hide it, and values above 1 are
    // pinned to the end of the sweep.
    if (spec.marker > 0.01f) {
        const float angle = dial_angle(std::min(spec.marker, 1.0f));
        list->AddLine(on_dial(c, ri - 2, angle), on_dial(c, ri + 3, angle), im(AMBER), 2);
    }
    // The needle starts a little behind the centre (0.09 of the size) and stops 4 px short of the
    // value track. It is drawn as a wide faint stroke under a thin solid one.
    const float angle = dial_angle(v);
    const ImVec2 d{std::cos(angle), std::sin(angle)};
    const ImVec2 tail{c.x - 0.09f * s * d.x, c.y - 0.09f * s * d.y};
    const ImVec2 tip{c.x + (ra - 4) * d.x, c.y + (ra - 4) * d.y};
    list->AddLine(tail, tip, im(fade(spec.colour, 0.12f)), 4);
    list->AddLine(tail, tip, im(spec.colour), 2.2f);
    list->AddCircleFilled(tip, 0.018f * s, im(spec.colour));
    list->AddCircleFilled(c, 0.045f * s, im(LINE));
    list->AddCircle(c, 0.045f * s, im(fade(spec.colour, 0.8f)));

    // The value text sits below the centre, the unit under it and the caption above, all centred
    // on the dial's axis; unit and caption are upper-cased and skipped when empty.
    paint_text(list, Family::Display, 0.22f * s, {c.x, c.y + 0.26f * s}, TEXT, spec.value_text, 0,
               Anchor::Centre);
    if (!spec.unit.empty())
        paint_text(list, Family::Mono, 8.5f, {c.x, c.y + 0.4f * s}, MUTED, upper_text(spec.unit), 0,
                   Anchor::Centre);
    if (!spec.caption.empty())
        paint_text(list, Family::Mono, 9, {c.x, c.y - 0.2f * s}, TEXT_DIM, upper_text(spec.caption),
                   0, Anchor::Centre);
    return r;
}

void meter_bar(float width, float height, float fraction, Rgba colour, std::string_view text) {
    const Response r = allocate({width, height}, Sense::Hover);
    ImDrawList* list = painter();
    list->AddRectFilled(r.min, r.max, im(Rgba{14, 16, 19}), 3);
    list->AddRect(r.min, r.max, im(Rgba{30, 34, 40}), 3);
    // inner is the track width inside the 2 px inset; it places the nine divider lines at tenths.
    const float inner = width - 4;
    const float fill_right = meter_fill_right(r.min.x, width, fraction);
    if (fill_right > r.min.x)
        list->AddRectFilled({r.min.x + 2, r.min.y + 2}, {fill_right, r.max.y - 2}, im(colour), 2);
    // The dividers are drawn after the fill, so they cut through it as segments.
    for (int k = 1; k <= 9; ++k) {
        const float x = r.min.x + 2 + inner * static_cast<float>(k) / 10;
        list->AddLine({x, r.min.y + 2}, {x, r.max.y - 2}, im(Rgba{9, 11, 13, 230}));
    }
    if (text.empty()) return;
    const ImVec2 at{r.max.x - 6, (r.min.y + r.max.y) * 0.5f};
    const float text_width = text_size(Family::Mono, 10, text).x;
    // The label is painted once per span, each time clipped to that span, so its colour switches
    // exactly at the fill's edge.
    for (const LabelSpan& span : meter_label_spans(at.x - text_width, at.x, fill_right)) {
        list->PushClipRect({span.from, r.min.y}, {span.to, r.max.y}, true);
        paint_text(list, Family::Mono, 10, at, span.colour, text, 0, Anchor::RightCentre);
        list->PopClipRect();
    }
}

void line_chart(float width, float height, std::span<const float> values, Rgba colour) {
    const Response r = allocate({width, height}, Sense::Hover);
    ImDrawList* list = painter();
    list->AddRectFilled(r.min, r.max, im(CHART_BG), 4);
    // Three grid lines at quarter heights, drawn even when there is no data.
    for (int k = 1; k <= 3; ++k) {
        const float y = r.min.y + height * static_cast<float>(k) / 4;
        list->AddLine({r.min.x, y}, {r.max.x, y}, im(RAISED));
    }
    if (values.size() < 2) return;
    const auto indices = chart_sample_indices(values.size());
    const std::size_t n = indices.size();
    // This guard protects the divisions by n - 1 below.
    if (n < 2) return;
    std::vector<ImVec2> points;
    points.reserve(n);
    // Points are spaced evenly by sample position across the width; each y stays 1 px above the
    // bottom edge and spans height - 3.
    for (std::size_t i = 0; i < n; ++i) {
        const float value = std::clamp(values[indices[i]], 0.0f, 1.0f);
        points.push_back({r.min.x + static_cast<float>(i) * width / static_cast<float>(n - 1),
                          r.max.y - 1 - value * (height - 3)});
    }
    const ImU32 area = im(fade(colour, 0.09f));
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Each segment adds a quad from the line down to the bottom edge, as two triangles with six
    // unshared vertices, so (n - 1) * 6 vertices and indices are reserved at once. The white-pixel
    // UV makes the triangles a flat colour.
    list->PrimReserve(static_cast<int>((n - 1) * 6), static_cast<int>((n - 1) * 6));
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const ImVec2 q[4] = {
            points[i], points[i + 1], {points[i + 1].x, r.max.y}, {points[i].x, r.max.y}};
        for (const int v : {0, 1, 2, 0, 2, 3})
            list->PrimWriteVtx(q[v], uv, area);
        // PrimWriteVtx has already advanced _VtxCurrentIdx by six, so base is the first vertex of
        // this quad, and the indices run base..base+5 in write order.
        const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx - 6);
        for (int k = 0; k < 6; ++k)
            list->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
    }
    // The line is added after the area, so it sits on top.
    list->AddPolyline(points.data(), static_cast<int>(n), im(colour), 0, 1.5f);
}

} // namespace varnowlet::gui
