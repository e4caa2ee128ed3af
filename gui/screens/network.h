// The Network screen: verdicts, colours and texts of the line test's results.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kit/theme.h"
#include "measure/netprobe.h"

namespace varnowlet::gui {

Rgba endpoint_colour(const LatencyResult& result);
std::string_view line_verdict(const LatencyResult& result);
// "{}:{}  ->  {}   dns {:.0} ms   {} of {} probes"
std::string endpoint_detail_line(const LatencyResult& result);
// The meter fills at 120 ms.
float latency_fill(const LatencyResult& result);
std::string latency_label(const LatencyResult& result);
std::string jitter_loss_text(const LatencyResult& result);
std::string endpoints_done_text(std::size_t received, std::size_t endpoints);

} // namespace varnowlet::gui
