// Test control of the stand-in's storage: the drive letters, failing folder listings, a hook
// that runs while a folder is listed, a cancelled Recycle Bin move and the Explorer requests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace varnowlet::standin {

struct SimDrive {
    char letter = 'C';
    std::filesystem::path mount;
    bool removable = false;
};

struct ExplorerRequest {
    std::filesystem::path path;
    bool select = false;
};

// Drive letters map to mount points: C: is "/", the other block-device mounts follow in
// mount order. Tests may replace the map.
void set_drives(std::vector<SimDrive> drives);
std::vector<SimDrive> drives();

// Listing this folder fails with the errno value given.
void fail_listing(const std::filesystem::path& folder, int error);
// Looking up this entry fails with the errno value given.
void fail_lookup(const std::filesystem::path& path, int error);
// Listings show this file as a cloud placeholder.
void mark_placeholder(const std::filesystem::path& file);
// Runs after a folder's names were read and before their metadata is queried.
void on_folder_listed(std::function<void(const std::filesystem::path&)> hook);
// The next Recycle Bin operation stops as cancelled after moving this many paths.
void cancel_recycle_after(std::size_t moves);
std::vector<ExplorerRequest> explorer_requests();
// Whether a request also starts xdg-open (when installed). On by default.
void set_open_file_manager(bool open);

// Back to the real mount table, no failures, no hook, no records.
void reset_disk();

} // namespace varnowlet::standin

// For the stand-in's own platform files.
namespace varnowlet::standin::detail {
// Takes the pending cancellation, if any.
std::optional<std::size_t> take_recycle_cancel();
// Records a request; true when the file manager should be started too.
bool record_explorer(const ExplorerRequest& request);
} // namespace varnowlet::standin::detail
