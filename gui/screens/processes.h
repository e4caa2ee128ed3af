// The Processes screen: what it derives from the App each frame, and its drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/rules.h"
#include "kit/theme.h"
#include "platform/hw.h"
#include "platform/processes.h"

namespace varnowlet::gui {

// A priority class as a rule level 0..4: a single set bit maps by that bit, anything else to
// normal.
std::uint8_t process_level(std::uint32_t priority_class);
std::string_view process_level_cell(std::uint8_t level); // "idle" ... "high"
// An affinity mask as a core set 0..2 of this machine.
std::uint8_t process_cores(std::uint64_t affinity, std::uint64_t performance_mask,
                           std::uint64_t efficiency_mask);
std::string_view process_cores_cell(std::uint8_t cores); // "all", "P", "E"

// Percent of one logical processor as a share of the whole machine.
float machine_share(float cpu, std::uint64_t logical_processors);
Rgba share_colour(float share);
// "{:>4.1}%"
std::string share_cell(float share);
// Private bytes, or the working set when the private bytes are not known.
std::uint64_t shown_memory(const ProcessRow& row);

std::size_t orphan_count(const std::vector<ProcessRow>& rows);
std::string_view sort_name(std::uint8_t sort);
std::string processes_subtitle(std::size_t running, std::uint8_t sort,
                               std::uint64_t logical_processors);
std::string rules_subtitle(const std::vector<Rule>& rules);

// The rows the find text, the orphans switch and the order leave, as positions into the table.
std::vector<std::size_t> shown_processes(const std::vector<ProcessRow>& rows,
                                         std::string_view find_text, bool orphans_only,
                                         std::uint8_t sort);

// Everything one table row shows.
struct ProcessRowView {
    std::uint8_t level = 2;
    std::uint8_t cores = 0;
    const Rule* rule = nullptr;
    float share = 0;
    std::string share_text;
    Rgba share_colour;
    Rgba level_colour;
    Rgba cores_colour;
    Rgba name_colour;
    std::optional<Rgba> marker; // the left bar
    std::string memory_text;
    std::string memory_hover;
    std::string cpu_hover;
    std::string path_hover;
};
ProcessRowView process_row_view(const ProcessRow& row, const MachineFacts& facts,
                                const std::vector<Rule>& rules);

// A click on a row: the selected row closes its card, any other row takes the selection.
std::optional<std::uint32_t> toggled_selection(std::optional<std::uint32_t> selected,
                                               std::uint32_t clicked);

// "parent {}{}" in capitals, with " (gone)" for an orphan.
std::string parent_caption(const ProcessRow& row);
// Whether the detail card offers "allow" (the name is excluded) rather than "never".
bool excluded_from_probalance(const std::vector<std::string>& exclusions, std::string_view name);

} // namespace varnowlet::gui
