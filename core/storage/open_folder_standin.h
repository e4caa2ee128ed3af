// The stand-in's open folder, shared by its listing (disk_standin.cpp) and its held folder
// (held_folder_standin.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace varnowlet::platform {

struct FolderState {
    int fd = -1;
    dev_t device = 0; // a subfolder on another device is a mount point, not followed
};

namespace detail {

// Opens a path of any length without changing access times where the system allows it.
int open_quietly(const std::string& path, int flags);
// lstat for a path of any length.
bool lstat_long(const std::filesystem::path& path, struct stat& info);

} // namespace detail
} // namespace varnowlet::platform
