// Frames built and frames shown, for the idle benchmark: kept in the file VARNOWLET_FRAME_COUNTS
// names, rewritten after every frame; nothing is written when it is not set.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "platform/api.h"

namespace varnowlet::gui {

class FrameCounts {
  public:
    FrameCounts() : path_(platform::env_var("VARNOWLET_FRAME_COUNTS")) {}

    void frame_done(bool presented) {
        ++built_;
        if (presented) ++presented_;
        if (!path_ || path_->empty()) return;
        std::ofstream out(*path_, std::ios::trunc);
        out << "built " << built_ << " presented " << presented_ << '\n';
    }

  private:
    std::optional<std::string> path_;
    std::uint64_t built_ = 0;
    std::uint64_t presented_ = 0;
};

} // namespace varnowlet::gui
