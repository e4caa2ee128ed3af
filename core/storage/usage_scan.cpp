// Storage tools: the portable part. Every walk lists folders through the platform layer and
// never follows or counts a link; nothing here writes to disk except the Recycle Bin moves.
#include "storage/disk.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "common/unicode.h"
#include "common/util.h"
#include "platform/api.h"
#include "storage/recycle.h"

namespace varnowlet {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- shared pieces

std::string ScanProgress::current_folder() const {
    std::lock_guard lock(mutex_);
    return damaged_ ? std::string() : current_folder_;
}

void ScanProgress::set_current_folder(std::string_view folder) {
    std::lock_guard lock(mutex_);
    if (damaged_) {
        return;
    }
    try {
        current_folder_.assign(folder);
    } catch (...) {
        // A half-written text must not be shown; readers get an empty one from now on.
        damaged_ = true;
    }
}

namespace {
[[maybe_unused]] std::string lossy_text(std::wstring_view units) {
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}
[[maybe_unused]] std::string lossy_text(std::string_view bytes) {
    return utf16_to_utf8(utf8_to_utf16(bytes));
}
} // namespace

std::string display_text(const fs::path& path) { return lossy_text(path.native()); }

std::uint64_t file_time_to_unix(std::uint64_t file_time) {
    constexpr std::uint64_t epoch = 116444736000000000ull;
    return file_time >= epoch ? (file_time - epoch) / 10000000ull : 0;
}

std::int64_t file_time_to_signed_unix(std::uint64_t file_time) {
    constexpr std::uint64_t epoch = 116444736000000000ull;
    if (file_time >= epoch) {
        return static_cast<std::int64_t>((file_time - epoch) / 10000000ull);
    }
    return -1 - static_cast<std::int64_t>((epoch - file_time - 1) / 10000000ull);
}

namespace {

constexpr std::array<const char*, 9> category_names = {
    "Video",     "Images",         "Audio", "Archives",       "Programs and data",
    "Documents", "Logs and dumps", "Fonts", "Everything else"};
constexpr std::size_t other_category = 8;

struct ExtensionRow {
    const char* extension;
    std::uint8_t category;
};

constexpr ExtensionRow extension_table[] = {
    {"mp4", 0},  {"mkv", 0},  {"avi", 0},    {"mov", 0},  {"wmv", 0}, {"m4v", 0}, {"webm", 0},
    {"jpg", 1},  {"jpeg", 1}, {"png", 1},    {"gif", 1},  {"bmp", 1}, {"psd", 1}, {"tif", 1},
    {"tiff", 1}, {"webp", 1}, {"mp3", 2},    {"wav", 2},  {"ogg", 2}, {"m4a", 2}, {"aac", 2},
    {"flac", 2}, {"7z", 3},   {"gz", 3},     {"zip", 3},  {"rar", 3}, {"iso", 3}, {"tar", 3},
    {"cab", 3},  {"exe", 4},  {"msi", 4},    {"dll", 4},  {"sys", 4}, {"pak", 4}, {"bin", 4},
    {"dat", 4},  {"vpk", 4},  {"bundle", 4}, {"md", 5},   {"pdf", 5}, {"doc", 5}, {"docx", 5},
    {"xls", 5},  {"xlsx", 5}, {"ppt", 5},    {"pptx", 5}, {"txt", 5}, {"log", 6}, {"etl", 6},
    {"dmp", 6},  {"tmp", 6},  {"old", 6},    {"bak", 6},  {"ttf", 7}, {"otf", 7}, {"woff", 7},
    {"woff2", 7}};

// Works on narrow and wide names alike: every listed extension is short ASCII.
template <class Char> std::size_t category_index(std::basic_string_view<Char> name) {
    const auto dot = name.rfind(Char('.'));
    const auto extension = dot == name.npos ? name : name.substr(dot + 1);
    if (extension.empty() || extension.size() > 6) {
        return other_category;
    }
    char lowered[7] = {};
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const auto c = extension[i];
        if (c <= 0 || c > 127) {
            return other_category;
        }
        lowered[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const auto& row : extension_table) {
        if (std::string_view(row.extension) == lowered) {
            return row.category;
        }
    }
    return other_category;
}

std::size_t category_of(const fs::path& name) {
    const auto& native = name.native();
    return category_index(std::basic_string_view<fs::path::value_type>(native));
}

constexpr std::string_view skip_list[] = {
    "recovery",     "found.000",    "config.msi",   "windows.old",
    "$recycle.bin", "$windows.~bt", "$windows.~ws", "system volume information"};

template <class Char> bool is_skipped_name(std::basic_string_view<Char> name) {
    for (const auto skipped : skip_list) {
        if (skipped.size() != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            auto c = name[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<Char>(c - 'A' + 'a');
            }
            same = c == static_cast<Char>(static_cast<unsigned char>(skipped[i]));
        }
        if (same) {
            return true;
        }
    }
    return false;
}

enum class Walk : std::uint8_t { ignore, folder, file };

// The walk rules for one listed entry.
Walk classify(const platform::DirEntry& entry) {
    if (entry.is_link) {
        return Walk::ignore;
    }
    const auto& native = entry.name.native();
    if (is_skipped_name(std::basic_string_view<fs::path::value_type>(native))) {
        return Walk::ignore;
    }
    return entry.is_folder ? Walk::folder : Walk::file;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

std::uint64_t clamp_time(std::int64_t unix_seconds) {
    return unix_seconds > 0 ? static_cast<std::uint64_t>(unix_seconds) : 0;
}

bool is_set(const StopFlag& stop) { return stop && stop->load(std::memory_order_relaxed); }

// Walks a folder completely, last in first out. on_file gets (folder, depth, entry); the
// starting folder has depth 1. Returns the number of folders that could not be listed.
template <class OnFile> std::uint64_t walk_complete(const fs::path& start, OnFile&& on_file) {
    std::uint64_t unreadable = 0;
    std::vector<std::pair<fs::path, std::uint32_t>> stack;
    stack.emplace_back(start, 1);
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        auto listing = platform::list_folder(folder);
        if (!listing) {
            ++unreadable;
            continue;
        }
        for (const auto& entry : *listing) {
            switch (classify(entry)) {
            case Walk::folder:
                stack.emplace_back(folder / entry.name, depth + 1);
                break;
            case Walk::file:
                on_file(folder, depth, entry);
                break;
            case Walk::ignore:
                break;
            }
        }
    }
    return unreadable;
}

} // namespace

const char* file_category(std::string_view name) { return category_names[category_index(name)]; }

DirSize dir_size(const fs::path& given) {
    const fs::path path = platform::walk_root(given);
    const auto info = platform::entry_info(path);
    if (!info) {
        return {0, 0, 1};
    }
    if (info->kind == platform::EntryKind::link) {
        return {};
    }
    if (info->kind == platform::EntryKind::file) {
        return {info->size, 1, 0};
    }
    DirSize size;
    size.unreadable =
        walk_complete(path, [&](const fs::path&, std::uint32_t, const platform::DirEntry& entry) {
            size.bytes = saturating_add(size.bytes, entry.size);
            ++size.files;
        });
    return size;
}

// ---------------------------------------------------------------- usage scan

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

    void add(const fs::path& folder, const platform::DirEntry& entry) {
        const auto category = category_of(entry.name);
        categories_[category].bytes = saturating_add(categories_[category].bytes, entry.size);
        ++categories_[category].files;
        const auto order = files_++;
        if (!may_keep(entry.size)) {
            return;
        }
        kept_.push_back({entry.size, order, entry.modified, top_, folder / entry.name});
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
    const std::array<CategoryUsage, 9>& categories() const { return categories_; }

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
    std::array<CategoryUsage, 9> categories_{};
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
    std::vector<std::pair<fs::path, std::uint32_t>> stack;
    stack.emplace_back(top.entry.real_path, 1);
    while (!stack.empty() && budget > 0) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        if (is_set(stop)) {
            return;
        }
        if (depth > second_pass_depth) {
            continue;
        }
        auto listing = platform::list_folder(folder);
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
                stack.emplace_back(folder / entry.name, depth + 1);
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
    fs::path folder;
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
                if (task->node) {
                    list(*task->node);
                } else {
                    start(task->top);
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

    void start(std::size_t top) {
        auto& entry = folders_[top].entry;
        progress_.set_current_folder(top_folder_label(entry.real_path));
        const auto info = platform::entry_info(entry.real_path);
        if (!info || info->kind != platform::EntryKind::folder) {
            sizes_[top] = DirSize{0, 0, info ? 0u : 1u};
            folder_done(top);
            return;
        }
        roots_[top] = std::make_unique<SizingNode>();
        roots_[top]->top = top;
        roots_[top]->folder = entry.real_path;
        roots_[top]->sink = PassSink(top);
        list(*roots_[top]);
    }

    void list(SizingNode& node) {
        // After a stop the folders still waiting are not read, so the sizing ends within the
        // listings already under way; the started folders keep what was counted so far.
        if (is_set(stop_)) {
            node.pending.store(1, std::memory_order_relaxed);
            settle(&node);
            return;
        }
        auto listing = platform::list_folder(node.folder);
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
                    child->folder = node.folder / entry.name;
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
        node.pending.store(node.children.size() + 1, std::memory_order_relaxed);
        if (!node.children.empty()) {
            std::lock_guard lock(mutex_);
            for (const auto& child : node.children) {
                ready_.push_back(child.get());
            }
            wake_.notify_all();
        }
        settle(&node);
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
            root_files.add(start, entry);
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
        file.category = category_names[category_of(name)];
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
            categories[c].name = category_names[c];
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

// ---------------------------------------------------------------- finders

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

// ---------------------------------------------------------------- SipHash

namespace {
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = rotl(v[0], 32);
    v[2] += v[3];
    v[3] = rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = rotl(v[2], 32);
}

std::uint64_t load_le(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}
} // namespace

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v_{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
         k1 ^ 0x7465646279746573ull},
      c_rounds_(c_rounds), d_rounds_(d_rounds) {}

void SipHasher::compress(std::uint64_t m) {
    v_[3] ^= m;
    for (int i = 0; i < c_rounds_; ++i) {
        sip_round(v_);
    }
    v_[0] ^= m;
}

void SipHasher::write(const void* data, std::size_t size) {
    auto p = static_cast<const unsigned char*>(data);
    length_ += size;
    while (size > 0 && tail_len_ != 0) {
        tail_ |= std::uint64_t(*p++) << (8 * tail_len_);
        --size;
        if (++tail_len_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_len_ = 0;
        }
    }
    for (; size >= 8; size -= 8, p += 8) {
        compress(load_le(p));
    }
    for (; size > 0; --size) {
        tail_ |= std::uint64_t(*p++) << (8 * tail_len_++);
    }
}

void SipHasher::write_u64_le(std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    write(bytes, 8);
}

std::uint64_t SipHasher::finish() const {
    SipHasher state = *this;
    state.compress(state.tail_ | (state.length_ << 56));
    state.v_[2] ^= 0xff;
    for (int i = 0; i < state.d_rounds_; ++i) {
        sip_round(state.v_);
    }
    return state.v_[0] ^ state.v_[1] ^ state.v_[2] ^ state.v_[3];
}

VolumeInfo volume_info(std::string_view root) { return platform::volume_info(root); }
std::vector<VolumeInfo> list_drives() { return platform::list_drives(); }

// ---------------------------------------------------------------- protected paths

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower_ascii(text[i]) != lower_ascii(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool is_drive(std::string_view text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

struct Canonical {
    std::string text;
    bool absolute = false;
    bool root = false;    // a drive root, the root of the current drive or a network share
    bool unknown = false; // a device or volume name that cannot be compared
};

// Windows drops trailing dots and spaces from every name; a name of dots only is "." or "..".
std::string trim_name(std::string_view name) {
    if (name == "..") {
        return std::string(name);
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        name.remove_suffix(1);
    }
    return std::string(name);
}

Canonical canonicalise(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    Canonical result;
    std::string_view rest = text;
    std::string prefix;
    if (starts_with_ci(rest, "\\\\?\\") || starts_with_ci(rest, "\\\\.\\") ||
        starts_with_ci(rest, "\\??\\")) {
        rest.remove_prefix(4);
        if (starts_with_ci(rest, "unc\\")) {
            rest.remove_prefix(4);
            text = "\\\\" + std::string(rest);
            rest = text;
        } else if (!is_drive(rest)) {
            result.unknown = true;
            result.text = unicode::fold_case(normalise_for_compare(path));
            return result;
        }
    }
    std::vector<std::string> parts;
    std::size_t fixed = 0; // parts that ".." cannot remove
    if (rest.starts_with("\\\\")) {
        result.absolute = true;
        rest.remove_prefix(2);
        for (int i = 0; i < 2; ++i) {
            while (rest.starts_with('\\')) {
                rest.remove_prefix(1);
            }
            const auto end = std::min(rest.find('\\'), rest.size());
            prefix += "\\" + std::string(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        prefix = "\\" + prefix;
    } else if (is_drive(rest)) {
        prefix = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
        result.absolute = rest.starts_with('\\');
    } else {
        result.absolute = rest.starts_with('\\');
    }
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\\'), rest.size());
        const std::string name = trim_name(rest.substr(0, end));
        rest.remove_prefix(end);
        if (!rest.empty()) {
            rest.remove_prefix(1);
        }
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (parts.size() > fixed) {
                parts.pop_back();
            } else if (!result.absolute) {
                parts.push_back(name);
                fixed = parts.size();
            }
            continue;
        }
        parts.push_back(name);
    }
    result.root = result.absolute && parts.empty();
    result.text = prefix;
    for (const auto& part : parts) {
        result.text += '\\';
        result.text += part;
    }
    // The file system ignores case beyond ASCII too ("ZOË" is "Zoë").
    result.text = unicode::fold_case(result.text);
    return result;
}

// A variable's folder in comparison form, as written and as the file system resolves it (the
// two differ when the value holds a link or a short name).
std::vector<std::string> env_canonical(std::string_view name) {
    auto value = platform::env_var(name);
    if (!value || value->empty()) {
        return {};
    }
    std::vector<std::string> forms{canonicalise(*value).text};
    if (auto resolved = platform::resolve_path(path_from_utf8(*value))) {
        for (const auto* path : {&resolved->entry, &resolved->target}) {
            if (!path->empty()) {
                auto form = canonicalise(display_text(*path)).text;
                if (std::find(forms.begin(), forms.end(), form) == forms.end()) {
                    forms.push_back(std::move(form));
                }
            }
        }
    }
    return forms;
}

// True when folder lies strictly below path (both in comparison form).
bool is_strict_ancestor(std::string_view path, std::string_view folder) {
    return folder.size() > path.size() && folder.starts_with(path) && folder[path.size()] == '\\';
}

constexpr std::string_view protected_fragments[] = {
    "windows\\system32",          "windows\\winsxs",        "windows\\syswow64",
    "program files\\windowsapps", "programdata\\microsoft", "windows\\servicing"};

constexpr std::string_view profile_children[] = {
    "desktop", "documents", "pictures", "videos", "music", "onedrive", "appdata\\roaming"};

// Folders that are protected themselves, so that none of their parents may be emptied either.
std::vector<std::string> protected_folders() {
    std::vector<std::string> folders;
    for (const auto& system_root : env_canonical("SystemRoot")) {
        folders.push_back(system_root);
        for (const auto child : {"system32", "winsxs", "syswow64", "servicing"}) {
            folders.push_back(system_root + "\\" + child);
        }
    }
    for (const auto& profile : env_canonical("USERPROFILE")) {
        folders.push_back(profile);
        for (const auto child : profile_children) {
            folders.push_back(profile + "\\" + std::string(child));
        }
    }
    for (const auto& program_data : env_canonical("ProgramData")) {
        folders.push_back(program_data + "\\microsoft");
    }
    for (const auto& program_files : env_canonical("ProgramFiles")) {
        folders.push_back(program_files + "\\windowsapps");
    }
    return folders;
}

// Characters that the listing and the shell expand as wildcards (the "?" of the "\\?\" prefix
// is none).
bool has_wildcard(std::string_view text) {
    if (text.starts_with("\\\\?\\")) {
        text.remove_prefix(4);
    }
    return text.find_first_of("*?<>\"") != text.npos;
}

// A colon past the drive's own names a stream ("x::$INDEX_ALLOCATION", "x:name").
bool has_stream_syntax(std::string_view text) {
    if (text.starts_with("\\\\?\\")) {
        text.remove_prefix(4);
    }
    if (is_drive(text)) {
        text.remove_prefix(2);
    }
    return text.find(':') != text.npos;
}

// Spellings that are refused before anything is looked up: the system would expand them, open
// something other than the entry they seem to name, or resolve them against a current folder.
bool is_unsafe_spelling(std::string_view text) {
    return has_wildcard(text) || has_stream_syntax(text) || !platform::is_full_path_text(text);
}

// The protected-path rule on one spelling.
bool matches_rule(std::string_view path, const std::vector<std::string>& folders) {
    const Canonical canonical = canonicalise(path);
    // What cannot be placed, and every root in any spelling, is never touched.
    if (canonical.unknown || !canonical.absolute || canonical.root) {
        return true;
    }
    const std::string& n = canonical.text;
    if (n.size() <= 3 || normalise_for_compare(path).size() <= 3) {
        return true;
    }
    for (const auto fragment : protected_fragments) {
        if (n.find(fragment) != std::string::npos) {
            return true;
        }
    }
    for (const auto& folder : folders) {
        if (n == folder || is_strict_ancestor(n, folder)) {
            return true;
        }
    }
    return false;
}

struct Judgement {
    bool is_protected = true;
    // Where the entry really is, when it exists.
    std::optional<platform::ResolvedPath> resolved;
};

// The rule on the text given and on every path the file system resolves it to: the entry
// itself (its folders' links followed, long names, stored case) and what it finally leads to.
Judgement judge(std::string_view text, const fs::path& path) {
    Judgement judgement;
    if (is_unsafe_spelling(text)) {
        return judgement;
    }
    const auto folders = protected_folders();
    if (matches_rule(text, folders)) {
        return judgement;
    }
    auto resolved = platform::resolve_path(path);
    if (!resolved) {
        // Nothing there: the text alone decides. There but not resolvable: never touched.
        judgement.is_protected = resolved.error() != platform::ResolveError::missing;
        return judgement;
    }
    for (const auto* spelling : {&resolved->entry, &resolved->target}) {
        if (!spelling->empty()) {
            const auto spelled = display_text(*spelling);
            if (is_unsafe_spelling(spelled) || matches_rule(spelled, folders)) {
                return judgement;
            }
        }
    }
    judgement.is_protected = false;
    judgement.resolved = std::move(*resolved);
    return judgement;
}

} // namespace

std::string normalise_for_compare(std::string_view path) {
    std::string text(path);
    std::transform(text.begin(), text.end(), text.begin(), lower_ascii);
    while (!text.empty() && (text.back() == '\\' || text.back() == '/')) {
        text.pop_back();
    }
    return text;
}

std::string canonical_for_compare(std::string_view path) { return canonicalise(path).text; }

bool is_protected_path(std::string_view path) {
    return judge(path, path_from_utf8(path)).is_protected;
}

bool is_protected_path(const fs::path& path) {
    return judge(display_text(path), path).is_protected;
}

// ---------------------------------------------------------------- Recycle Bin and Explorer

std::expected<void, std::string> recycle_path(const fs::path& path) {
    const std::string text = display_text(path);
    // Only what is not there is gone; a file that may not be read is still there.
    const auto unreachable = [&] {
        return std::unexpected(platform::entry_missing(path)
                                   ? text + " is already gone"
                                   : text + " cannot be read, Varnowlet will not move it");
    };
    if (!platform::entry_info(path)) {
        return unreachable();
    }
    auto judgement = judge(text, path);
    if (judgement.is_protected) {
        return std::unexpected(text + " is protected, Varnowlet will not touch it");
    }
    if (!judgement.resolved) {
        return unreachable();
    }
    // The shell gets the entry where the file system has it, never the spelling given.
    return platform::recycle_paths({judgement.resolved->entry});
}

std::expected<void, std::string> show_in_explorer(const fs::path& path) {
    const auto info = platform::entry_info(path);
    const bool folder = info && info->kind == platform::EntryKind::folder;
    return platform::open_explorer(path, !folder);
}

// ---------------------------------------------------------------- cleanup catalogue

namespace {

struct CatalogueRow {
    std::string id;
    std::string title;
    const char* description;
    std::vector<const char*> parts;
    bool cleanable = true;
    bool only_when_present = false;
};

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower_ascii);
    return out;
}

constexpr const char* web_cache_text =
    "Web cache. Pages reload a little slower once, nothing is lost.";

std::vector<std::pair<const char*, std::vector<CatalogueRow>>> catalogue() {
    std::vector<std::pair<const char*, std::vector<CatalogueRow>>> groups;
    groups.push_back({"TEMP",
                      {{"user-temp",
                        "Your temporary files",
                        "Scratch files left behind by installers, games and editors.",
                        {}}}});
    groups.push_back({"SystemRoot",
                      {{"windows-temp",
                        "Windows temporary files",
                        "System scratch space. Rebuilt automatically when needed.",
                        {"Temp"}},
                       {"update-cache",
                        "Windows Update cache",
                        "Downloaded update packages that have already been installed.",
                        {"SoftwareDistribution", "Download"}},
                       {"delivery-optimisation",
                        "Delivery Optimisation cache",
                        "Pieces of updates Windows shares with other PCs on your network.",
                        {"ServiceProfiles", "NetworkService", "AppData", "Local", "Microsoft",
                         "Windows", "DeliveryOptimization"}}}});
    std::vector<CatalogueRow> local = {
        {"d3d-cache",
         "DirectX shader cache",
         "Compiled shaders. Games rebuild them on the next launch.",
         {"D3DSCache"}},
        {"nvidia-cache",
         "NVIDIA shader cache",
         "Driver compiled shaders, safe to rebuild at any time.",
         {"NVIDIA", "DXCache"}},
        {"amd-cache",
         "AMD shader cache",
         "Driver compiled shaders, safe to rebuild at any time.",
         {"AMD", "DxCache"}},
        {"crash-dumps",
         "Crash dumps",
         "Memory dumps written when a program crashed. Useless after the report.",
         {"CrashDumps"}}};
    const std::pair<const char*, std::vector<const char*>> browsers[] = {
        {"Chrome", {"Google", "Chrome", "User Data", "Default", "Cache"}},
        {"Edge", {"Microsoft", "Edge", "User Data", "Default", "Cache"}},
        {"Firefox", {"Mozilla", "Firefox", "Profiles"}}};
    for (const auto& [name, parts] : browsers) {
        local.push_back({lowered(name) + "-cache", std::string(name) + " cache", web_cache_text,
                         parts, true, true});
    }
    groups.push_back({"LOCALAPPDATA", std::move(local)});
    groups.push_back(
        {"USERPROFILE",
         {{"downloads",
           "Downloads folder",
           "Not a cache. Listed so nothing here is ever cleaned without you choosing it.",
           {"Downloads"},
           false}}});
    return groups;
}

// The catalogue rows present on this machine, not sized yet.
std::vector<CleanupTarget> catalogue_targets() {
    std::vector<CleanupTarget> targets;
    for (const auto& [variable, rows] : catalogue()) {
        const auto value = platform::env_var(variable);
        if (!value) {
            continue;
        }
        for (const auto& row : rows) {
            fs::path path = path_from_utf8(*value);
            for (const auto* part : row.parts) {
                path /= part;
            }
            if (row.only_when_present) {
                std::error_code error;
                if (!fs::exists(path, error)) {
                    continue;
                }
            }
            CleanupTarget target;
            target.id = row.id;
            target.title = row.title;
            target.description = row.description;
            target.cleanable = row.cleanable;
            target.path = display_text(path);
            target.real_path = std::move(path);
            targets.push_back(std::move(target));
        }
    }
    return targets;
}

} // namespace

std::vector<CleanupTarget> cleanup_targets() {
    auto targets = catalogue_targets();
    for (auto& target : targets) {
        const auto size = dir_size(target.real_path);
        target.bytes = size.bytes;
        target.files = size.files;
    }
    return targets;
}

std::expected<MovedCount, CleanFailure> clean_target(std::string_view id) {
    auto fail = [](std::string message, MovedCount moved = {}) {
        return std::unexpected(CleanFailure{std::move(message), moved});
    };
    // The rows' own sizes are not needed here: only the children are measured.
    const auto targets = catalogue_targets();
    const auto row = std::find_if(targets.begin(), targets.end(),
                                  [&](const CleanupTarget& target) { return target.id == id; });
    if (row == targets.end()) {
        return fail("unknown cleanup target " + std::string(id));
    }
    if (!row->cleanable) {
        return fail(row->title + " is not a cleanup target");
    }
    const auto judged = judge(row->path, row->real_path);
    if (judged.is_protected) {
        return fail(row->path + " is protected");
    }
    if (auto info = platform::entry_info(row->real_path);
        info && info->kind == platform::EntryKind::link) {
        return fail(row->path + " is a link, Varnowlet will not clean through it");
    }
    // Children are taken from where the file system has the folder, so every path handed to
    // the shell is a full one.
    const fs::path folder = judged.resolved ? judged.resolved->entry : row->real_path;
    const auto listing = platform::list_folder(folder);
    if (!listing) {
        return fail(row->path + ": " + os_error(listing.error()).text);
    }

    struct Child {
        fs::path path;
        MovedCount size;
    };
    std::vector<Child> children;
    std::vector<fs::path> paths;
    MovedCount planned;
    for (const auto& entry : *listing) {
        const fs::path listed = folder / entry.name;
        auto child_judged = judge(display_text(listed), listed);
        if (child_judged.is_protected || !child_judged.resolved) {
            continue;
        }
        fs::path child = std::move(child_judged.resolved->entry);
        // A link moves as the link itself and is never sized through.
        const DirSize size = entry.is_link ? DirSize{} : dir_size(child);
        const MovedCount counted{size.bytes, std::max<std::uint64_t>(size.files, 1)};
        planned.bytes = saturating_add(planned.bytes, counted.bytes);
        planned.files += counted.files;
        paths.push_back(child);
        children.push_back({std::move(child), counted});
    }
    if (paths.empty()) {
        return MovedCount{};
    }
    const auto moved_result = platform::recycle_paths(paths);
    // Whatever the shell answered, count what is really gone.
    MovedCount moved;
    for (const auto& child : children) {
        if (!platform::entry_info(child.path)) {
            moved.bytes = saturating_add(moved.bytes, child.size.bytes);
            moved.files += child.size.files;
        }
    }
    if (!moved_result) {
        return fail(moved_result.error(), moved);
    }
    return moved;
}

} // namespace varnowlet
