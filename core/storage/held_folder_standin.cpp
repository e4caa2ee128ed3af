// The stand-in's held folder: opening a folder without following a link, the folders below an
// open one, and the checks before a cleanup's moves that the held folder is still where it was
// judged and each child still its own.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "platform/posix_fd.h"
#include "storage/disk.h"
#include "storage/open_folder_standin.h"

namespace varnowlet::platform {

namespace fs = std::filesystem;

namespace {

using detail::lstat_long;
using detail::open_quietly;

// Opens folders as descriptors paired with a device number, where a folder opened below another
// carries its base's device. open_folder and hold_folder open a path directly and read its device
// with fstat; hold_folder also refuses a final link and reports whether the failure was one.
// open_folder_below first asks openat2 to stay beneath the base, refuse links and stay on one
// volume, then falls back to a walk one name at a time. is_held_at and is_child_of_held compare
// the device and inode behind an open descriptor with what a path names now.
constexpr int listing_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Without changing access times where the system allows it (see open_quietly).
int open_at_quietly(int base, const char* name, int flags) {
    const int fd = ::openat(base, name, flags | O_NOATIME);
    // O_NOATIME is refused with EPERM for files the caller does not own, so only that error
    // retries without it; any other failure is returned as it is.
    return fd >= 0 || errno != EPERM ? fd : ::openat(base, name, flags);
}

// A relative path in one call that refuses every link and every other volume on the way.
int open_beneath(int base, const std::string& relative) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(listing_flags | O_NOATIME);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
    int fd = static_cast<int>(::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how));
    // The same EPERM retry without O_NOATIME as in open_at_quietly.
    if (fd < 0 && errno == EPERM) {
        how.flags = static_cast<std::uint64_t>(listing_flags);
        fd = static_cast<int>(::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how));
    }
    return fd;
}

// The same a folder at a time, where the system lacks that call or the path is too long for it.
int open_folders_beneath(const FolderState& base, const std::string& relative) {
    int at = base.fd;
    std::size_t start = 0;
    for (;;) {
        // find gives npos after the last slash, and min clamps it to the size. For "a/b" the names
        // are "a" (end 1) and then "b" (start 2, end 3), which returns.
        const auto end = std::min(relative.find('/', start), relative.size());
        const std::string name = relative.substr(start, end - start);
        int fd = -1;
        struct stat info {};
        // A leading, doubled or trailing slash gives an empty name, and "." or ".." would leave
        // the base, so each of these fails with EINVAL.
        if (name.empty() || name == "." || name == "..") {
            errno = EINVAL;
        } else if ((fd = open_at_quietly(at, name.c_str(), listing_flags)) >= 0 &&
                   (::fstat(fd, &info) != 0 || info.st_dev != base.device)) {
            ::close(fd);
            fd = -1;
            errno = EXDEV;
        }
        // Only the intermediate descriptors are closed, never base.fd. errno is saved so the
        // caller sees the step's error and not one from close.
        if (at != base.fd) {
            const int error = errno;
            ::close(at);
            errno = error;
        }
        if (fd < 0 || end == relative.size()) {
            return fd;
        }
        at = fd;
        start = end + 1;
    }
}

} // namespace

void CloseFolder::operator()(FolderState* folder) const noexcept {
    if (folder->fd >= 0) {
        ::close(folder->fd);
    }
    delete folder;
}

std::expected<OpenFolder, std::uint32_t> open_folder(const NativePath& path) {
    const int fd = open_quietly(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return std::unexpected(static_cast<std::uint32_t>(errno));
    }
    // From here the folder owns fd, so the early return after a failed fstat closes it through
    // CloseFolder.
    OpenFolder folder(new FolderState{fd, 0});
    struct stat own {};
    if (::fstat(fd, &own) != 0) {
        return std::unexpected(static_cast<std::uint32_t>(errno));
    }
    folder->device = own.st_dev;
    return folder;
}

std::expected<OpenFolder, std::uint32_t> open_child_folder(const FolderState& parent,
                                                           const NativePath& name) {
    const int fd = open_at_quietly(parent.fd, name.c_str(), listing_flags);
    if (fd < 0) {
        return std::unexpected(static_cast<std::uint32_t>(errno));
    }
    return OpenFolder(new FolderState{fd, parent.device});
}

std::expected<OpenFolder, std::uint32_t> open_folder_below(const FolderState& base,
                                                           const NativePath& relative) {
    int fd = open_beneath(base.fd, relative);
    // Only these errors fall back to the walk. Others, such as ELOOP from a link or EXDEV from
    // another volume, are final.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == ENAMETOOLONG)) {
        fd = open_folders_beneath(base, relative);
    }
    if (fd < 0) {
        return std::unexpected(static_cast<std::uint32_t>(errno));
    }
    return OpenFolder(new FolderState{fd, base.device});
}

std::expected<OpenFolder, HoldFailure> hold_folder(const fs::path& folder) {
    const int fd = open_quietly(folder.native(), listing_flags);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        // With O_NOFOLLOW and O_DIRECTORY a final link fails with ELOOP or ENOTDIR. The lstat
        // check marks it as a link only when it really is one.
        const bool link = (error == ENOTDIR || error == ELOOP) && lstat_long(folder, info) &&
                          S_ISLNK(info.st_mode);
        return std::unexpected(HoldFailure{link, static_cast<std::uint32_t>(error)});
    }
    OpenFolder held(new FolderState{fd, 0});
    struct stat own {};
    if (::fstat(fd, &own) != 0) {
        return std::unexpected(HoldFailure{false, static_cast<std::uint32_t>(errno)});
    }
    held->device = own.st_dev;
    return held;
}

namespace {

bool same_entry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the system has an open entry now: its path, renames included.
std::optional<std::string> final_path(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    // readlink adds no terminator, and a result that fills the buffer may be cut short, so it
    // counts as unknown.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return std::nullopt;
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

} // namespace

bool is_held_at(const FolderState& folder, const fs::path& path) {
    std::string text = path.native();
    // Trailing slashes are dropped, but a lone "/" is kept, so the text can equal the form that
    // readlink gives.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    struct stat held {};
    struct stat there {};
    // lstat follows links in the parent folders, so matching the inode alone would accept the
    // folder when it is reached through a linked parent. The final path must also equal the text.
    return ::fstat(folder.fd, &held) == 0 && lstat_long(fs::path(text), there) &&
           same_entry(held, there) && final_path(folder.fd) == text;
}

bool is_child_of_held(const FolderState& folder, const NativePath& name, const fs::path& path) {
    const posix::FileDescriptor child(
        ::openat(folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat held_child {};
    struct stat there {};
    return child.get() >= 0 && ::fstat(child.get(), &held_child) == 0 && lstat_long(path, there) &&
           same_entry(held_child, there);
}

} // namespace varnowlet::platform
