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

Response ring_gauge(const GaugeSpec& spec);
void meter_bar(float width, float height, float fraction, Rgba colour, std::string_view label);
void line_chart(float width, float height, std::span<const float> values, Rgba colour);

} // namespace varnowlet::gui
