// The cleanup catalogue: known cache folders, their sizes, and emptying one into the Recycle Bin.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnowlet {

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

// Runs after the children were judged and sized, just before they move.
using BeforeMoves = std::function<void()>;

std::vector<CleanupTarget> cleanup_targets();
std::expected<MovedCount, CleanFailure> clean_target(std::string_view id,
                                                     const BeforeMoves& before_moves = {});

} // namespace varnowlet
