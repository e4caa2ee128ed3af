// The pieces every storage walk shares: the walk rules, the complete size of a folder, file
// categories and the scan's progress record.
#include "storage/walk.h"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "common/util.h"

namespace varnowlet {

namespace fs = std::filesystem;

// Copies the text while holding the lock, so a reader never sees a string that set_current_folder
// is halfway through assigning.
std::string ScanProgress::current_folder() const {
    std::lock_guard lock(mutex_);
    return damaged_ ? std::string() : current_folder_;
}

void ScanProgress::set_current_folder(std::string_view folder) {
    std::lock_guard lock(mutex_);
    if (damaged_) {
        return;
    }
    // assign may throw while it grows the buffer, which leaves current_folder_ in an unknown
    // state. From then on the flag makes every later write return at once and every read return an
    // empty string.
    try {
        current_folder_.assign(folder);
    } catch (...) {
        // A half-written text must not be shown; readers get an empty one from now on.
        damaged_ = true;
    }
}

namespace {
// display_text only calls the overload that matches the platform's native path character type, so
// the other one carries [[maybe_unused]]. Wide names are handed to the converter as UTF-16 code
// units.
[[maybe_unused]] std::string lossy_text(std::wstring_view units) {
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}
[[maybe_unused]] std::string lossy_text(std::string_view bytes) {
    // Plain ASCII reads the same either way; most names are.
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(bytes);
    }
    // Any byte at or above 0x80 sends the whole name through UTF-16 and back, so the text comes
    // out as the converters rebuild it. For example, "notes.txt" returns as it is, but a name
    // holding one byte above 0x7F takes the round trip.
    return utf16_to_utf8(utf8_to_utf16(bytes));
}
} // namespace

std::string display_text(const fs::path& path) { return lossy_text(path.native()); }
std::string display_text(const platform::NativePath& path) { return lossy_text(path); }

// epoch is the 1970 start counted in file-time ticks. Dividing by 10,000,000 turns 100 ns ticks
// into whole seconds and truncates. For example, epoch + 25,000,000 ticks gives 2, and anything
// below epoch gives 0.
std::uint64_t file_time_to_unix(std::uint64_t file_time) {
    constexpr std::uint64_t epoch = 116444736000000000ull;
    return file_time >= epoch ? (file_time - epoch) / 10000000ull : 0;
}

std::int64_t file_time_to_signed_unix(std::uint64_t file_time) {
    constexpr std::uint64_t epoch = 116444736000000000ull;
    if (file_time >= epoch) {
        return static_cast<std::int64_t>((file_time - epoch) / 10000000ull);
    }
    // Before 1970 the division rounds toward minus infinity, so a partial second counts as a whole
    // earlier one. epoch − 1 gives −1, epoch − 10,000,000 gives −1, and epoch − 10,000,001 gives
    // −2.
    return -1 - static_cast<std::int64_t>((epoch - file_time - 1) / 10000000ull);
}

namespace {

// Positions here are the category numbers stored in extension_table and returned by
// category_index. other_category is the last position, "Everything else".
constexpr std::array<const char*, category_count> category_names = {
    "Video",     "Images",         "Audio", "Archives",       "Programs and data",
    "Documents", "Logs and dumps", "Fonts", "Everything else"};
constexpr std::size_t other_category = 8;

struct ExtensionRow {
    const char* extension;
    std::uint8_t category;
};

// Every extension is lowercase ASCII of one to six characters, which matches the limits
// category_index applies before comparing. The table is searched front to back and the first match
// wins.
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
    // The text after the last dot is the extension, and a name with no dot is compared whole. For
    // example, "Clip.Final.MKV" gives "mkv", category 0, Video. A file named "zip" counts as
    // Archives, and "notes." gives an empty extension, so Everything else.
    const auto dot = name.rfind(Char('.'));
    const auto extension = dot == name.npos ? name : name.substr(dot + 1);
    if (extension.empty() || extension.size() > 6) {
        return other_category;
    }
    char lowered[7] = {};
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const auto c = extension[i];
        // Zero, negative narrow bytes (non-ASCII under a signed char) and wide units above 127 all
        // mean the extension cannot be in the table.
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

} // namespace

// Indexes the array without a check, so callers pass an index below category_count.
const char* category_name(std::size_t category) { return category_names[category]; }

std::size_t category_of_name(platform::NativeView name) { return category_index(name); }

std::size_t category_of(const fs::path& name) {
    const auto& native = name.native();
    return category_index(std::basic_string_view<fs::path::value_type>(native));
}

namespace {

constexpr std::string_view skip_list[] = {
    "recovery",     "found.000",    "config.msi",   "windows.old",
    "$recycle.bin", "$windows.~bt", "$windows.~ws", "system volume information"};

// A name matches only when its length equals an entry's and each character equals the entry's
// after A–Z is folded to lowercase. For example, "$Recycle.Bin" matches, but "$Recycle.Bin2"
// matches nothing.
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

} // namespace

// A separator goes in only between a non-empty path and the name, and only when the path does not
// already end in the preferred separator or '/'. For example, "C:\" plus "Users" gives "C:\Users",
// and an empty path plus "x" gives "x".
void append_name(platform::NativePath& path, platform::NativeView name) {
    const bool separated = !path.empty() && (path.back() == fs::path::preferred_separator ||
                                             path.back() == fs::path::value_type('/'));
    if (!path.empty() && !separated) {
        path += fs::path::preferred_separator;
    }
    path += name;
}

platform::NativePath platform::child_path(const NativePath& folder, const fs::path& name) {
    NativePath child;
    child.reserve(folder.size() + 1 + name.native().size());
    child = folder;
    append_name(child, name.native());
    return child;
}

namespace {

// The names of the chain from its start, or from just below it, down to the folder, joined.
platform::NativePath joined_names(const FolderName& folder, bool with_start) {
    // Collects pointers from the folder up to the start, then appends them in reverse so the
    // start's name comes first. For example, start "D:\Games" → "Steam" → "common" gives
    // "D:\Games\Steam\common" with the start, or "Steam\common" without it.
    std::vector<const FolderName*> chain;
    for (const FolderName* at = &folder; at && (with_start || at->parent); at = at->parent) {
        chain.push_back(at);
    }
    platform::NativePath path;
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        append_name(path, (*at)->name);
    }
    return path;
}

} // namespace

platform::NativePath path_of(const FolderName& folder) { return joined_names(folder, true); }

platform::NativePath path_below(const FolderName& folder) { return joined_names(folder, false); }

// Links are never followed. Skipped names are ignored whether they are folders or files.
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

Walk classify(const platform::FolderListing& listing, const platform::ListedEntry& entry) {
    if (entry.gone || entry.is_link || is_skipped_name(listing.name(entry))) {
        return Walk::ignore;
    }
    return entry.is_folder ? Walk::folder : Walk::file;
}

namespace {

// A listed folder that has subfolders: its name for their paths, and itself open for them.
struct ListedFolder {
    FolderName name;
    platform::OpenFolder folder;
    // Counts subfolders pushed but not yet opened. When it reaches zero the held folder is closed.
    std::size_t unopened = 0;
};

struct WaitingFolder {
    ListedFolder* parent = nullptr;
    platform::NativePath name; // the start's whole path, a subfolder's own name
};

platform::NativePath path_of(const WaitingFolder& waiting) {
    if (!waiting.parent) {
        return waiting.name;
    }
    auto path = path_of(waiting.parent->name);
    append_name(path, waiting.name);
    return path;
}

// A subfolder's path below the walk's start.
platform::NativePath path_below(const WaitingFolder& waiting) {
    auto path = path_below(waiting.parent->name);
    append_name(path, waiting.name);
    return path;
}

// Folders held open at once for their subfolders, well below the usual descriptor limit.
constexpr std::size_t kept_open_limit = 256;

// Sizes a folder completely, last in first out, every subfolder opened from its parent while
// that is open, so a deep chain costs the same per level as a shallow one. Beyond the limit a
// subfolder is opened from the start, which stays open for that, by its path below it.
DirSize size_folder(const platform::NativePath& start) {
    const auto base = platform::open_folder(start);
    if (!base) {
        return {0, 0, 1};
    }
    DirSize size;
    // A deque never moves its elements on emplace_back, so the ListedFolder pointers in waiting
    // entries and the FolderName parent pointers stay valid as it grows.
    std::deque<ListedFolder> listed;
    std::vector<WaitingFolder> stack{{nullptr, start}};
    std::size_t kept_open = 0;
    platform::FolderListing listing;
    auto open = [&](const WaitingFolder& waiting) {
        if (!waiting.parent) {
            return platform::open_folder(waiting.name);
        }
        ListedFolder& parent = *waiting.parent;
        // Opening from the held parent costs one step per level. A parent that was not kept
        // because of the limit has its child opened relative to base, by a path built from the
        // chain.
        auto opened = parent.folder ? platform::open_child_folder(*parent.folder, waiting.name)
                                    : platform::open_folder_below(**base, path_below(waiting));
        // Once the parent's last subfolder is taken, its handle closes and frees a slot. A parent
        // that was never held open was never counted, so the count is left alone.
        if (--parent.unopened == 0 && parent.folder) {
            parent.folder.reset();
            --kept_open;
        }
        return opened;
    };
    while (!stack.empty()) {
        WaitingFolder waiting = std::move(stack.back());
        stack.pop_back();
        auto folder = open(waiting);
        // A folder that cannot be opened or listed counts as one unreadable folder, and nothing
        // inside it is sized.
        if (!folder ||
            !platform::list_open_folder(**folder, listing, [&] { return path_of(waiting); })) {
            ++size.unreadable;
            continue;
        }
        ListedFolder* self = nullptr;
        for (const auto& entry : listing.entries) {
            switch (classify(listing, entry)) {
            case Walk::folder:
                // The record is made only on the first subfolder, so a folder holding only files
                // adds nothing to listed. Its name is moved in, and waiting.name is not read after
                // this.
                if (!self) {
                    const FolderName* above = waiting.parent ? &waiting.parent->name : nullptr;
                    self = &listed.emplace_back(
                        ListedFolder{FolderName{above, std::move(waiting.name)}, {}, 0});
                }
                stack.push_back({self, platform::NativePath(listing.name(entry))});
                ++self->unopened;
                break;
            case Walk::file:
                size.bytes = saturating_add(size.bytes, entry.size);
                ++size.files;
                break;
            case Walk::ignore:
                break;
            }
        }
        // A folder with subfolders stays open while fewer than kept_open_limit are held. Otherwise
        // its handle closes when this pass ends, and its children are opened through base.
        if (self && kept_open < kept_open_limit) {
            self->folder = std::move(*folder);
            ++kept_open;
        }
    }
    return size;
}

} // namespace

const char* file_category(std::string_view name) { return category_names[category_index(name)]; }

// A failed lookup counts as one unreadable entry. A link sizes as zero, a file gives its own size
// and one file, and only a folder is walked.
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
    return size_folder(path.native());
}
} // namespace varnowlet
