// A seeded stand-in gaming machine for tests of code that changes settings (stand-in only).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace varnowlet::testing {

void seed_value(Hive hive, std::string_view path, std::string_view name, std::uint32_t type,
                std::vector<std::uint8_t> bytes);

// Plans Balanced (active), High performance and Power saver with every setting at a value of
// its own, and one NVIDIA and one AMD adapter.
void seed_machine(bool with_high_performance = true);

} // namespace varnowlet::testing
