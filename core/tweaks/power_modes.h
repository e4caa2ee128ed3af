// The power positions: one dial from power saver (0) to full performance (4), applied through the
// tweak engine and recorded in the journal like any tweak.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tweaks/engine.h"
#include "tweaks/journal.h"
#include "tweaks/tweak.h"

namespace varnowlet {

struct ModeReport {
    std::vector<std::string> mode_lines;
    std::vector<std::string> vendor_lines;
};

Outcome<ModeReport> apply_power_mode(PowerMode mode, Journal& journal, bool preview,
                                     const JournalWriter& write_ahead = {});
std::vector<const Tweak*> vendor_switches_for_mode(PowerMode mode);
PowerMode step_power_mode(PowerMode mode, bool up);
// The position the active plan stands for; Balanced (2) when it cannot be read.
PowerMode current_power_mode();
// The position with exactly this id, or no_power_mode.
PowerMode parse_power_mode_id(std::string_view id);

} // namespace varnowlet
