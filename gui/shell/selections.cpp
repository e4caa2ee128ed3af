/*
 * Classifies tweak rows by applied state, fit and the need for administrator rights, counts them
 * for the switches, and collects the ids that bulk commands act on. It also filters process rows
 * for the Processes find box. Every function is a pure pass over the given rows except
 * pending_recommended_ids, which re-reads each check from the machine.
 */
#include "shell/selections.h"

#include <charconv>

#include "tweaks/engine.h"

namespace varnowlet::gui {

namespace {

// Any fit kind other than Unavailable counts as fitting.
bool fits(const TweakStatus& row) { return row.fit.kind != TweakFit::Kind::Unavailable; }

// Stricter than !row_applied: any state other than NotApplied fails here, while row_open only
// rejects Applied.
bool exactly_not_applied(const TweakStatus& row) { return row.state == TweakState::NotApplied; }

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Strips only spaces and tabs, not other white space.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool row_applied(const TweakStatus& row) { return row.state == TweakState::Applied; }

// Example: a fitting row that needs admin is locked when elevated is false and unlocked when it is
// true.
bool row_locked(const TweakStatus& row, bool elevated) {
    return !fits(row) || (row.admin_needed && !elevated);
}

bool row_open(const TweakStatus& row, bool elevated) {
    // Applied rows are never open, and they are never counted as locked either.
    return !row_applied(row) && !row_locked(row, elevated);
}

bool row_passes_state_filter(const TweakStatus& row, std::uint8_t state_filter, bool elevated) {
    // Value 0 and any value above 3 let every row through.
    switch (static_cast<TweakStateFilter>(state_filter)) {
    case TweakStateFilter::On:
        return row_applied(row);
    case TweakStateFilter::Off:
        return row_open(row, elevated);
    case TweakStateFilter::Locked:
        return !row_applied(row) && row_locked(row, elevated);
    default:
        return true;
    }
}

TweakCounts count_tweak_rows(const std::vector<TweakStatus>& rows, bool elevated) {
    TweakCounts counts;
    counts.all = rows.size();
    // Each row lands in exactly one of on, off and locked, so on + off + locked always equals all.
    for (const auto& row : rows) {
        if (row_applied(row)) ++counts.on;
        if (row_open(row, elevated)) ++counts.off;
        if (!row_applied(row) && row_locked(row, elevated)) ++counts.locked;
        // row.tweak is tested before risk is read; the elevated flag is ignored, so admin rows are
        // never counted safe.
        if (fits(row) && exactly_not_applied(row) && row.tweak && row.tweak->risk == Risk::Safe &&
            !row.admin_needed) {
            ++counts.safe;
        }
    }
    return counts;
}

std::vector<std::string> safe_open_ids(const std::vector<TweakStatus>& rows) {
    std::vector<std::string> ids;
    for (const auto& row : rows) {
        // Same predicate as counts.safe, so ids.size() equals counts.safe for the same rows.
        if (row.tweak && fits(row) && exactly_not_applied(row) && row.tweak->risk == Risk::Safe &&
            !row.admin_needed) {
            ids.emplace_back(row.tweak->id);
        }
    }
    return ids;
}

std::vector<std::string> open_row_ids(const std::vector<TweakStatus>& rows, bool elevated) {
    std::vector<std::string> ids;
    for (const auto& row : rows) {
        // Unlike safe_open_ids, this takes any risk and admin rows when elevated.
        if (row.tweak && exactly_not_applied(row) && fits(row) && (!row.admin_needed || elevated)) {
            ids.emplace_back(row.tweak->id);
        }
    }
    return ids;
}

std::vector<std::string> pending_recommended_ids(const std::vector<const Tweak*>& recommended) {
    std::vector<std::string> ids;
    for (const Tweak* row : recommended) {
        // Null entries are skipped; any state other than Applied, read now, counts as pending.
        if (row && evaluate_check(row->check).state != TweakState::Applied) {
            ids.emplace_back(row->id);
        }
    }
    return ids;
}

std::vector<Leftover> leftover_processes(const std::vector<ProcessRow>& rows) {
    std::vector<Leftover> leftovers;
    for (const auto& row : rows) {
        if (row.orphaned && !row.is_protected) {
            // The creation time travels with pid and name, so a later close can check it still has
            // the same process.
            leftovers.push_back({row.pid, row.name, row.creation_time});
        }
    }
    return leftovers;
}

std::optional<std::uint32_t> parent_filter(std::string_view query) {
    // The prefix must be exactly lowercase "pid:".
    if (!query.starts_with("pid:")) return std::nullopt;
    auto number = trim_blanks(query.substr(4));
    // One '+' is dropped; "++5" still fails because from_chars rejects the second sign.
    if (number.starts_with('+')) number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), pid);
    // Rejects trailing text ("pid:42x"), a minus sign, and values beyond 32 bits
    // (result_out_of_range); "pid: +42" gives 42.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return pid;
}

std::vector<std::size_t> filter_rows_by_query(const std::vector<ProcessRow>& rows,
                                              bool orphans_only,
                                              std::optional<std::uint32_t> parent,
                                              std::string_view query) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // The orphan switch applies first, under both the parent and the text rule.
        if (orphans_only && !row.orphaned) continue;
        bool passes = false;
        if (parent) {
            passes = row.parent_pid == *parent;
        } else {
            // The query must already be lowercase, since only the name is lowered; "12" matches
            // pid 3120 and the name "x12" alike.
            passes = query.empty() || ascii_lower(row.name).find(query) != std::string::npos ||
                     std::to_string(row.pid).find(query) != std::string::npos;
        }
        if (passes) shown.push_back(i);
    }
    return shown;
}

} // namespace varnowlet::gui
