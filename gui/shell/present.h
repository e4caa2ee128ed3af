// Whether a built frame needs to reach the screen: only when its picture differs from the one
// shown last, or when the window needs its content again.
#pragma once

#include <cstdint>
#include <optional>

struct ImDrawData;

namespace varnowlet::gui {

// A fingerprint of everything the renderer reads: display geometry, and per draw list the
// vertices, indices and commands.
std::uint64_t draw_data_hash(const ImDrawData& data);

class PresentGate {
  public:
    // True when the frame must be rendered and shown; remembers it as the shown picture then.
    // forced: the window was exposed, resized, moved to another monitor or changed its scale.
    bool should_present(std::uint64_t hash, bool forced);

  private:
    std::optional<std::uint64_t> shown_;
};

} // namespace varnowlet::gui
