/*
 * Turns a live sample and the machine facts into gauge targets in 0..1, eases the shown values
 * toward them with a step that does not depend on frame rate, keeps a peak marker that holds and
 * then falls, and chooses how soon the next frame is painted. The frame loop takes dt from
 * frame_seconds, builds targets with gauge_targets, then calls ease_gauge_state, whose moving flag
 * feeds easing_repaint_delay. GaugeState carries the shown values, peaks and peak times from frame
 * to frame.
 */
#include "shell/easing.h"

#include <algorithm>
#include <cmath>

namespace varnowlet::gui {
namespace {

// With this time constant a 16 ms frame closes about 11% of the gap: 1 - exp(-0.016 / 0.14) is
// about 0.108.
constexpr float time_constant_s = 0.14f;
// A gap no larger than this snaps to the target, so easing ends instead of closing in forever.
constexpr float settle = 0.001f;
constexpr double peak_hold_s = 4.0;
// Once a peak has been held for 4 s it drops 0.08 per second, so 0.9 reaches 0.5 in 5 s. It never
// falls below the current shown value.
constexpr float peak_fall_per_s = 0.08f;

// A reading that is not a number shows as empty: std::clamp would pass NaN through.
float clamp01(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

// A zero total gives 0, so an unknown memory size shows as empty. The division is done in double
// so large byte counts keep their precision.
float fraction(std::uint64_t part, std::uint64_t total) {
    if (total == 0) return 0;
    return static_cast<float>(static_cast<double>(part) / static_cast<double>(total));
}

} // namespace

GaugeTargets gauge_targets(const LiveSample& live, const MachineFacts& facts,
                           std::uint32_t condition_score) {
    GaugeTargets targets;
    targets.gauges[0] = clamp01(live.cpu_busy);
    targets.gauges[1] = clamp01(fraction(live.memory_used, live.memory_total));
    // A volume of unknown size reads as empty, never as full.
    if (const auto volume = system_volume(facts); volume && volume->total > 0)
        targets.gauges[2] = clamp01(1.0f - fraction(volume->free, volume->total));
    targets.score = clamp01(static_cast<float>(condition_score) / 100.0f);
    return targets;
}

float frame_seconds(Instant last, Instant now) {
    // A clock that went back gives 0, which the clamp raises to 0.001. A stall of 2 s is cut to
    // 0.25, so one frame cannot make the gauges jump.
    const float elapsed = now < last ? 0.0f : std::chrono::duration<float>(now - last).count();
    return std::clamp(elapsed, 0.001f, 0.25f);
}

bool ease_gauge_state(GaugeState& state, const GaugeTargets& targets, float dt, Instant now) {
    // Because dt sits in the exponent, two 8 ms frames move about as far as one 16 ms frame.
    const float a = 1.0f - std::exp(-dt / time_constant_s);
    bool moving = false;
    for (std::size_t i = 0; i < 3; ++i) {
        float& eased = state.display[i];
        const float target = targets.gauges[i];
        if (std::fabs(target - eased) > settle) {
            eased += (target - eased) * a;
            moving = true;
        } else {
            eased = target;
        }
        // A rising or equal value restarts the hold timer.
        if (eased >= state.peak[i]) {
            state.peak[i] = eased;
            state.peak_at[i] = now;
        } else if (std::chrono::duration<double>(now - state.peak_at[i]).count() > peak_hold_s) {
            state.peak[i] = std::max(eased, state.peak[i] - dt * peak_fall_per_s);
            moving = true;
        }
    }
    // The score has no peak, and it has no snap either: once it is within settle it simply stops.
    if (std::fabs(targets.score - state.score) > settle) {
        state.score += (targets.score - state.score) * a;
        moving = true;
    }
    return moving;
}

std::optional<std::chrono::milliseconds> easing_repaint_delay(bool moving, bool ambient_on,
                                                              bool focused) {
    using std::chrono::milliseconds;
    if (moving) return milliseconds(16);
    if (ambient_on && focused) return milliseconds(110);
    return std::nullopt;
}

std::chrono::milliseconds final_repaint_delay(bool benchmark_running, bool job_running,
                                              bool focused) {
    if (benchmark_running || job_running) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(focused ? 300 : 1000);
}

// Wrapping at 10000 keeps the float phase small enough to stay precise.
float advance_ambient_phase(float phase, float dt) { return std::fmod(phase + dt, 10000.0f); }

} // namespace varnowlet::gui
