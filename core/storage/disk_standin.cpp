// The stand-in's storage layer: real folders and volumes, with drive letters mapped to mount
// points (C: is "/") and sizes from statvfs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "common/util.h"
#include "platform/standin_disk.h"
#include "storage/disk.h"
#include "storage/open_folder_standin.h"

namespace varnowlet {

namespace fs = std::filesystem;

namespace {

// Process-wide state behind the test hooks. Every field except `injected` is read and written
// under `mutex`, while `injected` is atomic so a listing can check it without locking. Only
// listing failures, lookup failures, placeholders and the hook raise `injected`; drives, recycle
// cancels and explorer requests are read by their own calls.
struct DiskState {
    std::mutex mutex;
    // Set while a test has injected anything: the walks' fast path skips all of it otherwise.
    std::atomic<bool> injected{false};
    // When set, this list replaces the drives derived from the mount table, until reset_disk
    // clears it.
    std::optional<std::vector<standin::SimDrive>> drives;
    // Keyed by the lexically normal path, so "/a/./b" and "/a/b" meet, but links are not resolved.
    // The value is the error number the listing returns.
    std::map<fs::path, int> failures;
    std::map<fs::path, int> lookup_failures;
    std::set<fs::path> placeholders;
    std::function<void(const fs::path&)> hook;
    // Consumed by take_recycle_cancel, so one setting cancels at most one recycle.
    std::optional<std::size_t> cancel_after;
    std::vector<standin::ExplorerRequest> explorer;
    bool open_file_manager = true;
};

// A function-local static is built on first use, and that first construction is thread-safe.
DiskState& state() {
    static DiskState disk;
    return disk;
}

// One line of the mount table: the mounted source, its mount point and the file system type. The
// remaining fields are ignored.
struct Mount {
    std::string source;
    fs::path point;
    std::string type;
};

// /proc/self/mounts writes spaces and a few other bytes as octal escapes.
std::string unescape_mount(std::string_view text) {
    // A backslash followed by three octal digits becomes the one byte they spell: "\040" is 0*64 +
    // 4*8 + 0 = 32, a space. A backslash followed by anything else is copied as it is.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                                  [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                         (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::vector<Mount> mount_table() {
    std::vector<Mount> mounts;
    // An unreadable table yields no lines and so an empty list. Lines with fewer than three fields
    // are skipped.
    std::ifstream in("/proc/self/mounts");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, point, type;
        if (fields >> source >> point >> type) {
            mounts.push_back({unescape_mount(source), fs::path(unescape_mount(point)), type});
        }
    }
    return mounts;
}

// A point matches only the folder itself or something below it after a separator, so "/devices" is
// not taken for "/dev".
bool is_system_mount(const fs::path& point) {
    for (const char* system : {"/proc", "/sys", "/dev", "/run"}) {
        const std::string& text = point.native();
        if (text == system || text.starts_with(std::string(system) + "/")) {
            return true;
        }
    }
    return false;
}

// One drive per block device, at the first folder it is mounted on.
std::vector<standin::SimDrive> mounted_drives() {
    // C: is always "/" and not removable. The sources mounted on "/" are collected first, so
    // another mount of the root device elsewhere gets no letter of its own. Every other "/dev/"
    // source then takes the next letter, D onward, at the first directory it is mounted on in
    // table order. Letters stop after Z, so at most 23 more drives are added.
    std::vector<standin::SimDrive> drives{{'C', fs::path("/"), false}};
    std::vector<std::string> devices;
    char letter = 'D';
    const auto mounts = mount_table();
    for (const auto& mount : mounts) {
        if (mount.point == "/") {
            devices.push_back(mount.source);
        }
    }
    for (const auto& mount : mounts) {
        if (letter > 'Z') {
            break;
        }
        struct stat info {};
        if (!mount.source.starts_with("/dev/") || mount.point == "/" ||
            is_system_mount(mount.point) ||
            std::find(devices.begin(), devices.end(), mount.source) != devices.end() ||
            ::stat(mount.point.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        devices.push_back(mount.source);
        drives.push_back({letter++, mount.point, false});
    }
    return drives;
}

// Accepts a letter and a colon, then either the end or a separator: "C:", "d:\x" and "E:/x" match,
// while "C:x" does not.
bool is_drive_text(const std::string& text) {
    return text.size() >= 2 && text[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(text[0])) &&
           (text.size() == 2 || text[2] == '\\' || text[2] == '/');
}

// Paths longer than the system's limit are opened a piece at a time.
constexpr std::size_t long_path = 3000;

// The folder that a walk opened last by a long path stays open, so that its children open by
// their short names: a walk down a deep chain then costs one lookup per folder instead of one
// per level. Only direct children use it, which a walk opens right after their parent.
class Anchor {
  public:
    Anchor() = default;
    // Copying is deleted because the anchor owns its descriptor and closes it when replaced or
    // destroyed.
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;
    ~Anchor() { set({}, -1); }
    // Gives the descriptor only for a direct child of the anchored folder. With "/a/b" anchored,
    // "/a/b/c" gets it, while "/a/b/c/d" and "/a/bc" get -1, as does any path when nothing is
    // anchored.
    int base_for(const std::string& path) const {
        const bool child = fd_ >= 0 && path.size() > folder_.size() + 1 &&
                           path.starts_with(folder_) && path[folder_.size()] == '/' &&
                           path.find('/', folder_.size() + 1) == std::string::npos;
        return child ? fd_ : -1;
    }
    std::size_t length() const { return folder_.size(); }
    // Closes the descriptor held so far before taking the new one. A descriptor of -1 leaves
    // nothing anchored.
    void set(std::string folder, int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        folder_ = std::move(folder);
        fd_ = fd;
    }

  private:
    std::string folder_;
    int fd_ = -1;
};

// One anchor per thread, so walks on separate threads never redirect each other's relative opens.
thread_local Anchor anchor;

// Short paths open directly, and a long direct child of the anchor opens by its name relative to
// it. Any other long path is opened in pieces: each cut is the last '/' within long_path
// characters of the current start, and each piece opens as a path-only folder relative to the one
// before, which is then closed. A 7000-character path is cut at least twice before its last piece,
// now shorter than long_path, opens with the caller's flags.
int open_long(const std::string& path, int flags) {
    if (path.size() < long_path) {
        return ::open(path.c_str(), flags | O_CLOEXEC);
    }
    if (const int parent = anchor.base_for(path); parent >= 0) {
        const int fd = ::openat(parent, path.c_str() + anchor.length() + 1, flags | O_CLOEXEC);
        // Opening a folder moves the anchor to it through a separate path-only descriptor, so the
        // caller stays free to close the one returned.
        if (fd >= 0 && (flags & O_DIRECTORY)) {
            anchor.set(path, ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        return fd;
    }
    int base = AT_FDCWD;
    std::size_t pos = 0;
    while (path.size() - pos >= long_path) {
        const auto cut = path.rfind('/', pos + long_path);
        // A window of long_path characters with no separator after the start cannot be split, so
        // the open fails with ENAMETOOLONG.
        if (cut == std::string::npos || cut < pos) {
            if (base != AT_FDCWD) {
                ::close(base);
            }
            errno = ENAMETOOLONG;
            return -1;
        }
        // When the only separator in the window is at the start, that piece is the root "/"
        // itself.
        const std::string piece = cut == pos ? std::string("/") : path.substr(pos, cut - pos);
        const int next = ::openat(base, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // errno is saved before the close and restored, so the caller sees the failed open's error
        // rather than anything the close did.
        const int saved = errno;
        if (base != AT_FDCWD) {
            ::close(base);
        }
        if (next < 0) {
            errno = saved;
            return -1;
        }
        base = next;
        pos = cut + 1;
    }
    const int fd = ::openat(base, path.c_str() + pos, flags | O_CLOEXEC);
    const int saved = errno;
    if (base != AT_FDCWD) {
        ::close(base);
    }
    // The anchor moves only after a successful folder open. errno is restored afterwards because
    // that step may itself change it.
    if (fd >= 0 && (flags & O_DIRECTORY)) {
        anchor.set(path, ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    errno = saved;
    return fd;
}

} // namespace

namespace platform::detail {

// Reading must not change access times (the untouched-file finder relies on them); the
// system allows that only to the owner, so others read the ordinary way.
int open_quietly(const std::string& path, int flags) {
    // O_NOATIME is refused with EPERM to anyone but the file's owner. Only that refusal is retried
    // without the flag; every other failure is returned as is.
    const int fd = open_long(path, flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) {
        return fd;
    }
    return open_long(path, flags);
}

// A long path is looked up as its name relative to the parent, which is opened in pieces. That is
// a folder open, so it also moves this thread's anchor to the parent.
bool lstat_long(const fs::path& path, struct stat& info) {
    const std::string& text = path.native();
    if (text.size() < long_path) {
        return ::lstat(text.c_str(), &info) == 0;
    }
    const int parent = open_long(path.parent_path().native(), O_PATH | O_DIRECTORY);
    if (parent < 0) {
        return false;
    }
    const bool ok = ::fstatat(parent, path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(parent);
    return ok;
}

} // namespace platform::detail

namespace {

using platform::detail::lstat_long;
using platform::detail::open_quietly;

// The empty check skips normalising the path when nothing was injected. A path matches its entry
// only lexically; links are not resolved.
std::optional<int> injected_failure(const fs::path& folder) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    if (disk.failures.empty()) {
        return std::nullopt;
    }
    const auto found = disk.failures.find(folder.lexically_normal());
    if (found == disk.failures.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<int> injected_lookup_failure(const fs::path& path) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    const auto found = disk.lookup_failures.find(path.lexically_normal());
    if (found == disk.lookup_failures.end()) {
        return std::nullopt;
    }
    return found->second;
}

// What the tests injected, read once per listing rather than once per entry.
struct Injected {
    // The hook is copied out so that it is called after the lock is released. A hook that calls
    // back into these functions would otherwise block on the non-recursive mutex.
    bool failures = false;
    bool placeholders = false;
    std::function<void(const fs::path&)> hook;
};

Injected injected_now() {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    return {!disk.failures.empty(), !disk.placeholders.empty(), disk.hook};
}

bool is_placeholder(const fs::path& file) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    return !disk.placeholders.empty() && disk.placeholders.contains(file.lexically_normal());
}

// The longest mount point containing the path gives its type: for "/home/x", with "/" and "/home"
// mounted, "/home" wins. On equal lengths the later table line wins, which is the mount stacked on
// top. Since "/" contains every path, nothing comes back only when no mount was read.
std::optional<std::string> file_system_of(const fs::path& path) {
    std::optional<std::string> type;
    std::size_t best = 0;
    for (const auto& mount : mount_table()) {
        const auto point = mount.point.native();
        const auto text = path.native();
        const bool inside =
            text == point || point == "/" ||
            (text.starts_with(point) && text.size() > point.size() && text[point.size()] == '/');
        if (inside && point.size() >= best) {
            best = point.size();
            type = mount.type;
        }
    }
    return type;
}

// Compares spellings only, after lexical normalisation and with trailing separators dropped, since
// normalisation keeps them: "/mnt/usb/" matches a drive or mount point "/mnt/usb". Links are not
// resolved.
bool is_volume_root(const fs::path& path) {
    const auto normal = fs::path(path.lexically_normal().native());
    auto same = [&](const fs::path& other) {
        auto a = normal.native();
        auto b = other.lexically_normal().native();
        while (a.size() > 1 && a.back() == '/') {
            a.pop_back();
        }
        while (b.size() > 1 && b.back() == '/') {
            b.pop_back();
        }
        return a == b;
    };
    for (const auto& drive : standin::drives()) {
        if (same(drive.mount)) {
            return true;
        }
    }
    for (const auto& mount : mount_table()) {
        if (same(mount.point)) {
            return true;
        }
    }
    return false;
}

} // namespace

namespace standin {

void set_drives(std::vector<SimDrive> drives) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    disk.drives = std::move(drives);
}

// The lock is released before the mount table is read, and callers get a copy either way.
std::vector<SimDrive> drives() {
    {
        auto& disk = state();
        std::lock_guard lock(disk.mutex);
        if (disk.drives) {
            return *disk.drives;
        }
    }
    return mounted_drives();
}

// Raising `injected` sends open-folder listings down their slow path, which checks this map.
void fail_listing(const fs::path& folder, int error) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    disk.failures[folder.lexically_normal()] = error;
    disk.injected = true;
}

void fail_lookup(const fs::path& path, int error) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    disk.lookup_failures[path.lexically_normal()] = error;
    disk.injected = true;
}

void mark_placeholder(const fs::path& file) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    disk.placeholders.insert(file.lexically_normal());
    disk.injected = true;
}

void on_folder_listed(std::function<void(const fs::path&)> hook) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    disk.hook = std::move(hook);
    disk.injected = true;
}

// This does not raise `injected`, because only take_recycle_cancel reads it.
void cancel_recycle_after(std::size_t moves) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    disk.cancel_after = moves;
}

std::vector<ExplorerRequest> explorer_requests() {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    return disk.explorer;
}

void set_open_file_manager(bool open) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    disk.open_file_manager = open;
}

// Lowering `injected` lets listings skip the hooks again.
void reset_disk() {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    disk.drives.reset();
    disk.failures.clear();
    disk.lookup_failures.clear();
    disk.placeholders.clear();
    disk.hook = nullptr;
    disk.cancel_after.reset();
    disk.explorer.clear();
    disk.open_file_manager = true;
    disk.injected = false;
}

namespace detail {

std::optional<std::size_t> take_recycle_cancel() {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    auto moves = disk.cancel_after;
    disk.cancel_after.reset();
    return moves;
}

// Every request is kept for the tests to read back. The result tells the caller whether to open
// the file manager as well.
bool record_explorer(const ExplorerRequest& request) {
    auto& disk = state();
    std::lock_guard lock(disk.mutex);
    disk.explorer.push_back(request);
    return disk.open_file_manager;
}

} // namespace detail
} // namespace standin

namespace platform {

// An injected failure is returned before the disk is touched. The folder's own device comes from
// fstat, so that child folders on another device can be told apart. All names are read before any
// is described, then the hook runs, then each name is queried relative to the open folder. Names
// that vanished meanwhile are dropped, and folders carry size 0.
std::expected<std::vector<DirEntry>, std::uint32_t> list_folder_text(const std::string& folder) {
    const Injected injected = injected_now();
    if (injected.failures) {
        if (auto error = injected_failure(fs::path(folder))) {
            return std::unexpected(static_cast<std::uint32_t>(*error));
        }
    }
    const int fd = open_quietly(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return std::unexpected(static_cast<std::uint32_t>(errno));
    }
    struct stat own {};
    if (::fstat(fd, &own) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(static_cast<std::uint32_t>(error));
    }
    // On success fdopendir owns the descriptor and closedir closes it. Only when fdopendir fails
    // is the descriptor closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(static_cast<std::uint32_t>(error));
    }
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name(item->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    if (injected.hook) {
        injected.hook(fs::path(folder));
    }
    std::vector<DirEntry> entries;
    entries.reserve(names.size());
    for (auto& name : names) {
        // Only what the walk needs: the system may skip the rest.
        struct statx info {};
        if (::statx(::dirfd(dir), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                    STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_ATIME, &info) != 0) {
            continue; // gone since it was listed
        }
        DirEntry entry;
        entry.is_link = S_ISLNK(info.stx_mode);
        entry.is_folder = S_ISDIR(info.stx_mode);
        // A child folder on another device is a mount point. Marking it as a link keeps walks from
        // crossing into another volume.
        if (entry.is_folder && ::makedev(info.stx_dev_major, info.stx_dev_minor) != own.st_dev) {
            entry.is_link = true; // another volume mounted here
        }
        entry.size = entry.is_folder ? 0 : info.stx_size;
        entry.modified = info.stx_mtime.tv_sec;
        entry.accessed = info.stx_atime.tv_sec;
        // The placeholder lookup locks the state for each entry, so it runs only when placeholders
        // were injected.
        entry.placeholder =
            injected.placeholders && is_placeholder(fs::path(platform::child_path(folder, name)));
        entry.name = fs::path(std::move(name));
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

namespace {

// The listing's entries straight from the system, in large blocks.
struct RawEntry {
    // Mirrors one getdents64 record: inode, offset, record length, type, then the name,
    // NUL-terminated inside the record. `length` is how far to step to reach the next record.
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Only what the walk needs: files their size and time, folders their device.
// The entry comes marked as the listing typed it, when it did.
bool describe(const FolderState& folder, const char* name, ListedEntry& entry) {
    // A link keeps its type from the listing and costs no query. Folders need only their type, to
    // learn their device; other entries also fetch size and modification time. An entry the
    // listing left untyped is queried as a file and then typed by the result. False means the
    // query failed, which is taken as the entry being gone.
    if (entry.is_link) {
        return true;
    }
    const unsigned mask = entry.is_folder ? STATX_TYPE : STATX_TYPE | STATX_SIZE | STATX_MTIME;
    struct statx info {};
    if (::statx(folder.fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, mask, &info) != 0) {
        return false; // gone since it was listed
    }
    entry.is_link = S_ISLNK(info.stx_mode);
    entry.is_folder = S_ISDIR(info.stx_mode);
    if (entry.is_folder) {
        entry.is_link = ::makedev(info.stx_dev_major, info.stx_dev_minor) != folder.device;
        return true;
    }
    entry.size = info.stx_size;
    entry.modified = info.stx_mtime.tv_sec;
    return true;
}

} // namespace

std::expected<void, std::uint32_t> list_folder_names(const FolderState& folder,
                                                     FolderListing& listing, const PathOf& path) {
    listing.names.clear();
    listing.entries.clear();
    std::optional<Injected> injected;
    // A relaxed load is enough for the fast path: the lock is taken, and the path built, only once
    // a test has injected something.
    if (state().injected.load(std::memory_order_relaxed)) {
        injected = injected_now();
        if (injected->failures) {
            if (auto error = injected_failure(fs::path(path()))) {
                return std::unexpected(static_cast<std::uint32_t>(*error));
            }
        }
    }
    // The scratch buffer only grows, up to the block size, and is kept across folders, so one
    // walker allocates it once.
    constexpr std::size_t block = 64 * 1024;
    if (listing.scratch.size() < block) {
        listing.scratch.resize(block);
    }
    for (;;) {
        // getdents64 returns the bytes it filled, or 0 at the end of the folder. On failure it
        // returns -1 with errno, and that error is returned at once.
        const long got = ::syscall(SYS_getdents64, folder.fd, listing.scratch.data(), block);
        if (got < 0) {
            return std::unexpected(static_cast<std::uint32_t>(errno));
        }
        if (got == 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const auto* raw = reinterpret_cast<const RawEntry*>(listing.scratch.data() + at);
            at += raw->length;
            const std::string_view name(raw->name);
            if (name == "." || name == "..") {
                continue;
            }
            ListedEntry entry;
            entry.is_folder = raw->type == DT_DIR;
            entry.is_link = raw->type == DT_LNK;
            entry.name_at = static_cast<std::uint32_t>(listing.names.size());
            entry.name_size = static_cast<std::uint32_t>(name.size());
            // Each name is stored with a trailing NUL that name_size does not count, so describe
            // can hand it straight to statx.
            listing.names.append(name);
            listing.names.push_back('\0');
            listing.entries.push_back(entry);
        }
    }
    // The hook runs only after every block was read, as in list_folder_text.
    if (injected && injected->hook) {
        injected->hook(fs::path(path()));
    }
    return {};
}

// Each call writes only the entries in its range and only reads the shared names, which is why
// disjoint ranges may run on separate threads.
void describe_listed(const FolderState& folder, FolderListing& listing, std::size_t first,
                     std::size_t last) noexcept {
    for (std::size_t i = first; i < last; ++i) {
        auto& entry = listing.entries[i];
        entry.gone = !describe(folder, listing.names.data() + entry.name_at, entry);
    }
}

// Trailing separators are stripped, but a lone "/" is kept. Any injected lookup failure yields
// nothing before the disk is asked. Links and folders report size 0, and a negative file size is
// clamped to 0.
std::optional<EntryInfo> entry_info(const fs::path& path) {
    // A trailing separator would make the lookup follow a link to its target.
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    if (injected_lookup_failure(path)) {
        return std::nullopt;
    }
    struct stat info {};
    if (!lstat_long(fs::path(std::move(text)), info)) {
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) {
        return EntryInfo{EntryKind::link, 0};
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryInfo{EntryKind::folder, 0};
    }
    return EntryInfo{EntryKind::file, static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0))};
}

// An injected error counts as missing only if it is ENOENT or ENOTDIR, the latter meaning a path
// component is a file; a permission error, for example, does not. Without injection the lookup's
// own error decides the same way, and a successful lookup is never missing.
bool entry_missing(const fs::path& path) {
    if (const auto injected = injected_lookup_failure(path)) {
        return *injected == ENOENT || *injected == ENOTDIR;
    }
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    struct stat info {};
    if (lstat_long(fs::path(std::move(text)), info)) {
        return false;
    }
    return errno == ENOENT || errno == ENOTDIR;
}

// Maps drive text to the drive's mount point. With D: mounted at "/mnt/data", "d:\photos\x"
// becomes "/mnt/data/photos/x", and "C:" becomes "/". Leading separators of the rest are dropped,
// because joining an absolute path would replace the mount. Text that is not drive text, or names
// no known letter, comes back unchanged.
fs::path walk_root(const fs::path& root) {
    const std::string& text = root.native();
    if (!is_drive_text(text)) {
        return root;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    for (const auto& drive : standin::drives()) {
        if (drive.letter == letter) {
            std::string rest = text.substr(2);
            std::replace(rest.begin(), rest.end(), '\\', '/');
            while (rest.starts_with('/')) {
                rest.erase(0, 1);
            }
            return rest.empty() ? drive.mount : drive.mount / rest;
        }
    }
    return root;
}

std::expected<ResolvedPath, ResolveError> resolve_path(const fs::path& path) {
    std::string text = walk_root(path).native();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    // ENOENT and ENOTDIR mean nothing is there; any other error only means the path could not be
    // resolved.
    auto failed = [](int error) {
        return std::unexpected(error == ENOENT || error == ENOTDIR ? ResolveError::missing
                                                                   : ResolveError::unresolved);
    };
    auto real = [](const std::string& spelled) -> std::expected<std::string, int> {
        char* resolved = ::realpath(spelled.c_str(), nullptr);
        if (!resolved) {
            return std::unexpected(errno);
        }
        std::string out(resolved);
        std::free(resolved);
        return out;
    };
    // Text that is empty after mapping and trimming counts as missing.
    if (text.empty()) {
        return failed(ENOENT);
    }
    ResolvedPath resolved;
    const auto cut = text.rfind('/');
    const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    // ".", ".." and the root have no entry of their own to keep, so the whole path is resolved,
    // and entry and target are the same.
    if (name == "." || name == ".." || text == "/") {
        auto whole = real(text);
        if (!whole) {
            return failed(whole.error());
        }
        resolved.entry = *whole;
        resolved.target = *whole;
        return resolved;
    }
    // The folders are resolved through their links; the entry itself stays what it is, so a
    // link is moved as the link.
    const std::string parent =
        cut == std::string::npos ? std::string(".") : (cut == 0 ? "/" : text.substr(0, cut));
    // Only the parent goes through realpath, and the name is appended as spelled. So "/tmp/l", a
    // link to "/data/f", gives entry "/tmp/l" with its folders resolved and target "/data/f". A
    // name without a separator is resolved against ".".
    auto folder = real(parent);
    if (!folder) {
        return failed(folder.error());
    }
    resolved.entry = fs::path(*folder) / name;
    struct stat info {};
    // The entry itself must exist. A dangling link passes here and keeps an empty target when
    // realpath fails on it.
    if (::lstat(resolved.entry.c_str(), &info) != 0) {
        return failed(errno);
    }
    if (auto target = real(resolved.entry.native())) {
        resolved.target = *target;
    }
    return resolved;
}

// A leading "\\?\" is dropped first, so "\\?\D:\a" counts. A drive path needs a separator after
// the colon, so "C:" and "C:x" do not count.
bool is_full_path_text(std::string_view text) {
    if (text.starts_with("\\\\?\\")) {
        text.remove_prefix(4);
    }
    const bool drive_path = text.size() >= 3 && text[1] == ':' &&
                            std::isalpha(static_cast<unsigned char>(text[0])) &&
                            (text[2] == '\\' || text[2] == '/');
    // "//" may name something else than "/" on other systems, so it is not taken as a root.
    return drive_path || (text.starts_with('/') && !text.starts_with("//"));
}

bool read_file_blocks(const fs::path& file, std::vector<unsigned char>& buffer,
                      const std::function<bool(std::size_t)>& on_block) {
    // O_NOFOLLOW makes a link at the end fail to open, which gives false.
    const int fd = open_quietly(file.native(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    bool ok = true;
    // Each read asks for up to the buffer's size, and an interrupted read is retried. The end of
    // the file and a callback returning false both stop with true; only a failing read gives
    // false. An empty buffer reads nothing, which ends the loop as at the end of the file.
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (got == 0 || !on_block(static_cast<std::size_t>(got))) {
            break;
        }
    }
    ::close(fd);
    return ok;
}

// The root is reported as given, while the size query goes to its mapped path. Total and free are
// block counts times the fragment size, so 1,000,000 blocks of 4096 bytes give 4,096,000,000. Free
// uses f_bfree, which includes blocks reserved for the superuser. File system and kind are set
// only for a volume root found in the mount table. If the size query fails, every field but the
// root keeps its default.
VolumeInfo volume_info(std::string_view root) {
    VolumeInfo info;
    info.root = std::string(root);
    const fs::path path = walk_root(path_from_utf8(root));
    struct statvfs sizes {};
    if (::statvfs(path.c_str(), &sizes) == 0) {
        info.total = static_cast<std::uint64_t>(sizes.f_blocks) * sizes.f_frsize;
        info.free = static_cast<std::uint64_t>(sizes.f_bfree) * sizes.f_frsize;
        if (is_volume_root(path)) {
            if (auto type = file_system_of(path)) {
                info.file_system = *type;
                info.kind = "Fixed";
            }
        }
    }
    return info;
}

// Sorting by letter first lets the stable sort by size keep letter order among drives of equal
// size. Letters outside C to Z are left out, and so are volumes whose total is 0, including those
// whose size query failed. Each kept drive's kind comes from its removable flag, replacing what
// volume_info set.
std::vector<VolumeInfo> list_drives() {
    auto drives = standin::drives();
    std::sort(drives.begin(), drives.end(),
              [](const auto& a, const auto& b) { return a.letter < b.letter; });
    std::vector<VolumeInfo> listed;
    for (const auto& drive : drives) {
        if (drive.letter < 'C' || drive.letter > 'Z') {
            continue;
        }
        auto info = volume_info(std::string(1, drive.letter) + ":\\");
        if (info.total == 0) {
            continue;
        }
        info.kind = drive.removable ? "Removable" : "Fixed";
        listed.push_back(std::move(info));
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const VolumeInfo& a, const VolumeInfo& b) { return a.total > b.total; });
    return listed;
}

} // namespace platform

} // namespace varnowlet
