/*
 * Counts shares of the process-wide precise-timer request under one mutex. hold_precise_timer asks
 * the system only when the count is zero and then increments it, and each PreciseTimerHold gives
 * its share back through release, which returns the request to the system when the count falls to
 * zero. A move hands the held flag over and clears it in the source, so exactly one object
 * releases each share.
 */
#include "platform/timer_service.h"

#include <mutex>

#include "platform/api.h"

namespace varnowlet::platform {

namespace {

// The request is per process, so its count is too.
struct TimerShares {
    std::mutex mutex;
    std::size_t holders = 0;
    // Set once the system has granted the request, and passed to release_precise_timer when the
    // last share goes.
    bool system_held = false;
};

TimerShares& shares() {
    static TimerShares instance;
    return instance;
}

} // namespace

PreciseTimerHold& PreciseTimerHold::operator=(PreciseTimerHold&& other) noexcept {
    if (this != &other) {
        // The share this object already had is given back first; overwriting held_ without it
        // would leave the count one too high.
        release();
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

void PreciseTimerHold::release() {
    if (!held_) {
        return;
    }
    held_ = false;
    auto& state = shares();
    const std::lock_guard guard(state.mutex);
    // The holders > 0 test keeps the count from wrapping below zero.
    if (state.holders > 0 && --state.holders == 0) {
        release_precise_timer(state.system_held);
    }
}

std::expected<PreciseTimerHold, TimerRefused> hold_precise_timer() {
    auto& state = shares();
    const std::lock_guard guard(state.mutex);
    if (state.holders == 0) {
        if (!request_precise_timer()) {
            return std::unexpected(TimerRefused{});
        }
        state.system_held = true;
    }
    ++state.holders;
    return PreciseTimerHold(true);
}

std::size_t precise_timer_holders() {
    auto& state = shares();
    const std::lock_guard guard(state.mutex);
    return state.holders;
}

} // namespace varnowlet::platform
