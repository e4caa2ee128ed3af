// The duplicate and untouched-file finders. Both only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/walk.h"

namespace varnowlet {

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

} // namespace varnowlet
