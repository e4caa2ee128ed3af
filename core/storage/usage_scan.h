// The read-only usage scan: where the space on a drive or in a folder went.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/walk.h"

namespace varnowlet {

// One listed item of a scan. path and name are display text for the screen, and real_path is the
// path that file operations use. is_folder tells a folder from a file.
struct UsageEntry {
    std::string path;
    std::string name;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool is_folder = false;
    std::filesystem::path real_path;
};

// One large file the scan reports, with its category name, the top folder it sits under and its
// modification time. real_path again locates it for file operations.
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

// Scans from root. stop can end the walk early, and progress is shared with the screen while the
// scan runs.
DiskScan scan_volume(const std::filesystem::path& root, const StopFlag& stop,
                     const std::shared_ptr<ScanProgress>& progress);

} // namespace varnowlet
