// Storage tools: the read-only usage scan, the drive list, the duplicate and untouched-file
// finders and the cleanup catalogue. Walking, sizing, hashing and the rules are portable; the
// folder listing, the drive list and volume queries sit behind the platform layer.
//
// Records carry a display text of each path (lossy Unicode) for the screens and the real path
// for every file operation, so a name that is not valid Unicode is still found again.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_path.h"

namespace varnowlet {

struct UsageEntry {
    std::string path;
    std::string name;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool is_folder = false;
    std::filesystem::path real_path;
};

struct BigFile {
    std::string path;
    std::string name;
    std::string category;
    std::string top_folder;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
    std::filesystem::path real_path;
};

struct CategoryUsage {
    std::string name;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

struct DiskScan {
    std::string root;
    std::vector<UsageEntry> entries;
    std::vector<BigFile> biggest;
    std::vector<CategoryUsage> categories;
    std::uint64_t volume_total = 0;
    std::uint64_t volume_free = 0;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t elapsed_ms = 0;
    bool stopped = false;
};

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

DiskScan scan_volume(const std::filesystem::path& root, const StopFlag& stop,
                     const std::shared_ptr<ScanProgress>& progress);
// The complete size of a folder, or of a file. A link is not sized through.
DirSize dir_size(const std::filesystem::path& path);
const char* file_category(std::string_view name);

// The display text of a path: lossy Unicode of the system's name.
std::string display_text(const std::filesystem::path& path);

// A file time (100 ns ticks since 1601) as Unix seconds; 0 before 1970.
std::uint64_t file_time_to_unix(std::uint64_t file_time);
// The same with times before 1970 as negative seconds.
std::int64_t file_time_to_signed_unix(std::uint64_t file_time);

// ---- drives and volumes

struct VolumeInfo {
    std::string root;
    std::string label = "Local disk";
    std::string file_system;
    const char* kind = "Unreadable";
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

VolumeInfo volume_info(std::string_view root);
// Fixed and removable drives C: to Z: that have a size, largest first.
std::vector<VolumeInfo> list_drives();

// ---- protected paths, Recycle Bin, Explorer

std::string normalise_for_compare(std::string_view path);
// The comparison form with prefixes, separators, "." and "..", trailing dots and spaces and
// case (fully folded) resolved: "c:\users\me". Roots lose their separator ("c:", "" for "/").
std::string canonical_for_compare(std::string_view path);
// True for system folders, roots and the profile's own folders, and for every spelling that is
// not a plain full path (wildcards, streams, relative or root-relative paths, shares, devices).
// An existing entry is also judged where the file system has it: its folders' links, short
// names and case resolved, and where it finally leads.
bool is_protected_path(std::string_view path);
bool is_protected_path(const std::filesystem::path& path);
inline bool is_protected_path(const std::string& path) {
    return is_protected_path(std::string_view(path));
}
inline bool is_protected_path(const char* path) {
    return is_protected_path(std::string_view(path));
}

std::expected<void, std::string> recycle_path(const std::filesystem::path& path);
std::expected<void, std::string> show_in_explorer(const std::filesystem::path& path);

// ---- cleanup catalogue

struct CleanupTarget {
    std::string id;
    std::string title;
    std::string description;
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool cleanable = false;
    std::filesystem::path real_path;
};

struct MovedCount {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool operator==(const MovedCount&) const = default;
};

// A clean that failed, with what had moved before it failed.
struct CleanFailure {
    std::string message;
    MovedCount moved;
};

std::vector<CleanupTarget> cleanup_targets();
std::expected<MovedCount, CleanFailure> clean_target(std::string_view id);

// ---- finders

struct DupGroup {
    std::vector<std::string> paths;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    std::uint64_t wasted = 0;
    std::vector<std::filesystem::path> real_paths; // in the order of paths
};

// Which of the duplicate finder's bounds cut its search short.
struct DuplicateCaps {
    bool file_budget = false; // the walk met its 300,000 files with more to read
    bool hashing = false;     // 800 files were hashed and others of shared sizes were not
    bool groups = false;      // more than 20 groups were found; the least wasteful were dropped
    bool any() const { return file_budget || hashing || groups; }
    bool operator==(const DuplicateCaps&) const = default;
};

struct DuplicateSearch {
    std::vector<DupGroup> groups;
    DuplicateCaps caps;
};

DuplicateSearch search_duplicates(const std::filesystem::path& root, std::uint64_t min_size,
                                  const StopFlag& stop);
// The groups of search_duplicates alone.
std::vector<DupGroup> find_duplicates(const std::filesystem::path& root, std::uint64_t min_size,
                                      const StopFlag& stop);
std::string dup_group_summary(const DupGroup& group);

struct StaleFile {
    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t last_access = 0;
    std::uint64_t age_days = 0;
    std::filesystem::path real_path;
};

std::vector<StaleFile> find_stale_files(const std::filesystem::path& root, std::uint64_t min_days,
                                        std::uint64_t min_size, const StopFlag& stop);

// SipHash with c compression and d finalisation rounds, fed in pieces.
class SipHasher {
  public:
    SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds);
    void write(const void* data, std::size_t size);
    void write_u64_le(std::uint64_t value);
    std::uint64_t finish() const;

  private:
    void compress(std::uint64_t m);
    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;
    std::size_t tail_len_ = 0;
    std::uint64_t length_ = 0;
    int c_rounds_;
    int d_rounds_;
};

// SipHash-1-3 with both keys zero, the finder's content hash.
inline SipHasher siphash13() { return SipHasher(0, 0, 1, 3); }

// ---- platform layer

namespace platform {

struct DirEntry {
    std::filesystem::path name;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // Unix seconds, negative before 1970
    std::int64_t accessed = 0;
    bool is_folder = false;
    bool is_link = false; // symbolic link, junction or mount point: never followed
    // A cloud file whose contents live elsewhere: reading it would download it.
    bool placeholder = false;
};

// Lists one folder; "." and "..", and entries the system reports as errors, are left out.
// Sizes and times come from the listing.
std::expected<std::vector<DirEntry>, std::uint32_t>
list_folder(const std::filesystem::path& folder);

enum class EntryKind : std::uint8_t { file, folder, link };
struct EntryInfo {
    EntryKind kind = EntryKind::file;
    std::uint64_t size = 0;
};
// Metadata of the entry itself, links not followed; none when it cannot be queried.
std::optional<EntryInfo> entry_info(const std::filesystem::path& path);
// Whether a lookup of the entry fails because nothing is there (not because it may not be read).
bool entry_missing(const std::filesystem::path& path);

// What the file system makes of a path. `entry` is the entry itself with its folders resolved
// (links, short names and case as stored), so a link stays the link; `target` is where it finally
// leads with every link followed, empty when that cannot be told (a dangling link).
struct ResolvedPath {
    std::filesystem::path entry;
    std::filesystem::path target;
};
enum class ResolveError : std::uint8_t { missing, unresolved };
std::expected<ResolvedPath, ResolveError> resolve_path(const std::filesystem::path& path);

// Whether a text names an entry by a full path of this system: a drive path ("C:\x", also in
// the "\\?\" form). The stand-in also takes an absolute POSIX path ("/x", not "//x").
bool is_full_path_text(std::string_view text);

// Reads a file in blocks; the callback gets each block and returns false to stop.
// False when the file cannot be opened or a read fails.
bool read_file_blocks(const std::filesystem::path& file, std::vector<unsigned char>& buffer,
                      const std::function<bool(std::size_t)>& on_block);

VolumeInfo volume_info(std::string_view root);
std::vector<VolumeInfo> list_drives();

} // namespace platform

} // namespace varnowlet
