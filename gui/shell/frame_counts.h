// Frames built and frames shown, and the main thread's time spent on each, for the idle
// benchmark: kept in the file VARNOWLET_FRAME_COUNTS names, rewritten after every frame; nothing
// is written when it is not set. Building is the program's own work (the App's frame and the
// toolkit's draw lists); presenting is the renderer's and the swap's.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "platform/api.h"

namespace varnowlet::gui {

class FrameCounts {
  public:
    FrameCounts() : path_(platform::env_var("VARNOWLET_FRAME_COUNTS")) {}

    void frame_started() { started_ = Clock::now(); }
    void frame_built() { built_at_ = Clock::now(); }

    void frame_done(bool presented) {
        const auto done = Clock::now();
        ++built_;
        build_time_ += built_at_ - started_;
        if (presented) {
            ++presented_;
            present_time_ += done - built_at_;
        }
        if (!path_ || path_->empty()) return;
        std::ofstream out(*path_, std::ios::trunc);
        out << "built " << built_ << " presented " << presented_ << " build_us "
            << micros(build_time_) << " present_us " << micros(present_time_) << '\n';
    }

  private:
    using Clock = std::chrono::steady_clock;
    static long long micros(Clock::duration time) {
        return std::chrono::duration_cast<std::chrono::microseconds>(time).count();
    }

    std::optional<std::string> path_;
    std::uint64_t built_ = 0;
    std::uint64_t presented_ = 0;
    Clock::time_point started_{};
    Clock::time_point built_at_{};
    Clock::duration build_time_{};
    Clock::duration present_time_{};
};

} // namespace varnowlet::gui
