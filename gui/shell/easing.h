// The frame loop's pure arithmetic: gauge easing with peak hold, and the repaint schedule.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "platform/hw.h"
#include "shell/notices.h"

namespace varnowlet::gui {

struct GaugeTargets {
    std::array<float, 3> gauges{}; // processor, memory, system disk; each 0..1
    float score = 0;               // condition score / 100
};

struct GaugeState {
    std::array<float, 3> display{};
    float score = 0;
    std::array<float, 3> peak{};
    std::array<Instant, 3> peak_at{};
};

GaugeTargets gauge_targets(const LiveSample& live, const MachineFacts& facts,
                           std::uint32_t condition_score);

// Seconds since the last frame, clamped to 0.001..0.25 (0 when the clock went back).
float frame_seconds(Instant last, Instant now);

// One easing step (time constant 0.14 s) with peak hold; true while anything still moves.
bool ease_gauge_state(GaugeState& state, const GaugeTargets& targets, float dt, Instant now);

// The easing step's request: 16 ms while moving, 110 ms while the ambient band moves in a
// focused window, else none.
std::optional<std::chrono::milliseconds> easing_repaint_delay(bool moving, bool ambient_on,
                                                              bool focused);

// The last request of a frame: at once while a benchmark or a job runs, else 300 ms, or once a
// second while the window is in the background.
std::chrono::milliseconds final_repaint_delay(bool benchmark_running, bool job_running,
                                              bool focused = true);

float advance_ambient_phase(float phase, float dt);

} // namespace varnowlet::gui
