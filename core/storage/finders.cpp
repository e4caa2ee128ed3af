// The duplicate and untouched-file finders: a bounded, depth-limited walk of a drive.
#include "storage/finders.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "common/util.h"
#include "storage/disk.h"
#include "storage/siphash.h"

namespace varnowlet {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t finder_budget = 300000;
constexpr std::uint32_t finder_last_parent_depth = 13;

// The finders' walk: depth-limited, bounded by a file budget, stoppable.
// True when the file budget ran out with more left to read.
template <class OnFile>
bool finder_walk(const fs::path& root, const StopFlag& stop, OnFile&& on_file) {
    std::uint64_t budget = finder_budget;
    std::vector<std::pair<fs::path, std::uint32_t>> stack;
    stack.emplace_back(platform::walk_root(root), 0);
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        if (budget == 0) {
            return true;
        }
        if (is_set(stop)) {
            return false;
        }
        auto listing = platform::list_folder(folder);
        if (!listing) {
            continue;
        }
        for (const auto& entry : *listing) {
            if (budget == 0) {
                return true;
            }
            const auto kind = classify(entry);
            if (kind == Walk::folder && depth <= finder_last_parent_depth) {
                stack.emplace_back(folder / entry.name, depth + 1);
            } else if (kind == Walk::file) {
                --budget;
                on_file(folder, entry);
            }
        }
    }
    return false;
}

constexpr std::uint64_t hash_limit = 4294967296ull;
constexpr std::size_t hash_block = 65536;
constexpr std::uint64_t most_hashed = 800;
constexpr std::size_t most_groups = 20;

std::optional<std::uint64_t> content_hash(const fs::path& file) {
    std::vector<unsigned char> buffer(hash_block, 0);
    SipHasher hasher = siphash13();
    std::uint64_t total = 0;
    bool too_big = false;
    const bool read = platform::read_file_blocks(file, buffer, [&](std::size_t n) {
        hasher.write_u64_le(n);
        hasher.write(buffer.data(), n);
        total += n;
        too_big = total > hash_limit;
        return !too_big;
    });
    if (!read || too_big) {
        return std::nullopt;
    }
    hasher.write_u64_le(total);
    return hasher.finish();
}

} // namespace

DuplicateSearch search_duplicates(const fs::path& root, std::uint64_t min_size,
                                  const StopFlag& stop) {
    min_size = std::max<std::uint64_t>(min_size, 1);
    std::map<std::uint64_t, std::vector<fs::path>> by_size;
    DuplicateCaps caps;
    caps.file_budget =
        finder_walk(root, stop, [&](const fs::path& folder, const platform::DirEntry& entry) {
            // Hashing a cloud placeholder would download all of it.
            if (entry.size >= min_size && !entry.placeholder) {
                by_size[entry.size].push_back(folder / entry.name);
            }
        });

    // Candidates in byte order of their paths: which files the hashing cap reaches then depends
    // on the files, not on the order the folders happened to be listed in.
    for (auto& [size, paths] : by_size) {
        std::sort(paths.begin(), paths.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    }
    std::vector<DupGroup> groups;
    std::uint64_t hashed = 0;
    // Largest sizes first: the hashing cap then spends itself where most space is at stake.
    for (auto it = by_size.rbegin(); it != by_size.rend(); ++it) {
        const auto& [size, paths] = *it;
        if (paths.size() < 2) {
            continue;
        }
        if (is_set(stop)) {
            break;
        }
        if (hashed >= most_hashed) {
            caps.hashing = true;
            break;
        }
        std::vector<std::pair<std::uint64_t, std::vector<std::size_t>>> by_hash;
        std::unordered_map<std::uint64_t, std::size_t> slot;
        if (paths.size() > most_hashed - hashed) {
            caps.hashing = true;
        }
        for (std::size_t i = 0; i < paths.size() && hashed < most_hashed; ++i) {
            // Over the read limit the hash would be abandoned anyway: skip the read.
            const auto hash = size > hash_limit ? std::nullopt : content_hash(paths[i]);
            if (!hash) {
                continue;
            }
            ++hashed;
            auto [found, added] = slot.try_emplace(*hash, by_hash.size());
            if (added) {
                by_hash.push_back({*hash, {}});
            }
            by_hash[found->second].second.push_back(i);
        }
        for (const auto& [hash, members] : by_hash) {
            if (members.size() < 2) {
                continue;
            }
            std::vector<std::pair<std::string, fs::path>> named;
            for (const auto index : members) {
                named.emplace_back(display_text(paths[index]), paths[index]);
            }
            std::sort(named.begin(), named.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            DupGroup group;
            group.size = size;
            group.count = named.size();
            group.wasted =
                group.count - 1 > UINT64_MAX / size ? UINT64_MAX : size * (group.count - 1);
            for (auto& [text, path] : named) {
                group.paths.push_back(std::move(text));
                group.real_paths.push_back(std::move(path));
            }
            groups.push_back(std::move(group));
        }
    }
    // Most wasted first; equal waste by larger files, then by the first path.
    std::stable_sort(groups.begin(), groups.end(), [](const DupGroup& a, const DupGroup& b) {
        if (a.wasted != b.wasted) return a.wasted > b.wasted;
        if (a.size != b.size) return a.size > b.size;
        return a.paths.front() < b.paths.front();
    });
    if (groups.size() > most_groups) {
        caps.groups = true;
        groups.resize(most_groups);
    }
    return {std::move(groups), caps};
}

std::vector<DupGroup> find_duplicates(const fs::path& root, std::uint64_t min_size,
                                      const StopFlag& stop) {
    return search_duplicates(root, min_size, stop).groups;
}

std::string dup_group_summary(const DupGroup& group) {
    return std::to_string(group.count) + " copies of " + format_bytes(group.size) +
           ", keeping one would free " + format_bytes(group.wasted);
}

std::vector<StaleFile> find_stale_files(const fs::path& root, std::uint64_t min_days,
                                        std::uint64_t min_size, const StopFlag& stop) {
    constexpr std::size_t most_listed = 60;
    const std::uint64_t now = now_unix();
    std::vector<StaleFile> kept;
    finder_walk(root, stop, [&](const fs::path& folder, const platform::DirEntry& entry) {
        if (entry.size < min_size || entry.accessed < 0) {
            return;
        }
        const auto accessed = static_cast<std::uint64_t>(entry.accessed);
        const std::uint64_t age = (now > accessed ? now - accessed : 0) / 86400;
        if (age < min_days) {
            return;
        }
        StaleFile file;
        file.real_path = folder / entry.name;
        file.path = display_text(file.real_path);
        file.name = display_text(entry.name);
        file.size = entry.size;
        file.last_access = accessed;
        file.age_days = age;
        kept.push_back(std::move(file));
    });
    std::stable_sort(kept.begin(), kept.end(),
                     [](const StaleFile& a, const StaleFile& b) { return a.size > b.size; });
    if (kept.size() > most_listed) {
        kept.resize(most_listed);
    }
    return kept;
}
} // namespace varnowlet
