// The five power positions, from power saver to full performance: each applies its catalogue row
// through the engine, and the two fastest also set the graphics drivers' own switches.
#include "tweaks/power_modes.h"

#include <algorithm>

#include "platform/power.h"
#include "tweaks/catalogue.h"
#include "tweaks/engine.h"

namespace varnowlet {

namespace {

// The vendor switch rows vendor_switches_for_mode can return, looked up by id in the journal when
// they are handed back.
constexpr std::string_view vendor_switch_ids[] = {"display.nv-power-max",
                                                  "display.nv-dynamic-pstate", "display.amd-ulps"};

// Matches on change set id, whatever the entry's age.
bool journal_has(const Journal& journal, std::string_view id) {
    return std::any_of(journal.entries.begin(), journal.entries.end(),
                       [&](const JournalEntry& entry) { return entry.id == id; });
}

} // namespace

Outcome<ModeReport> apply_power_mode(PowerMode mode, Journal& journal, bool preview,
                                     const JournalWriter& write_ahead) {
    const auto& rows = power_mode_rows();
    if (mode >= rows.size()) {
        return std::unexpected(std::string("no such power position"));
    }
    // The position's own row goes first, and if it fails the error is returned before any vendor
    // switch is touched. Vendor switch failures, by contrast, only become report lines.
    auto applied = apply_tweak(rows[mode], journal, "mode", preview, write_ahead);
    if (!applied) {
        return std::unexpected(applied.error());
    }
    ModeReport report;
    report.mode_lines = std::move(applied->lines);
    const auto switches = vendor_switches_for_mode(mode);
    for (const Tweak* row : switches) {
        // A switch already in effect is reported and skipped, so it gets no second write and no
        // new journal entry.
        if (check_tweak(*row).state == TweakState::Applied) {
            report.vendor_lines.push_back(std::string(row->title) + " already set");
            continue;
        }
        auto done = apply_tweak(*row, journal, "mode", preview, write_ahead);
        if (done) {
            for (auto& line : done->lines) {
                report.vendor_lines.push_back(std::move(line));
            }
        } else {
            report.vendor_lines.push_back(std::string(row->title) + ": " + done.error());
        }
    }
    // An empty list, for positions 0 to 2 or with no Nvidia or AMD class key found, means any
    // vendor switch recorded in the journal is reverted.
    if (switches.empty()) {
        for (const auto id : vendor_switch_ids) {
            if (!journal_has(journal, id)) {
                continue;
            }
            auto reverted = revert_tweak(id, journal, preview);
            if (reverted) {
                for (auto& line : reverted->done) {
                    report.vendor_lines.push_back(std::move(line));
                }
            } else {
                report.vendor_lines.push_back(std::string(id) + ": " + reverted.error());
            }
        }
        // This keeps the vendor part of the report from being empty when there was nothing to
        // revert.
        if (report.vendor_lines.empty()) {
            report.vendor_lines.push_back("no vendor driver switch to hand back");
        }
    }
    return report;
}

std::vector<const Tweak*> vendor_switches_for_mode(PowerMode mode) {
    std::vector<const Tweak*> rows;
    // Only positions 3 and 4 get rows. Nvidia adds two and AMD one, so a machine with both adds
    // three.
    if (mode != 3 && mode != 4) {
        return rows;
    }
    if (gpu_class_key(GpuVendor::Nvidia)) {
        rows.push_back(tweak_by_id("display.nv-power-max"));
        rows.push_back(tweak_by_id("display.nv-dynamic-pstate"));
    }
    if (gpu_class_key(GpuVendor::Amd)) {
        rows.push_back(tweak_by_id("display.amd-ulps"));
    }
    return rows;
}

// Clamped at both ends: stepping up from 4 stays 4, stepping down from 0 stays 0, and 2 up gives
// 3.
PowerMode step_power_mode(PowerMode mode, bool up) {
    if (up) {
        return mode >= 4 ? PowerMode{4} : static_cast<PowerMode>(mode + 1);
    }
    return mode == 0 ? PowerMode{0} : static_cast<PowerMode>(mode - 1);
}

// Power saver with a processor maximum below 46 gives 0, so 45 gives 0 and 46 or an unreadable
// value gives 1. High or ultimate performance with a battery minimum of 90 or more gives 4,
// otherwise 3. Any other plan gives 2.
PowerMode current_power_mode() {
    const auto active = power::active_scheme();
    if (!active) {
        return 2;
    }
    if (*active == scheme::power_saver) {
        const auto max = read_active_ac_value(power_guid::processor, power_guid::max_state);
        return max && *max < 46 ? 0 : 1;
    }
    if (*active == scheme::high_performance || *active == scheme::ultimate_performance) {
        const auto min = read_active_dc_value(power_guid::processor, power_guid::min_state);
        return min && *min >= 90 ? 4 : 3;
    }
    return 2;
}

PowerMode parse_power_mode_id(std::string_view id) {
    const auto& rows = power_mode_rows();
    // A linear search by exact id; the index of the matching row is the position.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id == id) {
            return static_cast<PowerMode>(i);
        }
    }
    return no_power_mode;
}

} // namespace varnowlet
