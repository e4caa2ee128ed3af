// The platform's Recycle Bin move and "show in Explorer". Both take real paths, so a name that
// is not valid Unicode is moved or shown as it is.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace varnowlet::platform {

// Moves every path to the Recycle Bin as itself (a link stays a link) in one operation. Only
// full canonical paths are taken; a list holding anything else is refused before anything
// moves. An empty list succeeds at once. A cancelled or aborted operation is an error even when
// some paths moved: callers look at what is still there.
std::expected<void, std::string> recycle_paths(const std::vector<std::filesystem::path>& paths);

// Starts Explorer on a folder, or on the parent of the item with the item selected.
std::expected<void, std::string> open_explorer(const std::filesystem::path& path, bool select);

// Opens a folder the way a double click would (the shell's "open" verb on the folder itself), so
// no command line is built from the path.
std::expected<void, std::string> open_folder(const std::filesystem::path& folder);

} // namespace varnowlet::platform
