// The Storage screen: what it derives from the App each frame, apart from its drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/theme.h"
#include "shell/work.h"
#include "storage/cleanup.h"
#include "storage/disk.h"
#include "storage/finders.h"
#include "storage/usage_scan.h"

namespace varnowlet::gui {

inline constexpr std::size_t folder_rows_shown = 14;
inline constexpr std::size_t biggest_rows_shown = 9;
inline constexpr std::size_t category_rows_shown = 6;
inline constexpr std::size_t duplicate_cards_shown = 12;
inline constexpr std::size_t stale_cards_shown = 12;
inline constexpr std::uint64_t big_cache_bytes = 5000000000ull;

struct DriveUsage {
    std::uint64_t used = 0;
    float share = 0;
    Rgba colour;
    bool operator==(const DriveUsage&) const = default;
};
DriveUsage drive_usage(const VolumeInfo& drive);
// One to three cards side by side, each at least 240 wide.
float drive_card_width(float available, std::size_t drives);
// "{} free", "{}  |  {} of {}" and the bar's "{:.0}%".
std::string drive_free_text(const VolumeInfo& drive);
std::string drive_detail_text(const VolumeInfo& drive, const DriveUsage& usage);
std::string drive_percent_text(const DriveUsage& usage);

// "{} in {} files  |  {}" while a scan runs.
std::string scan_progress_text(std::uint64_t bytes, std::uint64_t files, std::string_view folder);

struct ScanHeading {
    std::string title;
    std::string subtitle;
};
// A stopped scan says so: its sizes are only what was read before the stop.
ScanHeading scan_heading(const DiskScan& scan);

struct ResultColumns {
    float left = 0;
    float right = 0;
    bool operator==(const ResultColumns&) const = default;
};
ResultColumns result_columns(float available);

// The bar scale of the folder list: the largest entry, 1 when there is none or it is empty.
std::uint64_t folder_scale(std::span<const UsageEntry> entries);
struct FolderBar {
    float fraction = 0;
    Rgba colour;
    bool operator==(const FolderBar&) const = default;
};
FolderBar folder_bar(std::uint64_t bytes, std::uint64_t scale);

// The sum of every category, 1 when it is 0.
std::uint64_t category_total(std::span<const CategoryUsage> categories);
bool row_armed(const std::optional<RecycleConfirm>& armed, std::string_view path);
// Whether the path lies on a drive listed as removable: those have no Recycle Bin.
bool on_removable_drive(std::string_view path, const std::vector<VolumeInfo>& drives);
// What the armed "bin" will do; a removable drive has no Recycle Bin to restore from.
std::string bin_confirm_text(std::string_view name, bool removable);
std::string file_detail_text(const BigFile& file);

// The safe-cleanup list: measuring until the sizes arrive, then the targets or, when the
// measurement found none, a line that says so.
enum class CleanupListState : std::uint8_t { Measuring, NothingFound, Listed };
CleanupListState cleanup_list_state(bool sizes_known, bool measuring, std::size_t targets);
inline constexpr std::string_view nothing_to_clean_text =
    "No caches or temporary folders were found to clean.";

Rgba cleanup_size_colour(std::uint64_t bytes);
enum class CleanOffer : std::uint8_t { None, Clean, Busy };
CleanOffer clean_offer(const CleanupTarget& target, bool busy);
std::string cleanup_status_text(std::string_view label);

// The file name of the group's first path: after its last backslash or slash.
std::string duplicate_title(const DupGroup& group);
// The second to fourth paths, shortened for their lines.
std::vector<std::string> duplicate_path_lines(const DupGroup& group);
std::string stale_age_caption(std::uint64_t age_days);
// What the search's bounds left out; none when nothing cut it short.
std::optional<std::string> duplicate_caps_text(const DuplicateCaps& caps);

} // namespace varnowlet::gui
