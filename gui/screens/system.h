// The System screen: what it derives from the App each frame, and its drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/probalance.h"
#include "kit/theme.h"
#include "platform/hw.h"
#include "platform/processes.h"
#include "shell/app.h"
#include "tweaks/findings.h"

namespace varnowlet::gui {

struct HardwareRow {
    std::string label;
    std::string value;
    Rgba colour;
    bool operator==(const HardwareRow&) const = default;
};
std::vector<HardwareRow> hardware_rows(const MachineFacts& facts, std::uint32_t current_mhz);

// The timer switch is on only while the request is held: a refused one draws it off.
bool timer_switch_on(std::uint8_t precision_timer);

struct LoadRow {
    const ProcessRow* row = nullptr;
    std::string text; // "{:.1}% cpu  {} mem"
    Rgba name_colour;
    bool closable = false;
};
// The first eight rows of the table.
std::vector<LoadRow> load_rows(const std::vector<ProcessRow>& rows,
                               std::uint64_t logical_processors);

// The first six held processes.
std::span<const HeldRow> shown_held_rows(const std::vector<HeldRow>& rows);
std::string held_row_text(const HeldRow& row); // "{:.0}% for {}s"
// The three newest decisions as "{} {} - {}".
std::vector<std::string> decision_lines(const std::vector<Entry>& log);
std::string startup_subtitle(std::size_t entries);
// Worst level first; equal levels keep the report's order.
std::vector<const Finding*> diagnostics_order(const FindingsReport& report);

// The focus-boost switch acts at once through the balancer's setter; a failed write of its
// settings is shown as a failure notice.
void switch_focus_boost(App& app, PriorityControl& control);

} // namespace varnowlet::gui
