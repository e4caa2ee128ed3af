/*
 * Turns two millisecond ticks into whole seconds of user inactivity.
 */
#include "platform/input_idle.h"

namespace varnowlet::platform {

std::uint64_t idle_seconds(std::uint64_t now_tick, std::optional<std::uint32_t> last_input) {
    if (!last_input) {
        return 0;
    }
    // For example, a truncated now of 1000 after a last input of 4294966296 gives 2000 ms, so 2.
    const std::uint32_t elapsed = static_cast<std::uint32_t>(now_tick) - *last_input;
    return elapsed / 1000;
}

} // namespace varnowlet::platform
