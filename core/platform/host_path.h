// Windows path texts as paths of the running system. Launcher data and the registry name
// folders in Windows form; on the stand-in, drive letters map to the simulated drives.
#pragma once

#include <filesystem>
#include <string_view>

namespace varnowlet::platform {

// "C:\Games\X" or "D:/x" as a path of this system: unchanged on Windows; on the stand-in the
// drive letter goes to its mount point and '\' separates folders.
std::filesystem::path host_path(std::string_view path_text);

// The path a walk starts from: a bare drive designator becomes that drive's root (on the
// stand-in, its mount point).
std::filesystem::path walk_root(const std::filesystem::path& root);

} // namespace varnowlet::platform
