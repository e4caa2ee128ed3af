// The fixed tables of tweak rows: the 42 catalogue rows and the five power positions.
#pragma once

#include <string_view>
#include <vector>

#include "tweaks/tweak.h"

namespace varnowlet {

// The catalogue in its fixed order. The rows live for the whole program.
const std::vector<Tweak>& tweak_catalog();
// The five power positions, super save (0) to super speed (4). Not part of the catalogue.
const std::vector<Tweak>& power_mode_rows();
// "Super save", "Power save", "Balanced", "Full speed", "Super speed"; empty for no position.
std::string_view power_mode_name(PowerMode mode);

} // namespace varnowlet
