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

// What the program changes and what it never touches, for players worried about anti-cheat.
inline constexpr std::string_view anticheat_boundary_text =
    "Varnowlet changes Windows only: the power plan, processor states, scheduling priorities, "
    "core masks, timers and documented registry keys. It does not read or write a game's "
    "memory, inject code, patch a file, hook DirectX or Vulkan, change a driver's settings behind "
    "its back or overclock anything. A kernel anti-cheat watches the game for tampering; a power "
    "plan and a core mask are the same knobs Task Manager offers, which is why boosting a game "
    "protected by BattlEye, Easy Anti-Cheat or Vanguard does not put the account at risk. It also "
    "never touches the anti-cheat's own processes.";

} // namespace varnowlet::gui
