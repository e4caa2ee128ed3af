// The usage scan: every top-level folder sized completely on several threads, and what the
// bounded second pass would see collected on the way. Read-only.
#include "storage/usage_scan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "storage/disk.h"

namespace varnowlet {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t biggest_kept = 40;
constexpr std::uint64_t second_pass_budget = 400000;
constexpr std::uint32_t second_pass_depth = 6;
constexpr std::size_t no_top_folder = SIZE_MAX;
// Folders held open at once for their subfolders, well below the usual descriptor limit.
constexpr std::size_t kept_open_limit = 256;

// Cold, a walk waits on the disk more than it computes: several reads per core in flight keep
// the device busy.
unsigned scan_threads() { return std::clamp(4 * std::thread::hardware_concurrency(), 4u, 32u); }

// A file that may be among the biggest: no texts yet, those are built for the 40 kept only.
struct Candidate {
    std::uint64_t size = 0;
    std::uint64_t order = 0; // where the second pass meets it
    std::int64_t modified = 0;
    std::size_t top = no_top_folder;
    const FolderName* folder = nullptr; // the sized folder that holds it, if any
    platform::NativePath text;          // its name there; its whole path without a folder
};

// Larger first; of equal sizes the one met first.
bool ranks_before(const Candidate& a, const Candidate& b) {
    return a.size != b.size ? a.size > b.size : a.order < b.order;
}

struct CategoryTotal {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// What the bounded second pass collects from a run of files, in the order it meets them:
// category totals and the biggest files.
class PassSink {
  public:
    explicit PassSink(std::size_t top = no_top_folder) : top_(top) {}

    // text() gives the candidate's text, asked for only when the file may be kept.
    template <class TextOf>
    void add(platform::NativeView name, std::uint64_t size, std::int64_t modified,
             const FolderName* folder, TextOf&& text) {
        auto& category = categories_[category_of_name(name)];
        category.bytes = saturating_add(category.bytes, size);
        ++category.files;
        const auto order = files_++;
        if (!may_keep(size)) {
            return;
        }
        kept_.push_back({size, order, modified, top_, folder, text()});
        trim_when_full();
    }

    // Files that the pass meets after all of this run's.
    void append(PassSink&& later) {
        for (std::size_t c = 0; c < categories_.size(); ++c) {
            categories_[c].bytes = saturating_add(categories_[c].bytes, later.categories_[c].bytes);
            categories_[c].files += later.categories_[c].files;
        }
        for (auto& candidate : later.kept_) {
            if (may_keep(candidate.size)) {
                candidate.order += files_;
                kept_.push_back(std::move(candidate));
                trim_when_full();
            }
        }
        files_ += later.files_;
        later = PassSink(later.top_);
    }

    std::uint64_t files() const { return files_; }
    const std::array<CategoryTotal, category_count>& categories() const { return categories_; }

    // The kept files, best first.
    std::vector<Candidate> take_biggest() {
        trim();
        std::sort(kept_.begin(), kept_.end(), ranks_before);
        return std::move(kept_);
    }

  private:
    // A later file ranks after every kept one of its size, so one no larger than the smallest
    // kept cannot enter.
    bool may_keep(std::uint64_t size) const { return kept_.size() < biggest_kept || size > floor_; }

    void trim_when_full() {
        if (kept_.size() >= 2 * biggest_kept) {
            trim();
        }
    }

    void trim() {
        if (kept_.size() > biggest_kept) {
            std::nth_element(kept_.begin(), kept_.begin() + biggest_kept, kept_.end(),
                             ranks_before);
            kept_.resize(biggest_kept);
        }
        if (kept_.size() == biggest_kept) {
            floor_ = std::min_element(
                         kept_.begin(), kept_.end(),
                         [](const Candidate& a, const Candidate& b) { return a.size < b.size; })
                         ->size;
        }
    }

    std::size_t top_;
    std::array<CategoryTotal, category_count> categories_{};
    std::vector<Candidate> kept_;
    std::uint64_t floor_ = 0;
    std::uint64_t files_ = 0;
};

// A top-level folder: its record is filled in by the worker that starts its sizing.
struct TopFolder {
    platform::NativePath name;
    UsageEntry entry;
    PassSink pass;
};

// The second pass over one top-level folder, cut at the remaining budget: used only for the
// folder in which the budget runs out, whose prefix the sizing cannot know.
void bounded_pass(const TopFolder& top, std::uint64_t& budget, const StopFlag& stop,
                  ScanProgress& progress, PassSink& sink) {
    std::vector<std::pair<platform::NativePath, std::uint32_t>> stack;
    stack.emplace_back(top.entry.real_path.native(), 1);
    while (!stack.empty() && budget > 0) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        if (is_set(stop)) {
            return;
        }
        if (depth > second_pass_depth) {
            continue;
        }
        auto listing = platform::list_folder_text(folder);
        if (!listing) {
            continue;
        }
        progress.set_current_folder(display_text(folder));
        for (const auto& entry : *listing) {
            if (budget == 0) {
                break;
            }
            const auto kind = classify(entry);
            if (kind == Walk::folder) {
                stack.emplace_back(platform::child_path(folder, entry.name), depth + 1);
            } else if (kind == Walk::file) {
                const platform::NativeView name(entry.name.native());
                sink.add(name, entry.size, entry.modified, nullptr,
                         [&] { return platform::child_path(folder, entry.name); });
                --budget;
            }
        }
    }
}

// One folder of a top-level folder's tree, sized by whichever worker takes it. Its result is
// its own files followed by its subfolders' results in reverse listing order: the order in
// which a single walk, last in first out, would meet them.
struct SizingNode {
    SizingNode* parent = nullptr;
    std::size_t top = 0;
    std::uint32_t depth = 1;
    const FolderName* name = nullptr;
    // Open from its listing until the last of its subfolders has been opened from it.
    platform::OpenFolder folder;
    std::atomic<std::size_t> unopened{0};
    DirSize size;
    PassSink sink;
    std::vector<std::unique_ptr<SizingNode>> children;
    std::atomic<std::size_t> pending{1};
};

// Sizes the top-level folders on several threads. Folders are started in listing order and
// only while the stop flag is clear, and every started one is finished, so the sized folders
// are always the first ones in the listing, as in a walk of one folder after another.
class ParallelSizing {
  public:
    ParallelSizing(std::vector<TopFolder>& folders, const platform::NativePath& start,
                   const platform::FolderState* root, const StopFlag& stop, ScanProgress& progress,
                   std::uint64_t root_bytes, std::uint64_t root_files)
        : folders_(folders), start_(start), root_(root), stop_(stop), progress_(progress),
          roots_(folders.size()), bytes_(root_bytes), files_(root_files) {}

    // The number of folders sized, from the first one on.
    std::size_t run() {
        max_workers_ = scan_threads();
        {
            std::lock_guard lock(mutex_);
            arenas_.emplace_back();
            add_workers(folders_.empty() ? 0 : folders_.size() - 1);
        }
        work(arenas_.front(), false);
        // Once this thread is out of work no worker starts another, unless one failed.
        for (;;) {
            std::thread worker;
            {
                std::lock_guard lock(mutex_);
                if (workers_.empty()) {
                    break;
                }
                worker = std::move(workers_.back());
                workers_.pop_back();
            }
            worker.join();
        }
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return started_;
    }

    DirSize size_of(std::size_t top) const { return roots_[top]->size; }

    // What the second pass would collect in a sized folder.
    PassSink take_pass(std::size_t top) { return std::move(roots_[top]->sink); }

  private:
    // Each worker's folder names, never moved once made: they stay until the scan's results
    // are built, while the nodes go once summed up.
    using Arena = std::deque<FolderName>;

    // One worker's listing room, reused for every folder it reads.
    struct Worker {
        Arena& names;
        platform::FolderListing listing;
    };

    void work(Arena& arena, bool starting) {
        try {
            Worker worker{arena, {}};
            while (auto task = next_task(starting)) {
                SizingNode* next = task->node ? task->node : start(worker, task->top);
                while (next) {
                    next = list(worker, *next);
                }
                finish_task();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) {
                failure_ = std::current_exception();
            }
            --active_;
            aborted_ = true;
            wake_.notify_all();
        }
    }

    struct Task {
        SizingNode* node = nullptr;
        std::size_t top = 0;
    };

    bool may_start() const { return started_ < folders_.size() && !is_set(stop_); }

    // Threads are added only while there is work for them: a small or deep folder is walked
    // by few. A thread that cannot be made leaves its work to the others. Under the lock.
    void add_workers(std::size_t waiting) {
        while (!aborted_ && idle_ + starting_ < waiting && workers_.size() + 1 < max_workers_) {
            Arena& arena = arenas_.emplace_back();
            try {
                workers_.emplace_back([this, &arena] { work(arena, true); });
            } catch (...) {
                return;
            }
            ++starting_;
        }
    }

    std::optional<Task> next_task(bool& starting) {
        std::unique_lock lock(mutex_);
        if (starting) {
            starting = false;
            --starting_;
        }
        ++idle_;
        wake_.wait(lock,
                   [&] { return aborted_ || !ready_.empty() || may_start() || active_ == 0; });
        --idle_;
        if (aborted_) {
            return std::nullopt;
        }
        // Deeper work first, so that few folders are open at a time.
        if (!ready_.empty()) {
            SizingNode* node = ready_.back();
            ready_.pop_back();
            ++active_;
            return Task{node, 0};
        }
        if (may_start()) {
            ++active_;
            return Task{nullptr, started_++};
        }
        wake_.notify_all();
        return std::nullopt;
    }

    void finish_task() {
        std::lock_guard lock(mutex_);
        --active_;
        if (active_ == 0 || !ready_.empty()) {
            wake_.notify_all();
        }
    }

    // The top-level folder's record and root node.
    SizingNode* start(Worker& worker, std::size_t top) {
        auto& folder = folders_[top];
        folder.entry.real_path = platform::child_path(start_, fs::path(folder.name));
        folder.entry.path = display_text(folder.entry.real_path);
        folder.entry.name = display_text(folder.name);
        folder.entry.is_folder = true;
        progress_.set_current_folder(folder.entry.name);
        roots_[top] = std::make_unique<SizingNode>();
        SizingNode& node = *roots_[top];
        node.top = top;
        node.name =
            &worker.names.emplace_back(FolderName{nullptr, folder.entry.real_path.native()});
        node.sink = PassSink(top);
        return &node;
    }

    // Opens the node's folder: a top-level one from the root, a deeper one from its parent
    // while that is kept open (until its last subfolder has been opened), from the root by its
    // path below it if not.
    std::expected<platform::OpenFolder, std::uint32_t> open(SizingNode& node) {
        if (!node.parent) {
            return root_ ? platform::open_child_folder(*root_, folders_[node.top].name)
                         : platform::open_folder(node.name->name);
        }
        auto& parent = *node.parent;
        auto opened = parent.folder ? platform::open_child_folder(*parent.folder, node.name->name)
                                    : open_from_root(node);
        if (parent.unopened.fetch_sub(1, std::memory_order_acq_rel) == 1 && parent.folder) {
            parent.folder.reset();
            kept_open_.fetch_sub(1, std::memory_order_relaxed);
        }
        return opened;
    }

    std::expected<platform::OpenFolder, std::uint32_t> open_from_root(const SizingNode& node) {
        if (!root_) {
            return platform::open_folder(path_of(*node.name));
        }
        auto relative = folders_[node.top].name;
        append_name(relative, path_below(*node.name));
        return platform::open_folder_below(*root_, relative);
    }

    // Opens and lists one folder; returns the subfolder that this worker lists next, if any.
    SizingNode* list(Worker& worker, SizingNode& node) {
        // After a stop the folders still waiting are not read, so the sizing ends within the
        // listings already under way; the started folders keep what was counted so far.
        if (is_set(stop_)) {
            if (node.parent && node.parent->unopened.fetch_sub(1) == 1 && node.parent->folder) {
                node.parent->folder.reset();
                kept_open_.fetch_sub(1, std::memory_order_relaxed);
            }
            node.pending.store(1, std::memory_order_relaxed);
            settle(&node);
            return nullptr;
        }
        auto folder = open(node);
        auto listed = folder ? platform::list_open_folder(**folder, worker.listing,
                                                          [&] { return path_of(*node.name); })
                             : std::unexpected(folder.error());
        if (!listed) {
            node.size.unreadable = 1;
            // A top-level entry that is no longer a folder holds nothing to count.
            if (!node.parent) {
                const auto info = platform::entry_info(folders_[node.top].entry.real_path);
                node.size.unreadable = info && info->kind != platform::EntryKind::folder ? 0 : 1;
            }
        } else {
            add_listing(worker, node);
        }
        node.unopened.store(node.children.size(), std::memory_order_relaxed);
        // Kept open for its subfolders while few folders are: many waiting subfolders of many
        // folders open by their paths instead of running the process out of descriptors.
        if (!node.children.empty() && folder &&
            kept_open_.fetch_add(1, std::memory_order_relaxed) < kept_open_limit) {
            node.folder = std::move(*folder);
        } else if (!node.children.empty() && folder) {
            kept_open_.fetch_sub(1, std::memory_order_relaxed);
        }
        node.pending.store(node.children.size() + 1, std::memory_order_relaxed);
        // The last child stays with this worker: a chain of folders is then walked by one
        // thread, which opens each folder from the one above it.
        SizingNode* next = node.children.empty() ? nullptr : node.children.back().get();
        if (node.children.size() > 1) {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i + 1 < node.children.size(); ++i) {
                ready_.push_back(node.children[i].get());
            }
            add_workers(ready_.size());
            wake_.notify_all();
        }
        settle(&node);
        return next;
    }

    void add_listing(Worker& worker, SizingNode& node) {
        const auto& listing = worker.listing;
        for (const auto& entry : listing.entries) {
            switch (classify(listing, entry)) {
            case Walk::folder: {
                auto child = std::make_unique<SizingNode>();
                child->parent = &node;
                child->top = node.top;
                child->depth = node.depth + 1;
                child->name = &worker.names.emplace_back(
                    FolderName{node.name, platform::NativePath(listing.name(entry))});
                child->sink = PassSink(node.top);
                node.children.push_back(std::move(child));
                break;
            }
            case Walk::file: {
                node.size.bytes = saturating_add(node.size.bytes, entry.size);
                ++node.size.files;
                if (node.depth <= second_pass_depth) {
                    const auto name = listing.name(entry);
                    node.sink.add(name, entry.size, entry.modified, node.name,
                                  [&] { return platform::NativePath(name); });
                }
                break;
            }
            case Walk::ignore:
                break;
            }
        }
    }

    // One part of a node is done; the last part to finish merges it into its parent.
    void settle(SizingNode* node) {
        while (node && node->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
                node->size.bytes = saturating_add(node->size.bytes, (*child)->size.bytes);
                node->size.files += (*child)->size.files;
                node->size.unreadable += (*child)->size.unreadable;
                node->sink.append(std::move((*child)->sink));
            }
            node->children.clear();
            if (!node->parent) {
                folder_done(node->top);
            }
            node = node->parent;
        }
    }

    void folder_done(std::size_t top) {
        const DirSize size = size_of(top);
        const auto bytes = bytes_.fetch_add(size.bytes, std::memory_order_relaxed) + size.bytes;
        const auto files = files_.fetch_add(size.files, std::memory_order_relaxed) + size.files;
        progress_.bytes.store(bytes, std::memory_order_relaxed);
        progress_.files.store(files, std::memory_order_relaxed);
    }

    std::vector<TopFolder>& folders_;
    const platform::NativePath& start_;
    const platform::FolderState* root_;
    const StopFlag& stop_;
    ScanProgress& progress_;
    std::vector<std::unique_ptr<SizingNode>> roots_;
    std::deque<Arena> arenas_; // one a thread, kept until the scan's results are built
    std::atomic<std::uint64_t> bytes_;
    std::atomic<std::uint64_t> files_;
    std::atomic<std::size_t> kept_open_{0};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<SizingNode*> ready_;
    std::size_t started_ = 0;
    std::size_t active_ = 0;
    std::size_t idle_ = 0;     // threads waiting for a task
    std::size_t starting_ = 0; // threads made that have not asked for one yet
    unsigned max_workers_ = 1;
    std::vector<std::thread> workers_;
    bool aborted_ = false;
    std::exception_ptr failure_;
};

// The root's entries described on several threads: a drive's root may hold thousands.
void describe_in_parallel(const platform::FolderState& folder, platform::FolderListing& listing) {
    constexpr std::size_t per_thread = 256;
    const std::size_t count = listing.entries.size();
    const std::size_t parts = std::clamp<std::size_t>(count / per_thread, 1, scan_threads());
    const auto bound = [&](std::size_t part) { return part * count / parts; };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < parts; ++part) {
        const auto describe = [&, part] {
            platform::describe_listed(folder, listing, bound(part), bound(part + 1));
        };
        try {
            helpers.emplace_back(describe);
        } catch (...) {
            describe(); // no thread to spare: this one does the part
        }
    }
    platform::describe_listed(folder, listing, 0, bound(1));
    for (auto& helper : helpers) {
        helper.join();
    }
}

// The root's files in listing order, then the sized folders in theirs, largest first: sorted
// as sizes with positions, the records moved once.
std::vector<UsageEntry> sorted_entries(std::vector<UsageEntry> files,
                                       std::vector<TopFolder>& folders) {
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    order.reserve(files.size() + folders.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        order.emplace_back(files[i].bytes, i);
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        order.emplace_back(folders[i].entry.bytes, files.size() + i);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<UsageEntry> entries;
    entries.reserve(order.size());
    for (const auto& [bytes, at] : order) {
        entries.push_back(at < files.size() ? std::move(files[at])
                                            : std::move(folders[at - files.size()].entry));
    }
    return entries;
}

} // namespace
DiskScan scan_volume(const fs::path& root, const StopFlag& stop,
                     const std::shared_ptr<ScanProgress>& shared_progress) {
    const auto started = std::chrono::steady_clock::now();
    auto progress = shared_progress ? shared_progress : ScanProgress::create();
    DiskScan scan;
    scan.root = display_text(root);
    const auto volume = volume_info(scan.root);
    scan.volume_total = volume.total;
    scan.volume_free = volume.free;

    const fs::path start = platform::walk_root(root);
    PassSink root_files;
    std::vector<TopFolder> folders;
    std::vector<UsageEntry> root_entries;
    const auto root_folder = platform::open_folder(start.native());
    platform::FolderListing listing;
    if (root_folder &&
        platform::list_folder_names(**root_folder, listing, [&] { return start.native(); })) {
        describe_in_parallel(**root_folder, listing);
        for (const auto& entry : listing.entries) {
            const auto kind = classify(listing, entry);
            if (kind == Walk::ignore) {
                continue;
            }
            const auto name = listing.name(entry);
            if (kind == Walk::folder) {
                folders.push_back(
                    TopFolder{platform::NativePath(name), {}, PassSink(folders.size())});
                continue;
            }
            UsageEntry usage;
            usage.real_path = platform::child_path(start.native(), fs::path(name));
            usage.path = display_text(usage.real_path);
            usage.name = display_text(platform::NativePath(name));
            usage.bytes = entry.size;
            usage.files = 1;
            scan.bytes = saturating_add(scan.bytes, entry.size);
            ++scan.files;
            root_files.add(name, entry.size, entry.modified, nullptr,
                           [&] { return platform::NativePath(usage.real_path.native()); });
            root_entries.push_back(std::move(usage));
        }
    }

    // Sizing every top-level folder also collects, per folder, what the bounded second pass
    // would see there, so the tree is listed once. The sizing's nodes hold the names of the
    // files kept, so it lasts until their paths are built.
    ParallelSizing sizing(folders, start.native(), root_folder ? root_folder->get() : nullptr, stop,
                          *progress, scan.bytes, scan.files);
    const std::size_t sized = sizing.run();
    for (std::size_t i = 0; i < sized; ++i) {
        const DirSize size = sizing.size_of(i);
        folders[i].entry.bytes = size.bytes;
        folders[i].entry.files = size.files;
        folders[i].pass = sizing.take_pass(i);
        scan.unreadable += size.unreadable;
        scan.bytes = saturating_add(scan.bytes, size.bytes);
        scan.files += size.files;
    }
    folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(sized), folders.end());
    // The second pass reads the smallest top-level folder first.
    std::vector<std::size_t> order(folders.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return folders[a].entry.bytes > folders[b].entry.bytes;
    });
    std::reverse(order.begin(), order.end());

    PassSink pass = std::move(root_files);
    std::uint64_t budget = second_pass_budget;
    for (const auto index : order) {
        if (budget == 0 || is_set(stop)) {
            break;
        }
        auto& top = folders[index];
        if (top.pass.files() <= budget) {
            budget -= top.pass.files();
            pass.append(std::move(top.pass));
        } else {
            PassSink cut(index);
            bounded_pass(top, budget, stop, *progress, cut);
            pass.append(std::move(cut));
            break;
        }
    }

    for (auto& candidate : pass.take_biggest()) {
        BigFile file;
        file.real_path = candidate.folder ? platform::child_path(path_of(*candidate.folder),
                                                                 fs::path(candidate.text))
                                          : std::move(candidate.text);
        file.path = display_text(file.real_path);
        const auto name = file.real_path.filename();
        file.name = display_text(name);
        file.category = category_name(category_of(name));
        if (candidate.top != no_top_folder) {
            file.top_folder = folders[candidate.top].entry.name;
        }
        file.size = candidate.size;
        file.modified = clamp_time(candidate.modified);
        scan.biggest.push_back(std::move(file));
    }

    const auto& categories = pass.categories();
    for (std::size_t c = 0; c < categories.size(); ++c) {
        if (categories[c].files > 0) {
            scan.categories.push_back({category_name(c), categories[c].bytes, categories[c].files});
        }
    }
    std::stable_sort(
        scan.categories.begin(), scan.categories.end(),
        [](const CategoryUsage& a, const CategoryUsage& b) { return a.bytes > b.bytes; });

    scan.folders = progress->folders.load(std::memory_order_relaxed) + folders.size();
    scan.entries = sorted_entries(std::move(root_entries), folders);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    scan.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    scan.stopped = is_set(stop);
    return scan;
}
} // namespace varnowlet
