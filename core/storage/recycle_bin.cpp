// Recycle Bin moves and showing in Explorer, gated by the protected-path rule.
#include "storage/recycle_bin.h"

#include "storage/disk.h"
#include "storage/protected_paths.h"
#include "storage/recycle.h"
#include "storage/walk.h"

namespace varnowlet {

namespace fs = std::filesystem;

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
} // namespace varnowlet
