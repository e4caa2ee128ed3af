// The Dashboard: what it derives from the App once per frame, and its drawing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/theme.h"
#include "platform/hw.h"
#include "shell/action.h"
#include "tweaks/findings.h"
#include "tweaks/install.h"
#include "tweaks/tweak.h"

namespace varnowlet::gui {

// The prompt shown while the program would not start with Windows.
struct InstallCard {
    std::string_view title;
    std::string_view subtitle;
    std::string_view explanation;
    std::string_view button;
    Action action;
};
std::optional<InstallCard> install_card(const InstallStatus& status);

struct DashboardCounts {
    std::size_t applied = 0;
    std::size_t available = 0; // not applied and usable here
    bool operator==(const DashboardCounts&) const = default;
};
DashboardCounts dashboard_counts(const std::vector<TweakStatus>& statuses);

// Share of the system volume in use: 0 when no volume is flagged as the system one, none when
// its size is not known (a drive of unknown size is not a full one).
std::optional<float> system_disk_use(const MachineFacts& facts);

struct Tile {
    std::string label;
    std::string value;
    Rgba colour;
    bool operator==(const Tile&) const = default;
};
std::array<Tile, 5> overview_tiles(const DashboardCounts& counts, bool elevated, float timer_ms,
                                   std::uint64_t logical_processors, std::optional<float> disk_use);

Rgba disk_gauge_colour(float value);
Rgba score_colour(std::uint32_t score);
std::string_view machine_verdict(std::uint32_t score);
// "{} change{} available, {} recorded in the journal"
std::string changes_sentence(std::size_t available, std::size_t journal_entries);
// The clock series scaled into 0..1 for its chart (a steady clock is a flat line at half).
std::vector<float> rescale_clock(std::span<const float> clocks);
std::string core_timer_line(std::uint64_t logical, std::uint64_t physical, float timer_ms);

// The width of the middle band's columns for an available width w.
struct BandWidths {
    float left = 0;
    float right = 0;
};
BandWidths band_widths(float available);

struct MachineRow {
    std::string_view key;
    std::string value;
    Rgba colour;
    bool operator==(const MachineRow&) const = default;
};
std::array<MachineRow, 7> machine_rows(const MachineFacts& facts);

// The first three rows that fit, are not applied and need no administrator; total counts all.
struct ReadyList {
    std::vector<const TweakStatus*> rows;
    std::size_t total = 0;
};
ReadyList ready_to_apply(const std::vector<TweakStatus>& statuses);

struct FindingRow {
    const Finding* finding = nullptr;
    std::string_view level_word;
    Rgba colour;
    // The catalogue id its "fix" applies; none when no row matches or the row is already on.
    std::optional<std::string_view> fix_id;
};
struct FindingsView {
    std::size_t open = 0; // findings that are not Good
    std::vector<FindingRow> rows;
};
// Worst first (stable), Good ones left out, at most six.
FindingsView findings_view(const FindingsReport& report, const std::vector<TweakStatus>& statuses);

} // namespace varnowlet::gui
