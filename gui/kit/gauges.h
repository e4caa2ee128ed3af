// Measuring widgets: the ring gauge, the meter bar and the line chart.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "kit/widgets.h"

namespace varnowlet::gui {

struct GaugeSpec {
    std::string value_text;
    std::string unit;
    std::string caption;
    std::vector<float> history;
    float size = 70;
    float value = 0;
    Rgba colour = theme::LIME;
    float zone_from = 1;
    float marker = 0;
};

// The dial angle of a fraction: 139.5 degrees plus 261 degrees times the fraction, y down.
float dial_angle(float fraction);

// Indices of the chart's samples: every step-th value, step = ceil(n / 260).
std::vector<std::size_t> chart_sample_indices(std::size_t count);

// A stretch of the meter bar's label and the colour it is drawn in there.
struct LabelSpan {
    float from = 0;
    float to = 0;
    Rgba colour;
    bool operator==(const LabelSpan&) const = default;
};
// The label's x range split at the fill's right end: the bar's own colour over the fill, the
// text colour over the empty track, so the figure stays readable at any fill.
std::vector<LabelSpan> meter_label_spans(float label_left, float label_right, float fill_right);
// Where the fill ends for a bar starting at left: none below half a pixel.
float meter_fill_right(float left, float width, float fraction);

Response ring_gauge(const GaugeSpec& spec);
void meter_bar(float width, float height, float fraction, Rgba colour, std::string_view label);
void line_chart(float width, float height, std::span<const float> values, Rgba colour);

} // namespace varnowlet::gui
