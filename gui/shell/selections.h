// Row filters and the computed row sets that one-click commands work on. The counts next to
// the Tweaks switches and the commands use the same rules, so a count always matches what its
// command would touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"
#include "tweaks/tweak.h"

namespace varnowlet::gui {

// Tweaks list state filter.
enum class TweakStateFilter : std::uint8_t { All = 0, On = 1, Off = 2, Locked = 3 };
inline constexpr std::uint8_t every_category = 255;

bool row_applied(const TweakStatus& row);
bool row_locked(const TweakStatus& row, bool elevated);
bool row_open(const TweakStatus& row, bool elevated);
bool row_passes_state_filter(const TweakStatus& row, std::uint8_t state_filter, bool elevated);

// The counts beside the Tweaks switches, over all rows whatever the filters say.
struct TweakCounts {
    std::size_t all = 0;
    std::size_t on = 0;
    std::size_t off = 0;
    std::size_t locked = 0;
    std::size_t safe = 0;
    bool operator==(const TweakCounts&) const = default;
};
TweakCounts count_tweak_rows(const std::vector<TweakStatus>& rows, bool elevated);

// Rows that fit, are exactly not applied, are safe and need no administrator.
std::vector<std::string> safe_open_ids(const std::vector<TweakStatus>& rows);
// Rows exactly not applied that fit and that this window may change.
std::vector<std::string> open_row_ids(const std::vector<TweakStatus>& rows, bool elevated);
// Recommended rows whose check, read now, does not say applied. Reads the machine.
std::vector<std::string> pending_recommended_ids(const std::vector<const Tweak*>& recommended);

// A leftover process as it was seen, so a reused pid is never closed by mistake.
struct Leftover {
    std::uint32_t pid = 0;
    std::string name;
    std::uint64_t creation_time = 0;
    bool operator==(const Leftover&) const = default;
};
// Orphaned rows that are not protected, in row order.
std::vector<Leftover> leftover_processes(const std::vector<ProcessRow>& rows);

// The parent filter of a Processes find text ("pid:" and a 32-bit decimal number); the text
// must already be trimmed and lowercased.
std::optional<std::uint32_t> parent_filter(std::string_view query);
// Indices of the rows that pass the Processes find rule, in row order.
std::vector<std::size_t> filter_rows_by_query(const std::vector<ProcessRow>& rows,
                                              bool orphans_only,
                                              std::optional<std::uint32_t> parent,
                                              std::string_view query);

} // namespace varnowlet::gui
