// When the next frame is due: the last frame's own request, counted from when it was built.
// Wake-ups before that time that bring nothing the picture needs go back to waiting.
#pragma once

#include <chrono>
#include <optional>

namespace varnowlet::gui {

class FrameDeadline {
  public:
    using Instant = std::chrono::steady_clock::time_point;

    // after: the delay the frame asked for; none waits for input alone.
    void set(Instant built_at, std::optional<std::chrono::milliseconds> after) {
        due_ = after ? std::optional<Instant>(built_at + *after) : std::nullopt;
    }
    bool due(Instant now) const { return due_ && now >= *due_; }
    // What is left to wait, rounded up to whole milliseconds (zero when due); none: no time set.
    std::optional<std::chrono::milliseconds> wait_left(Instant now) const {
        if (!due_) return std::nullopt;
        if (now >= *due_) return std::chrono::milliseconds(0);
        return std::chrono::ceil<std::chrono::milliseconds>(*due_ - now);
    }

  private:
    std::optional<Instant> due_;
};

} // namespace varnowlet::gui
