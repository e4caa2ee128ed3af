/*
 * Turns one endpoint's latency result into the colour, verdict and texts shown on its Network
 * card.
 */
#include <algorithm>

#include "screens/network.h"
#include "screens/screen_text.h"

namespace varnowlet::gui {

using namespace theme;

// Red when no probe succeeded, amber above 20 ms jitter or 5% loss, lime otherwise.
Rgba endpoint_colour(const LatencyResult& result) {
    if (result.successes == 0) return RED;
    if (result.jitter_ms > 20 || result.loss_pct > 5) return AMBER;
    return LIME;
}

// The first matching rule wins, so 20% loss is reported even when jitter is also high; a 60 ms
// average with 4 ms jitter falls through to "Playable, but far away".
std::string_view line_verdict(const LatencyResult& result) {
    if (result.successes == 0) return "No answer - port blocked, offline, or filtered";
    if (result.loss_pct >= 20) return "Unstable: a fifth of the probes never came back";
    if (result.jitter_ms >= 25) return "Very jittery - this shows up as rubber-banding";
    if (result.jitter_ms >= 10) return "Noticeable jitter";
    if (result.avg_ms >= 90) return "High latency for a game";
    if (result.avg_ms >= 50) return "Playable, but far away";
    return "Clean and steady";
}

std::string endpoint_detail_line(const LatencyResult& result) {
    return result.host + ":" + std::to_string(result.port) + "  ->  " +
           result.resolved.value_or("-") + "   dns " + fixed(result.resolve_ms, 0) + " ms   " +
           std::to_string(result.successes) + " of " + std::to_string(result.attempts) + " probes";
}

float latency_fill(const LatencyResult& result) {
    const double fill = result.avg_ms / 120.0;
    // fill != fill is true only for NaN, which std::clamp would pass through unchanged, so NaN
    // becomes 0. 60 ms gives 0.5, and 200 ms clamps to 1.
    return static_cast<float>(std::clamp(fill != fill ? 0.0 : fill, 0.0, 1.0));
}

std::string latency_label(const LatencyResult& result) { return fixed(result.avg_ms, 0) + " ms"; }

std::string jitter_loss_text(const LatencyResult& result) {
    return "jitter " + fixed(result.jitter_ms, 1) + " ms   loss " + fixed(result.loss_pct, 0) + "%";
}

std::string endpoints_done_text(std::size_t received, std::size_t endpoints) {
    return std::to_string(received) + "/" + std::to_string(endpoints) + " endpoints done";
}

} // namespace varnowlet::gui
