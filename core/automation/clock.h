// The wall clock the automation components read, so tests can script whole timelines.
#pragma once

#include <cstdint>
#include <functional>

#include "common/util.h"

namespace varnowlet {

// Whole Unix seconds.
using UnixClock = std::function<std::uint64_t()>;

inline UnixClock system_clock() {
    return [] { return now_unix(); };
}

} // namespace varnowlet
