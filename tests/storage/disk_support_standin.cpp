/*
 * POSIX versions of the test helpers. Times are set with utimensat, and links and renames use the
 * plain system calls. Deep trees are built and cut one folder at a time through descriptors opened
 * relative to their parent, so no call is ever handed a path longer than the root's. Helpers that
 * only matter under Windows or Wine give the fixed POSIX answers: deep paths and POSIX paths are
 * supported, no short names exist, and a forced rename is an ordinary one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "storage/disk_support.h"

namespace varnowlet::testing {

bool set_file_times(const std::filesystem::path& path, std::int64_t access, std::int64_t write) {
    const timespec times[2] = {{static_cast<time_t>(access), 0}, {static_cast<time_t>(write), 0}};
    // AT_SYMLINK_NOFOLLOW sets a link's own times rather than its target's; the nanosecond parts
    // are zero.
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool deep_paths_supported() { return true; }

int make_deep_tree(const std::filesystem::path& root, int depth, int every_nth) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int reached = 0;
    while (folder >= 0 && reached < depth) {
        if (::mkdirat(folder, "d", 0755) != 0) {
            break;
        }
        // Each level is opened by the name "d" relative to the last, so the path the system sees
        // stays one name long however deep the tree grows.
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        if (folder < 0) {
            break;
        }
        ++reached;
        // every_nth is a divisor and must be at least 1; with depth 10000 and every_nth 1000,
        // files land at depths 1000, 2000 and so on up to 10000.
        if (reached % every_nth == 0) {
            const int file = ::openat(folder, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (file >= 0) {
                (void)!::write(file, "x", 1);
                ::close(file);
            }
        }
    }
    if (folder >= 0) {
        ::close(folder);
    }
    return reached;
}

void split_deep_tree(const std::filesystem::path& root, int levels) {
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int folder = ::dup(top);
    int level = 0;
    int chains = 0;
    for (;;) {
        // levels must be at least 1. With 80 the walk goes down 79 folders, then moves the
        // depth-80 "d" to root as r0, carries on from r0 and cuts again 80 levels further; it ends
        // when a rename or an open finds no "d".
        if (++level % levels == 0) {
            const std::string chain = "r" + std::to_string(chains++);
            if (::renameat(folder, "d", top, chain.c_str()) != 0) {
                break;
            }
            ::close(folder);
            folder = ::openat(top, chain.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            level = 0;
            continue;
        }
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        if (folder < 0) {
            break;
        }
    }
    if (folder >= 0) {
        ::close(folder);
    }
    ::close(top);
}

// The folder flag only matters on Windows; symlink makes either kind.
bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link, bool) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool rename_entry(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool force_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return rename_entry(from, to);
}

std::optional<std::filesystem::path> short_path(const std::filesystem::path&) {
    return std::nullopt;
}

bool posix_paths() { return true; }

LinksMade::~LinksMade() = default;

} // namespace varnowlet::testing
