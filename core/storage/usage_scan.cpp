// The usage scan: every top-level folder sized completely on several threads, and what the
// bounded second pass would see collected on the way. Read-only.
#include "storage/usage_scan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "storage/disk.h"

namespace varnowlet {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t biggest_kept = 40;
constexpr std::uint64_t second_pass_budget = 400000;
constexpr std::uint32_t second_pass_depth = 6;
constexpr std::size_t no_top_folder = SIZE_MAX;

// A file that may be among the biggest: no texts yet, those are built for the 40 kept only.
struct Candidate {
    std::uint64_t size = 0;
    std::uint64_t order = 0; // where the second pass meets it
    std::int64_t modified = 0;
    std::size_t top = no_top_folder;
    fs::path path;
};

// Larger first; of equal sizes the one met first.
bool ranks_before(const Candidate& a, const Candidate& b) {
    return a.size != b.size ? a.size > b.size : a.order < b.order;
}

// What the bounded second pass collects from a run of files, in the order it meets them:
// category totals and the biggest files.
class PassSink {
  public:
    explicit PassSink(std::size_t top = no_top_folder) : top_(top) {}

    void add(const platform::NativePath& folder, const platform::DirEntry& entry) {
        const auto category = category_of(entry.name);
        categories_[category].bytes = saturating_add(categories_[category].bytes, entry.size);
        ++categories_[category].files;
        const auto order = files_++;
        if (!may_keep(entry.size)) {
            return;
        }
        kept_.push_back({entry.size, order, entry.modified, top_,
                         fs::path(platform::child_path(folder, entry.name))});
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
    const std::array<CategoryUsage, category_count>& categories() const { return categories_; }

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
    std::array<CategoryUsage, category_count> categories_{};
    std::vector<Candidate> kept_;
    std::uint64_t floor_ = 0;
    std::uint64_t files_ = 0;
};

struct TopFolder {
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
                sink.add(folder, entry);
                --budget;
            }
        }
    }
}

std::string top_folder_label(const fs::path& folder) {
    const auto name = folder.filename();
    return display_text(name.empty() ? folder : name);
}

// One folder of a top-level folder's tree, sized by whichever worker takes it. Its result is
// its own files followed by its subfolders' results in reverse listing order: the order in
// which a single walk, last in first out, would meet them.
struct SizingNode {
    SizingNode* parent = nullptr;
    std::size_t top = 0;
    std::uint32_t depth = 1;
    platform::NativePath folder;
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
    ParallelSizing(std::vector<TopFolder>& folders, const StopFlag& stop, ScanProgress& progress,
                   std::uint64_t root_bytes, std::uint64_t root_files)
        : folders_(folders), stop_(stop), progress_(progress), roots_(folders.size()),
          bytes_(root_bytes), files_(root_files) {}

    // The number of folders sized, from the first one on.
    std::size_t run() {
        // Cold, the walk waits on the disk more than it computes: several reads per core in
        // flight keep the device busy.
        const unsigned threads = std::clamp(4 * std::thread::hardware_concurrency(), 4u, 32u);
        std::vector<std::thread> workers;
        // Even one top-level folder is shared out: its subfolders are sized side by side.
        for (unsigned i = 1; i < threads && !folders_.empty(); ++i) {
            workers.emplace_back([this] { work(); });
        }
        work();
        for (auto& worker : workers) {
            worker.join();
        }
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return started_;
    }

    DirSize size_of(std::size_t top) const { return roots_[top] ? roots_[top]->size : sizes_[top]; }

    // What the second pass would collect in a sized folder.
    PassSink take_pass(std::size_t top) {
        return roots_[top] ? std::move(roots_[top]->sink) : PassSink(top);
    }

  private:
    void work() {
        try {
            while (auto task = next_task()) {
                SizingNode* next = task->node ? task->node : start(task->top);
                while (next) {
                    next = list(*next);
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

    std::optional<Task> next_task() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock,
                   [&] { return aborted_ || !ready_.empty() || may_start() || active_ == 0; });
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

    // The top-level folder's root node, or none when it is not a folder.
    SizingNode* start(std::size_t top) {
        auto& entry = folders_[top].entry;
        progress_.set_current_folder(top_folder_label(entry.real_path));
        const auto info = platform::entry_info(entry.real_path);
        if (!info || info->kind != platform::EntryKind::folder) {
            sizes_[top] = DirSize{0, 0, info ? 0u : 1u};
            folder_done(top);
            return nullptr;
        }
        roots_[top] = std::make_unique<SizingNode>();
        roots_[top]->top = top;
        roots_[top]->folder = entry.real_path.native();
        roots_[top]->sink = PassSink(top);
        return roots_[top].get();
    }

    // Lists one folder; returns the subfolder that this worker lists next, if any.
    SizingNode* list(SizingNode& node) {
        // After a stop the folders still waiting are not read, so the sizing ends within the
        // listings already under way; the started folders keep what was counted so far.
        if (is_set(stop_)) {
            node.pending.store(1, std::memory_order_relaxed);
            settle(&node);
            return nullptr;
        }
        auto listing = platform::list_folder_text(node.folder);
        if (!listing) {
            node.size.unreadable = 1;
        } else {
            for (auto& entry : *listing) {
                switch (classify(entry)) {
                case Walk::folder: {
                    auto child = std::make_unique<SizingNode>();
                    child->parent = &node;
                    child->top = node.top;
                    child->depth = node.depth + 1;
                    child->folder = platform::child_path(node.folder, entry.name);
                    child->sink = PassSink(node.top);
                    node.children.push_back(std::move(child));
                    break;
                }
                case Walk::file:
                    node.size.bytes = saturating_add(node.size.bytes, entry.size);
                    ++node.size.files;
                    if (node.depth <= second_pass_depth) {
                        node.sink.add(node.folder, entry);
                    }
                    break;
                case Walk::ignore:
                    break;
                }
            }
        }
        // Only the folder's children still need its path: a deep chain keeps one path, not one
        // per level.
        platform::NativePath().swap(node.folder);
        node.pending.store(node.children.size() + 1, std::memory_order_relaxed);
        // The last child stays with this worker: a chain of folders is then walked by one
        // thread, which opens each folder from the one above it.
        SizingNode* next = node.children.empty() ? nullptr : node.children.back().get();
        if (node.children.size() > 1) {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i + 1 < node.children.size(); ++i) {
                ready_.push_back(node.children[i].get());
            }
            wake_.notify_all();
        }
        settle(&node);
        return next;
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
    const StopFlag& stop_;
    ScanProgress& progress_;
    std::vector<std::unique_ptr<SizingNode>> roots_;
    std::vector<DirSize> sizes_ = std::vector<DirSize>(folders_.size());
    std::atomic<std::uint64_t> bytes_;
    std::atomic<std::uint64_t> files_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<SizingNode*> ready_;
    std::size_t started_ = 0;
    std::size_t active_ = 0;
    bool aborted_ = false;
    std::exception_ptr failure_;
};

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
    if (auto listing = platform::list_folder(start)) {
        for (const auto& entry : *listing) {
            const auto kind = classify(entry);
            if (kind == Walk::ignore) {
                continue;
            }
            UsageEntry usage;
            usage.real_path = start / entry.name;
            usage.path = display_text(usage.real_path);
            usage.name = display_text(entry.name);
            usage.is_folder = kind == Walk::folder;
            if (usage.is_folder) {
                folders.push_back(TopFolder{std::move(usage), PassSink(folders.size())});
                continue;
            }
            usage.bytes = entry.size;
            usage.files = 1;
            scan.bytes = saturating_add(scan.bytes, entry.size);
            ++scan.files;
            root_files.add(start.native(), entry);
            scan.entries.push_back(std::move(usage));
        }
    }

    // Sizing every top-level folder also collects, per folder, what the bounded second pass
    // would see there, so the tree is listed once.
    std::size_t sized = 0;
    {
        ParallelSizing sizing(folders, stop, *progress, scan.bytes, scan.files);
        sized = sizing.run();
        for (std::size_t i = 0; i < sized; ++i) {
            const DirSize size = sizing.size_of(i);
            folders[i].entry.bytes = size.bytes;
            folders[i].entry.files = size.files;
            folders[i].pass = sizing.take_pass(i);
            scan.unreadable += size.unreadable;
            scan.bytes = saturating_add(scan.bytes, size.bytes);
            scan.files += size.files;
        }
    }
    folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(sized), folders.end());
    for (const auto& top : folders) {
        scan.entries.push_back(top.entry);
    }
    std::stable_sort(scan.entries.begin(), scan.entries.end(),
                     [](const UsageEntry& a, const UsageEntry& b) { return a.bytes > b.bytes; });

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
        file.real_path = std::move(candidate.path);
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

    auto categories = pass.categories();
    for (std::size_t c = 0; c < categories.size(); ++c) {
        if (categories[c].files > 0) {
            categories[c].name = category_name(c);
            scan.categories.push_back(categories[c]);
        }
    }
    std::stable_sort(
        scan.categories.begin(), scan.categories.end(),
        [](const CategoryUsage& a, const CategoryUsage& b) { return a.bytes > b.bytes; });

    scan.folders = progress->folders.load(std::memory_order_relaxed) + folders.size();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    scan.elapsed_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    scan.stopped = is_set(stop);
    return scan;
}
} // namespace varnowlet
