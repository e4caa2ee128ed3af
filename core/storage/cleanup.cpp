// The cleanup catalogue: known cache folders, sized, and emptied into the Recycle Bin.
#include "storage/cleanup.h"

#include <algorithm>

#include "common/util.h"
#include "platform/api.h"
#include "storage/disk.h"
#include "storage/protected_paths.h"
#include "storage/recycle.h"
#include "storage/walk.h"

namespace varnowlet {

namespace fs = std::filesystem;

namespace {

// Parts are appended to the folder named by the group's environment variable. Rows with cleanable
// false are still listed, but clean_target refuses them. Rows with only_when_present are dropped
// when their folder does not exist.
struct CatalogueRow {
    std::string id;
    std::string title;
    const char* description;
    std::vector<const char*> parts;
    bool cleanable = true;
    bool only_when_present = false;
};

// Only ASCII letters change, so "Firefox" becomes "firefox".
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

constexpr const char* web_cache_text =
    "Web cache. Pages reload a little slower once, nothing is lost.";

// Each group pairs an environment variable with its rows, in listing order. The TEMP row has no
// parts, so the folder the variable names is itself the target.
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
    // "Chrome" yields the id "chrome-cache" and the title "Chrome cache"; these rows are only
    // listed when their folder exists.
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
        // A variable that is not set drops its whole group.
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
                // The error_code overload makes a failed check count as absent instead of
                // throwing.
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
            // path is for display; real_path is what the file operations use.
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
        // Sizes are measured only here; catalogue_targets lists rows without touching their
        // contents.
        const auto size = dir_size(target.real_path);
        target.bytes = size.bytes;
        target.files = size.files;
    }
    return targets;
}

std::expected<MovedCount, CleanFailure> clean_target(std::string_view id,
                                                     const BeforeMoves& before_moves) {
    // A failure carries whatever was already moved, zero unless given.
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
    // A protected row is refused before anything is opened.
    const auto judged = judge(row->path, row->real_path);
    if (judged.is_protected) {
        return fail(row->path + " is protected");
    }
    const std::string through_link = row->path + " is a link, Varnowlet will not clean through it";
    // A row whose folder is itself a link is refused here; when entry_info fails, hold_folder
    // decides what to report.
    if (auto info = platform::entry_info(row->real_path);
        info && info->kind == platform::EntryKind::link) {
        return fail(through_link);
    }
    const std::string swapped =
        row->path + " was replaced while it was being cleaned, Varnowlet moved nothing";
    // Children are taken from where the file system has the folder, so every path handed to
    // the shell is a full one. The folder judged is held open until its children have moved, so
    // that a link swapped in for it meanwhile cannot lead the moves elsewhere.
    const fs::path folder = judged.resolved ? judged.resolved->entry : row->real_path;
    const auto held = platform::hold_folder(folder);
    if (!held) {
        return fail(held.error().link ? through_link
                                      : row->path + ": " + os_error(held.error().error).text);
    }
    // Checks that the handle really points at the folder path before listing through it.
    if (!platform::is_held_at(**held, folder)) {
        return fail(swapped);
    }
    platform::FolderListing listing;
    if (const auto listed =
            platform::list_open_folder(**held, listing, [&] { return folder.native(); });
        !listed) {
        return fail(row->path + ": " + os_error(listed.error()).text);
    }

    struct Child {
        platform::NativePath name;
        fs::path path;
        MovedCount size;
    };
    std::vector<Child> children;
    for (const auto& entry : listing.entries) {
        const platform::NativePath name(listing.name(entry));
        const fs::path listed = folder / name;
        auto child_judged = judge(display_text(listed), listed);
        // Protected children, and children that judge could not resolve, stay in place.
        if (child_judged.is_protected || !child_judged.resolved) {
            continue;
        }
        fs::path child = std::move(child_judged.resolved->entry);
        // A link moves as the link itself and is never sized through.
        const DirSize size = entry.is_link ? DirSize{} : dir_size(child);
        // The file count is at least 1, so a link or an empty subfolder still counts as one file
        // moved, with its bytes at 0.
        children.push_back({name, std::move(child),
                            MovedCount{size.bytes, std::max<std::uint64_t>(size.files, 1)}});
    }
    // before_moves runs after judging and before the re-checks, so a change made in the hook is
    // caught by the filter below.
    if (before_moves) {
        before_moves();
    }
    // Only what is still the held folder's own child moves; the rest changed since it was judged.
    std::erase_if(children, [&](const Child& child) {
        return !platform::is_child_of_held(**held, child.name, child.path);
    });
    // The held folder must still be at its path, or nothing moves.
    if (!platform::is_held_at(**held, folder)) {
        return fail(swapped);
    }
    // With nothing left to move, the shell is not called.
    if (children.empty()) {
        return MovedCount{};
    }
    std::vector<fs::path> paths;
    for (const auto& child : children) {
        paths.push_back(child.path);
    }
    const auto moved_result = platform::recycle_paths(paths);
    // Whatever the shell answered, count what is really gone.
    MovedCount moved;
    for (const auto& child : children) {
        // A child counts as moved when entry_info no longer finds it. If the shell stops after two
        // of five children, only those two are counted, and the failure carries that partial
        // count.
        if (!platform::entry_info(child.path)) {
            // saturating_add keeps the byte total from wrapping.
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
