/*
 * Turns drive, scan, cleanup and duplicate-search results into the numbers, colours and strings
 * the Storage screen draws, with no toolkit calls. Each function reads only its arguments and the
 * theme colours and returns a value, so the drawing code can call any of them every frame in any
 * order. Byte counts go through format_bytes and long names through ellipsize. Totals and scales
 * are guarded against zero, so the shares and fractions they divide into stay finite.
 */
#include <algorithm>
#include <cstdio>

#include "common/util.h"
#include "kit/text.h"
#include "screens/storage.h"

namespace varnowlet::gui {

using namespace theme;

DriveUsage drive_usage(const VolumeInfo& drive) {
    DriveUsage usage;
    // A free count above the total yields 0 used instead of wrapping the unsigned subtraction.
    usage.used = drive.free > drive.total ? 0 : drive.total - drive.free;
    // Divided in double before narrowing, so large byte counts keep their precision; a zero total
    // gives a share of 0.
    usage.share = drive.total == 0 ? 0.0f
                                   : static_cast<float>(static_cast<double>(usage.used) /
                                                        static_cast<double>(drive.total));
    // A zero-size drive is drawn lime. Otherwise more than 90% used is red and more than 75% is
    // amber: 800 of 1000 GB used gives a share of 0.8, which is amber.
    if (drive.total == 0)
        usage.colour = LIME;
    else if (usage.share > 0.9f)
        usage.colour = RED;
    else if (usage.share > 0.75f)
        usage.colour = AMBER;
    else
        usage.colour = LIME;
    return usage;
}

float drive_card_width(float available, std::size_t drives) {
    // The count is clamped to 1..3, so zero drives cannot divide by zero and four or more drives
    // still size three to a row. At 1000 wide with 2 drives the width is (1000 - 36) / 2 = 482; at
    // 600 wide with 3 drives, (600 - 54) / 3 = 182 is raised to 240.
    const auto n = static_cast<float>(std::clamp<std::size_t>(drives, 1, 3));
    return std::max((available - 18 * n) / n, 240.0f);
}

std::string drive_free_text(const VolumeInfo& drive) { return format_bytes(drive.free) + " free"; }

std::string drive_detail_text(const VolumeInfo& drive, const DriveUsage& usage) {
    return drive.label + "  |  " + format_bytes(usage.used) + " of " + format_bytes(drive.total);
}

std::string drive_percent_text(const DriveUsage& usage) {
    char text[16];
    // Rounded to a whole percent: a share of 0.756 prints as 76%.
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(usage.share) * 100);
    return text;
}

std::string scan_progress_text(std::uint64_t bytes, std::uint64_t files, std::string_view folder) {
    return format_bytes(bytes) + " in " + std::to_string(files) + " files  |  " +
           std::string(folder);
}

ScanHeading scan_heading(const DiskScan& scan) {
    ScanHeading heading;
    heading.title = "Where " + format_bytes(scan.bytes) + " space went";
    heading.subtitle = std::to_string(scan.files) + " files  |  " + std::to_string(scan.folders) +
                       " folders  |  " + std::to_string(scan.elapsed_ms) + " ms  |  ";
    heading.subtitle += scan.stopped ? "stopped before the end - sizes are what was read so far"
                                     : "click a folder to go deeper";
    return heading;
}

ResultColumns result_columns(float available) {
    // The left column takes 58% of the width less half of the 14 gap, and the right column takes
    // the rest. At 1000 wide that gives 573 on the left and 413 on the right.
    const float left = 0.58f * available - 7;
    return {left, available - left - 14};
}

std::uint64_t folder_scale(std::span<const UsageEntry> entries) {
    std::uint64_t largest = 0;
    for (const auto& entry : entries)
        largest = std::max(largest, entry.bytes);
    // Returning 1 instead of 0 keeps the division in folder_bar defined when every entry is empty.
    return largest == 0 ? 1 : largest;
}

FolderBar folder_bar(std::uint64_t bytes, std::uint64_t scale) {
    const auto fraction = static_cast<float>(
        static_cast<double>(bytes) / static_cast<double>(std::max<std::uint64_t>(scale, 1)));
    // Bars above three quarters of the scale are amber: 8 GB against a 10 GB scale gives 0.8,
    // which is amber.
    return {fraction, fraction > 0.75f ? AMBER : LIME_DIM};
}

std::uint64_t category_total(std::span<const CategoryUsage> categories) {
    std::uint64_t total = 0;
    for (const auto& category : categories)
        total = total > UINT64_MAX - category.bytes ? UINT64_MAX : total + category.bytes;
    return total == 0 ? 1 : total;
}

bool row_armed(const std::optional<RecycleConfirm>& armed, std::string_view path) {
    return armed && armed->path == path;
}

bool on_removable_drive(std::string_view path, const std::vector<VolumeInfo>& drives) {
    // ASCII-only lowercasing, so roots compare case-insensitively: "e:\" matches "E:\music".
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const VolumeInfo* best = nullptr;
    for (const auto& drive : drives) {
        std::string_view root = drive.root;
        // Trailing separators are stripped, so "E:\" compares as "E:". A root of a single "/" is
        // kept, because the loop stops at one character.
        while (root.size() > 1 && (root.back() == '\\' || root.back() == '/'))
            root.remove_suffix(1);
        // A root longer than the path cannot be its prefix, and this check also keeps the indexing
        // below in range.
        if (root.empty() || root.size() > path.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < root.size() && same; ++i)
            same = lower(root[i]) == lower(path[i]);
        // The prefix must end at a separator or at the end of the path, so "E:" matches "E:\x" but
        // not "E:x". A root ending in "/" (only the lone "/") needs no further separator.
        const bool boundary = root.size() == path.size() || path[root.size()] == '\\' ||
                              path[root.size()] == '/' || root.back() == '/';
        // The longest matching root wins, so a drive mounted inside a folder of another drive is
        // chosen over that drive.
        if (same && boundary && (!best || root.size() > best->root.size())) best = &drive;
    }
    // A path under no listed drive counts as not removable.
    return best && std::string_view(best->kind) == "Removable";
}

std::string bin_confirm_text(std::string_view name, bool removable) {
    if (removable)
        return ellipsize(name, 40) +
               " is on a removable drive, which has no Recycle Bin: Windows deletes it for good "
               "and Explorer cannot put it back.";
    return ellipsize(name, 40) +
           " goes to the Recycle Bin, not into thin air. Explorer can put it back.";
}

std::string file_detail_text(const BigFile& file) {
    return format_bytes(file.size) + "  |  " + file.category;
}

CleanupListState cleanup_list_state(bool sizes_known, bool measuring, std::size_t targets) {
    // Any target means Listed, even while measuring. An empty list reads as NothingFound only once
    // sizes are known and measuring has stopped.
    if (targets > 0) return CleanupListState::Listed;
    return sizes_known && !measuring ? CleanupListState::NothingFound : CleanupListState::Measuring;
}

// Targets above 5,000,000,000 bytes are drawn amber; the rest are muted.
Rgba cleanup_size_colour(std::uint64_t bytes) { return bytes > big_cache_bytes ? AMBER : MUTED; }

CleanOffer clean_offer(const CleanupTarget& target, bool busy) {
    // An uncleanable or empty target gets no button. Otherwise, running work shows Busy instead of
    // Clean.
    if (!target.cleanable || target.bytes == 0) return CleanOffer::None;
    return busy ? CleanOffer::Busy : CleanOffer::Clean;
}

std::string cleanup_status_text(std::string_view label) {
    return std::string(label) +
           " - Windows is moving the files in the background, the window stays usable";
}

std::string duplicate_title(const DupGroup& group) {
    // A group with no paths gets an empty title.
    if (group.paths.empty()) return {};
    const std::string& first = group.paths.front();
    const auto cut = first.find_last_of("\\/");
    // With no separator in the path, the whole path is the name.
    return cut == std::string::npos ? first : first.substr(cut + 1);
}

std::vector<std::string> duplicate_path_lines(const DupGroup& group) {
    std::vector<std::string> lines;
    // Index 0 is the title's path, so lines start at 1 and stop before 4. That gives at most three
    // lines, each cut to 96 characters.
    for (std::size_t i = 1; i < group.paths.size() && i < 4; ++i)
        lines.push_back(ellipsize(group.paths[i], 96));
    return lines;
}

std::optional<std::string> duplicate_caps_text(const DuplicateCaps& caps) {
    if (!caps.any()) return std::nullopt;
    std::vector<std::string> parts;
    if (caps.file_budget) parts.emplace_back("the walk stopped after 300,000 files");
    if (caps.hashing) parts.emplace_back("only 800 files of shared sizes were compared");
    if (caps.groups) parts.emplace_back("only the 20 groups that waste the most are kept");
    std::string text = "The search was cut short: ";
    // Joins the parts as "a", "a and b" or "a, b and c": the last part is preceded by " and ", the
    // ones between by a comma.
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text + ". There may be more copies than these.";
}

std::string stale_age_caption(std::uint64_t age_days) {
    // The day count with a "d" suffix, passed through upper_text like the screen's other captions.
    return upper_text(std::to_string(age_days) + "d");
}

} // namespace varnowlet::gui
