// The process's one 0.5 ms timer-resolution request, shared by everyone who wants it.
//
// Windows keeps one such request per process: a second "set" adds nothing and the first
// "release" gives it back for every holder. So the boosted launch, the game watcher and the
// precision-timer switch all hold it through here; the request is made when the first hold is
// taken and given back when the last hold goes.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace varnowlet::platform {

// The system refused the request; nothing is held.
struct TimerRefused {
    std::string message() const { return "Windows refused the 0.5 ms timer request"; }
};

// One holder's share of the request. Move-only; releasing twice is harmless.
class PreciseTimerHold {
  public:
    PreciseTimerHold() = default; // holds nothing
    PreciseTimerHold(const PreciseTimerHold&) = delete;
    PreciseTimerHold& operator=(const PreciseTimerHold&) = delete;
    PreciseTimerHold(PreciseTimerHold&& other) noexcept : held_(other.held_) {
        other.held_ = false;
    }
    PreciseTimerHold& operator=(PreciseTimerHold&& other) noexcept;
    ~PreciseTimerHold() { release(); }

    bool held() const { return held_; }
    // Gives this share back; the request ends when it was the last one.
    void release();

  private:
    friend std::expected<PreciseTimerHold, TimerRefused> hold_precise_timer();
    explicit PreciseTimerHold(bool held) : held_(held) {}
    bool held_ = false;
};

// Takes a share of the 0.5 ms request, asking the system only when nobody holds it yet.
std::expected<PreciseTimerHold, TimerRefused> hold_precise_timer();

// How many shares are out now (for the status line and tests).
std::size_t precise_timer_holders();

} // namespace varnowlet::platform
