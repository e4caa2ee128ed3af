// The pieces every storage walk shares: the walk rules for a listed entry, the complete size of
// a folder, file categories, and the progress record a scan shares with the screen.
//
// Records carry a display text of each path (lossy Unicode) for the screens and the real path
// for every file operation, so a name that is not valid Unicode is still found again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "storage/disk.h"

namespace varnowlet {

// Shared between a scan and the screen that shows it: counters are read without the lock,
// the current folder under it.
class ScanProgress {
  public:
    static std::shared_ptr<ScanProgress> create() { return std::make_shared<ScanProgress>(); }

    // Empty once a writer failed while holding the lock.
    std::string current_folder() const;
    void set_current_folder(std::string_view folder);

    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> folders{0};

  private:
    mutable std::mutex mutex_;
    std::string current_folder_;
    bool damaged_ = false;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct DirSize {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t unreadable = 0;
    bool operator==(const DirSize&) const = default;
};

// The complete size of a folder, or of a file. A link is not sized through.
DirSize dir_size(const std::filesystem::path& path);
const char* file_category(std::string_view name);

// The display text of a path: lossy Unicode of the system's name.
std::string display_text(const std::filesystem::path& path);
std::string display_text(const platform::NativePath& path);

// A file time (100 ns ticks since 1601) as Unix seconds; 0 before 1970.
std::uint64_t file_time_to_unix(std::uint64_t file_time);
// The same with times before 1970 as negative seconds.
std::int64_t file_time_to_signed_unix(std::uint64_t file_time);

// ---- for the walks of the storage tools

inline constexpr std::size_t category_count = 9;
// The category's name, by its index below category_count.
const char* category_name(std::size_t category);
std::size_t category_of(const std::filesystem::path& name);
std::size_t category_of_name(platform::NativeView name);

// Adds a name to a path with one separator between them (none added after a root's own).
void append_name(platform::NativePath& path, platform::NativeView name);

// A folder's name and the folder that holds it: walks keep these instead of paths, and build a
// path from the chain only where something needs one.
struct FolderName {
    const FolderName* parent = nullptr;
    platform::NativePath name; // where a walk starts, the whole path; a subfolder, its own name
};
platform::NativePath path_of(const FolderName& folder);
// The path below the start of the chain: its names after the start's, joined.
platform::NativePath path_below(const FolderName& folder);

enum class Walk : std::uint8_t { ignore, folder, file };
// The walk rules for one listed entry: skipped names and links are ignored.
Walk classify(const platform::DirEntry& entry);
Walk classify(const platform::FolderListing& listing, const platform::ListedEntry& entry);

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

inline std::uint64_t clamp_time(std::int64_t unix_seconds) {
    return unix_seconds > 0 ? static_cast<std::uint64_t>(unix_seconds) : 0;
}

inline bool is_set(const StopFlag& stop) { return stop && stop->load(std::memory_order_relaxed); }

} // namespace varnowlet
