// The duplicate and untouched-file finders: a bounded, depth-limited walk of a drive.
#include "storage/finders.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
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
    // Each stack item is a folder path with its depth, the root at 0; the stack is last-in
    // first-out, so the walk goes depth-first.
    std::vector<std::pair<platform::NativePath, std::uint32_t>> stack;
    stack.emplace_back(platform::walk_root(root).native(), 0);
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        // The budget is checked before the stop flag, so a walk whose budget is spent reports true
        // even when it was also asked to stop.
        if (budget == 0) {
            return true;
        }
        if (is_set(stop)) {
            return false;
        }
        auto listing = platform::list_folder_text(folder);
        // A folder that cannot be listed is skipped without error, as if it were empty.
        if (!listing) {
            continue;
        }
        for (const auto& entry : *listing) {
            // Checking before each entry makes an exhausted budget return true only when another
            // entry follows; if the last file of the last folder spends it, the walk ends with
            // false.
            if (budget == 0) {
                return true;
            }
            const auto kind = classify(entry);
            // A folder at depth 13 still has its subfolders pushed at depth 14, but those are
            // listed without descending further. Entries classified as anything but folder or file
            // are ignored.
            if (kind == Walk::folder && depth <= finder_last_parent_depth) {
                stack.emplace_back(platform::child_path(folder, entry.name), depth + 1);
            } else if (kind == Walk::file) {
                // Only files spend the budget, and every file does, whether or not on_file keeps
                // it.
                --budget;
                on_file(folder, entry);
            }
        }
    }
    return false;
}

// Runs work(i) for every i below count on a few threads. The first exception a worker meets is
// rethrown here once all have stopped.
template <class Work> void run_parallel(std::size_t count, Work&& work) {
    // At most one thread per item, and at least two when there are two items: count 3 on eight
    // cores gives 3 threads, counting the caller's own.
    const std::size_t threads =
        std::min<std::size_t>(count, std::max(2u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto body = [&] {
        try {
            // The atomic counter hands each index to exactly one thread.
            for (std::size_t i = next++; i < count; i = next++) {
                work(i);
            }
        } catch (...) {
            // Raising next to count stops every thread from taking new indices; items already
            // running still finish.
            next = count;
            std::lock_guard lock(failure_mutex);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        workers.emplace_back(body);
    }
    body();
    for (auto& worker : workers) {
        worker.join();
    }
    // The exception is rethrown only after every worker has been joined, so no thread outlives the
    // shared locals.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

struct SizedFile {
    std::uint64_t size = 0;
    platform::NativePath path;
};

// The duplicate finder's walk on several threads. Its result depends only on which files the
// walk meets, so when every file within the depth limit fits in the budget the order of the
// walk does not matter; none when it does not fit (the single walk then decides which files
// the budget reaches).
std::optional<std::vector<SizedFile>>
parallel_candidates(const fs::path& root, const StopFlag& stop, std::uint64_t min_size) {
    // pending, busy, over_budget and found are shared by all workers and touched only under mutex;
    // files is counted atomically outside it.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::pair<platform::NativePath, std::uint32_t>> pending;
    pending.emplace_back(platform::walk_root(root).native(), 0);
    std::size_t busy = 0;
    bool over_budget = false;
    std::atomic<std::uint64_t> files{0};
    std::vector<SizedFile> found;
    auto next = [&]() -> std::optional<std::pair<platform::NativePath, std::uint32_t>> {
        std::unique_lock lock(mutex);
        // A worker sleeps until there is a folder to take, the budget is over, or no folder is
        // being listed; an empty stack with busy at 0 means the walk is done.
        wake.wait(lock, [&] { return over_budget || !pending.empty() || busy == 0; });
        if (over_budget || pending.empty()) {
            // Waking the others lets each of them see the same end condition and leave too.
            wake.notify_all();
            return std::nullopt;
        }
        auto item = std::move(pending.back());
        pending.pop_back();
        // Counting the folder as busy under the lock keeps other workers from deciding the walk is
        // over while this folder may still add subfolders.
        ++busy;
        return item;
    };
    auto walk_one = [&](const platform::NativePath& folder, std::uint32_t depth) {
        std::vector<std::pair<platform::NativePath, std::uint32_t>> subfolders;
        std::vector<SizedFile> kept;
        std::uint64_t met = 0;
        // Once stop is set, each remaining folder is taken and treated as empty, so the workers
        // drain the stack and finish.
        if (!is_set(stop)) {
            if (auto listing = platform::list_folder_text(folder)) {
                for (const auto& entry : *listing) {
                    const auto kind = classify(entry);
                    if (kind == Walk::folder && depth <= finder_last_parent_depth) {
                        subfolders.emplace_back(platform::child_path(folder, entry.name),
                                                depth + 1);
                    } else if (kind == Walk::file) {
                        ++met;
                        if (entry.size >= min_size && !entry.placeholder) {
                            kept.push_back({entry.size, platform::child_path(folder, entry.name)});
                        }
                    }
                }
            }
        }
        // fetch_add returns the total before this folder, so with 299990 files met and 10 here the
        // sum reaches 300000 and counts as over; a drive with exactly the budget's number of files
        // falls back to the single walk.
        const bool over = files.fetch_add(met) + met >= finder_budget;
        std::lock_guard lock(mutex);
        --busy;
        // over_budget only ever turns on; once set, next returns nothing to every worker.
        over_budget = over_budget || over;
        for (auto& subfolder : subfolders) {
            pending.push_back(std::move(subfolder));
        }
        for (auto& file : kept) {
            found.push_back(std::move(file));
        }
        wake.notify_all();
    };
    // The task count matches run_parallel's thread count, so each task gets its own thread and
    // loops on next until the walk ends.
    run_parallel(std::max(2u, std::thread::hardware_concurrency()), [&](std::size_t) {
        while (auto item = next()) {
            walk_one(item->first, item->second);
        }
    });
    if (over_budget) {
        return std::nullopt;
    }
    return found;
}

// 2^32 bytes: a file of exactly this size is still hashed, one byte more is not.
constexpr std::uint64_t hash_limit = 4294967296ull;
constexpr std::size_t hash_block = 65536;
// At most 800 files are hashed, counting only those whose hash succeeded, and at most 20 groups
// are returned.
constexpr std::uint64_t most_hashed = 800;
constexpr std::size_t most_groups = 20;

std::optional<std::uint64_t> content_hash(const fs::path& file) {
    std::vector<unsigned char> buffer(hash_block, 0);
    SipHasher hasher = siphash13();
    std::uint64_t total = 0;
    bool too_big = false;
    const bool read = platform::read_file_blocks(file, buffer, [&](std::size_t n) {
        // Each block's length goes in before its bytes and the total after all of them, so the
        // hash covers how the reads split the file as well as its contents.
        hasher.write_u64_le(n);
        hasher.write(buffer.data(), n);
        total += n;
        too_big = total > hash_limit;
        return !too_big;
    });
    // A file that could not be opened or read, or grew past the limit while being read, gets no
    // hash and is left out of every group.
    if (!read || too_big) {
        return std::nullopt;
    }
    hasher.write_u64_le(total);
    return hasher.finish();
}

} // namespace

DuplicateSearch search_duplicates(const fs::path& root, std::uint64_t min_size,
                                  const StopFlag& stop) {
    // A min_size of 0 becomes 1, so empty files are never candidates.
    min_size = std::max<std::uint64_t>(min_size, 1);
    // Ordered by size, so reverse iteration below visits the largest sizes first.
    std::map<std::uint64_t, std::vector<fs::path>> by_size;
    DuplicateCaps caps;
    // Hashing a cloud placeholder would download all of it: placeholders are never candidates.
    if (auto files = parallel_candidates(root, stop, min_size)) {
        for (auto& file : *files) {
            by_size[file.size].push_back(fs::path(std::move(file.path)));
        }
    } else {
        // The single walk decides which files the budget reaches; caps.file_budget records whether
        // it ran out.
        caps.file_budget = finder_walk(
            root, stop, [&](const platform::NativePath& folder, const platform::DirEntry& entry) {
                if (entry.size >= min_size && !entry.placeholder) {
                    by_size[entry.size].push_back(
                        fs::path(platform::child_path(folder, entry.name)));
                }
            });
    }

    // Candidates in byte order of their paths: which files the hashing cap reaches then depends
    // on the files, not on the order the folders happened to be listed in.
    for (auto& [size, paths] : by_size) {
        std::sort(paths.begin(), paths.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    }
    // Files are hashed ahead on several threads, a run at a time: each run is no longer than the
    // number of hashes the cap still allows, so no file is read that one reading after another
    // would not have read.
    std::vector<const fs::path*> queue;
    // The queue must list paths in exactly the order the grouping loop asks for them: sizes
    // descending, only sizes with two or more paths and no more than hash_limit, paths in sorted
    // order. The loop's queued index follows the same filter.
    for (auto it = by_size.rbegin(); it != by_size.rend(); ++it) {
        if (it->second.size() >= 2 && it->first <= hash_limit) {
            for (const auto& path : it->second) {
                queue.push_back(&path);
            }
        }
    }
    std::vector<std::optional<std::uint64_t>> hashes(queue.size());
    std::size_t hashed_ahead = 0;
    std::size_t queued = 0;
    // A run covers what the cap still allows: with 1000 queued and nothing hashed, indices 0 to
    // 799 are hashed at once. If 5 of those fail, hashed is 795 at index 800 and the next run is
    // min(200, 5) = 5. Since hashed never exceeds at, no run hashes a file the loop will not
    // reach.
    auto hash_of = [&](std::size_t at, std::uint64_t hashed) {
        if (at >= hashed_ahead) {
            const std::size_t run = std::min<std::size_t>(queue.size() - at, most_hashed - hashed);
            run_parallel(run,
                         [&](std::size_t i) { hashes[at + i] = content_hash(*queue[at + i]); });
            hashed_ahead = at + run;
        }
        return hashes[at];
    };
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
        // Once 800 hashes are counted, no further size is looked at, and the result is marked as
        // capped.
        if (hashed >= most_hashed) {
            caps.hashing = true;
            break;
        }
        std::vector<std::pair<std::uint64_t, std::vector<std::size_t>>> by_hash;
        std::unordered_map<std::uint64_t, std::size_t> slot;
        // This size has more paths than hashes left, so some of them will go unhashed.
        if (paths.size() > most_hashed - hashed) {
            caps.hashing = true;
        }
        for (std::size_t i = 0; i < paths.size() && hashed < most_hashed; ++i) {
            // Over the read limit the hash would be abandoned anyway: skip the read.
            const auto hash = size > hash_limit ? std::nullopt : hash_of(queued++, hashed);
            if (!hash) {
                continue;
            }
            ++hashed;
            // by_hash keeps hashes in the order they were first met, and slot maps each hash to
            // its place, so group order does not depend on the hash map.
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
                // Paths are listed in the order of their display text.
                named.emplace_back(display_text(paths[index]), paths[index]);
            }
            std::sort(named.begin(), named.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            DupGroup group;
            group.size = size;
            group.count = named.size();
            // Saturates instead of overflowing: size 1000 with 3 copies wastes 2000, and a product
            // past 64 bits becomes UINT64_MAX.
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
    // Only the first 20 after sorting are kept, and the cap is recorded.
    if (groups.size() > most_groups) {
        caps.groups = true;
        groups.resize(most_groups);
    }
    return {std::move(groups), caps};
}

std::vector<DupGroup> find_duplicates(const fs::path& root, std::uint64_t min_size,
                                      const StopFlag& stop) {
    // The caps are dropped; callers that need them use search_duplicates.
    return search_duplicates(root, min_size, stop).groups;
}

std::string dup_group_summary(const DupGroup& group) {
    return std::to_string(group.count) + " copies of " + format_bytes(group.size) +
           ", keeping one would free " + format_bytes(group.wasted);
}

std::vector<StaleFile> find_stale_files(const fs::path& root, std::uint64_t min_days,
                                        std::uint64_t min_size, const StopFlag& stop) {
    // Up to 60 files are returned, after sorting.
    constexpr std::size_t most_listed = 60;
    const std::uint64_t now = now_unix();
    std::vector<StaleFile> kept;
    finder_walk(root, stop,
                [&](const platform::NativePath& folder, const platform::DirEntry& entry) {
                    // An access time before 1970 is skipped rather than counted as very old.
                    if (entry.size < min_size || entry.accessed < 0) {
                        return;
                    }
                    const auto accessed = static_cast<std::uint64_t>(entry.accessed);
                    // Whole days, rounded down: 10 days and 3 hours is 10. An access time in the
                    // future gives age 0.
                    const std::uint64_t age = (now > accessed ? now - accessed : 0) / 86400;
                    if (age < min_days) {
                        return;
                    }
                    StaleFile file;
                    file.real_path = fs::path(platform::child_path(folder, entry.name));
                    file.path = display_text(file.real_path);
                    file.name = display_text(entry.name);
                    file.size = entry.size;
                    file.last_access = accessed;
                    file.age_days = age;
                    kept.push_back(std::move(file));
                });
    // Largest files first; a stable sort keeps files of equal size in the order the walk met them.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const StaleFile& a, const StaleFile& b) { return a.size > b.size; });
    if (kept.size() > most_listed) {
        kept.resize(most_listed);
    }
    return kept;
}
} // namespace varnowlet
