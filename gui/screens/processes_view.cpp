// What the Processes screen derives from the App: plain values, no toolkit calls.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "common/util.h"
#include "kit/text.h"
#include "screens/processes.h"
#include "screens/screen_text.h"
#include "shell/process_order.h"
#include "shell/selections.h"

namespace varnowlet::gui {

using namespace theme;

// Maps the platform priority-class constant onto the rule levels 0..4. The extra case value shares
// level 4 with high, and any class not listed, normal included, falls through to 2. Example:
// below_normal gives 1, whose cell reads "low".
std::uint8_t process_level(std::uint32_t priority_class) {
    switch (priority_class) {
    case priority_class::idle:
        return 0;
    case priority_class::below_normal:
        return 1;
    case priority_class::above_normal:
        return 3;
    case priority_class::high:
    case 0x100: // realtime counts as high
        return 4;
    default:
        return 2;
    }
}

// A level outside 0..4 reads as "norm" rather than indexing past the table.
std::string_view process_level_cell(std::uint8_t level) {
    static constexpr std::array<std::string_view, 5> cells{"idle", "low", "norm", "above", "high"};
    return level < cells.size() ? cells[level] : cells[2];
}

// Returns 0 ("all") unless the machine reports efficiency cores and the affinity equals one of the
// two masks exactly. A mask covering only some performance cores, or mixing both kinds, still
// reads as all. With no efficiency mask, every affinity reads as all, even one equal to the
// performance mask.
std::uint8_t process_cores(std::uint64_t affinity, std::uint64_t performance_mask,
                           std::uint64_t efficiency_mask) {
    if (affinity == 0 || efficiency_mask == 0) return 0;
    if (affinity == performance_mask) return 1;
    if (affinity == efficiency_mask) return 2;
    return 0;
}

// Any value other than 1 or 2 falls back to "all".
std::string_view process_cores_cell(std::uint8_t cores) {
    static constexpr std::array<std::string_view, 3> cells{"all", "P", "E"};
    return cores < cells.size() ? cells[cores] : cells[0];
}

// Divides by at least one, so a zero processor count leaves the value unchanged instead of
// dividing by zero. Example: cpu 80 on 16 logical processors gives 5.
float machine_share(float cpu, std::uint64_t logical_processors) {
    return cpu / static_cast<float>(std::max<std::uint64_t>(logical_processors, 1));
}

// Thresholds are checked from the top, so a share lands in the highest band it reaches: 50 and
// above is red, 15 up to 50 amber, 2 up to 15 normal text, and below 2 muted.
Rgba share_colour(float share) {
    if (share >= 50) return RED;
    if (share >= 15) return AMBER;
    if (share >= 2) return TEXT;
    return MUTED;
}

std::string share_cell(float share) {
    std::string text = fixed(share, 1);
    if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
    return text + "%";
}

// A private-bytes value of zero is taken as not known.
std::uint64_t shown_memory(const ProcessRow& row) {
    return row.private_bytes != 0 ? row.private_bytes : row.working_set;
}

// Protected processes are left out of the count even when orphaned.
std::size_t orphan_count(const std::vector<ProcessRow>& rows) {
    return static_cast<std::size_t>(std::ranges::count_if(
        rows, [](const ProcessRow& row) { return row.orphaned && !row.is_protected; }));
}

std::string_view sort_name(std::uint8_t sort) {
    switch (sort) {
    case 0:
        return "CPU";
    case 1:
        return "RAM";
    default:
        return "Name";
    }
}

std::string processes_subtitle(std::size_t running, std::uint8_t sort,
                               std::uint64_t logical_processors) {
    return std::to_string(running) + " running - sorted by " + std::string(sort_name(sort)) +
           " - cpu is a share of all " + std::to_string(logical_processors) +
           " logical processors, the same unit Task Manager uses";
}

// Only rules with enabled set are counted; the interval in the text is fixed wording, not derived
// here.
std::string rules_subtitle(const std::vector<Rule>& rules) {
    const auto active = std::ranges::count_if(rules, [](const Rule& r) { return r.enabled; });
    return std::to_string(active) + " active - enforced every 2 s";
}

std::vector<std::size_t> shown_processes(const std::vector<ProcessRow>& rows,
                                         std::string_view find_text, bool orphans_only,
                                         std::uint8_t sort) {
    // When the normalised text names a parent filter, the text query is dropped and only the
    // parent filter applies. Otherwise the whole query filters the rows. Sorting then reorders the
    // surviving positions, reading the fields from rows.
    const std::string query = normalise_query(find_text);
    const auto parent = parent_filter(query);
    auto shown = filter_rows_by_query(rows, orphans_only, parent, parent ? "" : query);
    sort_processes(sort, shown, rows);
    return shown;
}

// Protected rows get a dim name and a faded muted marker, which takes precedence over any rule.
// Otherwise a lime marker appears only when a matching rule exists and is enabled. The level
// colour is amber for any level but normal; the cores colour is blue for P or E.
ProcessRowView process_row_view(const ProcessRow& row, const MachineFacts& facts,
                                const std::vector<Rule>& rules) {
    ProcessRowView view;
    view.level = process_level(row.priority_class);
    view.cores = process_cores(row.affinity, facts.performance_mask, facts.efficiency_mask);
    view.rule = find_rule(rules, row.name);
    view.share = machine_share(row.cpu, facts.logical_processors);
    view.share_text = share_cell(view.share);
    view.share_colour = share_colour(view.share);
    view.level_colour = view.level == 2 ? MUTED : AMBER;
    view.cores_colour = view.cores == 0 ? MUTED : BLUE;
    view.name_colour = row.is_protected ? TEXT_DIM : TEXT;
    if (row.is_protected) {
        view.marker = fade(MUTED, 0.5f);
    } else if (view.rule && view.rule->enabled) {
        view.marker = fade(LIME, 0.8f);
    }
    // Formatted once and reused for both the cell and the hover.
    const std::string memory = format_bytes(shown_memory(row));
    view.memory_text = memory;
    view.memory_hover = memory + " private, " + format_bytes(row.working_set) +
                        " working set including shared pages";
    // Example: cpu 80 on 16 processors reads "80.0% of one core, 5.0% of all 16 logical
    // processors".
    view.cpu_hover = fixed(row.cpu, 1) + "% of one core, " + fixed(view.share, 1) + "% of all " +
                     std::to_string(facts.logical_processors) + " logical processors";
    // A process with no known path gets an empty hover; longer paths are cut to 120 characters.
    view.path_hover = ellipsize(row.path.value_or(""), 120);
    return view;
}

std::optional<std::uint32_t> toggled_selection(std::optional<std::uint32_t> selected,
                                               std::uint32_t clicked) {
    // Comparing an empty optional with a value is false, so with nothing selected the click always
    // selects.
    if (selected == clicked) return std::nullopt;
    return clicked;
}

std::string parent_caption(const ProcessRow& row) {
    // The stored parent pid is shown even when that parent is gone.
    return "PARENT " + std::to_string(row.parent_pid) + (row.orphaned ? " (GONE)" : "");
}

bool excluded_from_probalance(const std::vector<std::string>& exclusions, std::string_view name) {
    // The name goes through exe_key first, so the list must hold keys in that same form; the match
    // is exact.
    return std::ranges::find(exclusions, exe_key(name)) != exclusions.end();
}

} // namespace varnowlet::gui
