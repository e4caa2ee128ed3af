// How long the user has left the keyboard and mouse alone.
#pragma once

#include <cstdint>
#include <optional>

namespace varnowlet::platform {

// The last keyboard or mouse input as a 32-bit millisecond tick; none when unknown.
std::optional<std::uint32_t> last_input_tick();
// The 64-bit millisecond tick count since boot.
std::uint64_t tick_count_ms();

// Whole seconds between the two ticks, in 32-bit arithmetic so that the wrap after 49.7 days
// still gives the right interval; 0 when the last input is unknown.
std::uint64_t idle_seconds(std::uint64_t now_tick, std::optional<std::uint32_t> last_input);

} // namespace varnowlet::platform
