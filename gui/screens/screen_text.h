// Small texts and colours several screens share.
#pragma once

#include <string>
#include <string_view>

#include "kit/theme.h"
#include "tweaks/findings.h"
#include "tweaks/tweak.h"

namespace varnowlet::gui {

// The value with that many decimals, rounded half to even as printf does.
std::string fixed(double value, int decimals);

// "Fix now" red, "Worth fixing" amber, "Note" blue, "Good" green.
Rgba finding_level_colour(FindingLevel level);

std::string_view risk_word(Risk risk);
Rgba risk_colour(Risk risk);
std::string_view impact_word(Impact impact);

} // namespace varnowlet::gui
