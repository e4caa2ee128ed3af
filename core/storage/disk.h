// The disk as the storage tools see it: drives and volumes, folder listings, entry metadata and
// file reads. The portable wrappers come first; the platform layer implements the rest
// (disk_win32.cpp, disk_standin.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_path.h"

namespace varnowlet {

struct VolumeInfo {
    std::string root;
    std::string label = "Local disk";
    std::string file_system;
    const char* kind = "Unreadable";
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};

namespace platform {
VolumeInfo volume_info(std::string_view root);
std::vector<VolumeInfo> list_drives();
} // namespace platform

inline VolumeInfo volume_info(std::string_view root) { return platform::volume_info(root); }
// Fixed and removable drives C: to Z: that have a size, largest first.
inline std::vector<VolumeInfo> list_drives() { return platform::list_drives(); }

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

// A path as the system's own text. Walks join these instead of std::filesystem::path, which
// splits every path into its components: a deep folder would cost one allocation per level.
using NativePath = std::filesystem::path::string_type;

// The child's path: one separator between the two, none added after a root's own.
NativePath child_path(const NativePath& folder, const std::filesystem::path& name);

// Lists one folder; "." and "..", and entries the system reports as errors, are left out.
// Sizes and times come from the listing.
std::expected<std::vector<DirEntry>, std::uint32_t> list_folder_text(const NativePath& folder);
inline std::expected<std::vector<DirEntry>, std::uint32_t>
list_folder(const std::filesystem::path& folder) {
    return list_folder_text(folder.native());
}

// ---- walking by open folders: a subfolder is opened relative to its open parent, so a walk
// down a deep chain never looks a long path up, and a listing holds no allocation per entry.

// One listed entry; its name is a slice of FolderListing::names.
struct ListedEntry {
    std::uint32_t name_at = 0;
    std::uint32_t name_size = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // Unix seconds, negative before 1970
    bool is_folder = false;
    bool is_link = false; // symbolic link, junction, mount point: never followed
    bool gone = false;    // removed between the listing and its description
};

using NativeView = std::basic_string_view<NativePath::value_type>;

// One folder's entries ("." and ".." left out), reused from folder to folder by one walker.
struct FolderListing {
    NativePath names;
    std::vector<ListedEntry> entries;
    std::vector<std::byte> scratch; // the system's raw listing, where it has one

    NativeView name(const ListedEntry& entry) const {
        return NativeView(names).substr(entry.name_at, entry.name_size);
    }
};

// What the system keeps for an open folder: defined by each platform.
struct FolderState;
struct CloseFolder {
    void operator()(FolderState* folder) const noexcept;
};
using OpenFolder = std::unique_ptr<FolderState, CloseFolder>;

// The path of the folder being listed, built only when something needs it (a test's injected
// failure on the stand-in).
using PathOf = std::function<NativePath()>;

std::expected<OpenFolder, std::uint32_t> open_folder(const NativePath& path);
// A subfolder by the name its parent listed.
std::expected<OpenFolder, std::uint32_t> open_child_folder(const FolderState& parent,
                                                           const NativePath& name);
// Replaces `listing` with the folder's entries, which may still lack their sizes, times and
// kinds beyond what the listing tells (the stand-in's listing has names and types only).
std::expected<void, std::uint32_t> list_folder_names(const FolderState& folder,
                                                     FolderListing& listing, const PathOf& path);
// Completes the entries [first, last) of a listing of the folder; an entry gone since is marked
// so. Disjoint ranges may be completed on several threads at once.
void describe_listed(const FolderState& folder, FolderListing& listing, std::size_t first,
                     std::size_t last) noexcept;

// A folder below an open one, by its path from there: no link is followed on the way, so a
// folder swapped for a link since it was listed is not entered.
std::expected<OpenFolder, std::uint32_t> open_folder_below(const FolderState& base,
                                                           const NativePath& relative);

// ---- holding a folder while its children move

struct HoldFailure {
    bool link = false;       // the path ends in a link or mount point, which is never held
    std::uint32_t error = 0; // the system's error otherwise
};
// Opens a folder to be held from its judgement until its children have moved: never through a
// link at its end, and on Windows shared so that it can be neither renamed nor deleted while
// held. It lists like any open folder.
std::expected<OpenFolder, HoldFailure> hold_folder(const std::filesystem::path& folder);
// Whether the system still has the held folder at this path (its final path) and the path,
// links at its end not followed, still leads to it.
bool is_held_at(const FolderState& folder, const std::filesystem::path& path);
// Whether the path, links at its end not followed, leads to the held folder's child `name`.
bool is_child_of_held(const FolderState& folder, const NativePath& name,
                      const std::filesystem::path& path);

// Replaces `listing` with the folder's complete entries; sizes and times come from the listing.
inline std::expected<void, std::uint32_t>
list_open_folder(const FolderState& folder, FolderListing& listing, const PathOf& path) {
    auto listed = list_folder_names(folder, listing, path);
    if (listed) {
        describe_listed(folder, listing, 0, listing.entries.size());
        std::erase_if(listing.entries, [](const ListedEntry& entry) { return entry.gone; });
    }
    return listed;
}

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

} // namespace platform

} // namespace varnowlet
