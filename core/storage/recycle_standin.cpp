// The stand-in's Recycle Bin is the freedesktop trash of the user: every path is renamed into
// Trash/files with its Trash/info record, never deleted. Explorer requests are recorded and,
// when a file manager can be started, opened with xdg-open.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/util.h"
#include "platform/api.h"
#include "platform/standin_disk.h"
#include "storage/disk.h"
#include "storage/recycle.h"
#include "storage/walk.h"

// Handed to posix_spawn, so the shell and xdg-open get this process's environment.
extern char** environ;

namespace varnowlet::platform {

namespace fs = std::filesystem;

namespace {

// XDG_DATA_HOME counts only when absolute; an empty or relative value falls back to HOME. With
// neither, recycle_paths fails before anything moves.
std::optional<fs::path> trash_folder() {
    if (auto xdg = env_var("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        return path_from_utf8(*xdg) / "Trash";
    }
    if (auto home = env_var("HOME"); home && !home->empty()) {
        return path_from_utf8(*home) / ".local" / "share" / "Trash";
    }
    return std::nullopt;
}

// Percent-encodes byte by byte, so names that are not UTF-8 are recorded unchanged: a space
// becomes %20.
std::string url_path(const std::string& bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Local time with no zone; the 19 characters and the NUL fit in the 32-byte buffer.
std::string deletion_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Retries short writes and EINTR; a write of zero bytes fails instead of looping forever.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Moves one path into the trash; the errno value on failure.
int trash_one(const fs::path& trash, const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    struct stat info {};
    // lstat, not stat, so a link is moved as itself and is not followed.
    if (error || ::lstat(path.c_str(), &info) != 0) {
        return error ? error.value() : errno;
    }
    const fs::path files = trash / "files";
    const fs::path infos = trash / "info";
    // Errors here are not checked; if the folders are missing, the open below fails and its errno
    // is returned.
    fs::create_directories(files, error);
    fs::create_directories(infos, error);
    const std::string base = absolute.filename().native();
    if (base.empty()) {
        return EINVAL;
    }
    // Names tried in turn: "a.txt", "a.txt.2", "a.txt.3" … up to ".9999"; after that the result is
    // EEXIST.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const fs::path record = infos / (name + ".trashinfo");
        // O_EXCL makes creating the record the claim on a name, so two moves never pick the same
        // one.
        const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        const std::string text = "[Trash Info]\nPath=" + url_path(absolute.native()) +
                                 "\nDeletionDate=" + deletion_date() + "\n";
        // The record is synced before the entry moves, so no moved entry lacks its record on disk.
        const bool written = write_all(fd, text) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            ::unlink(record.c_str());
            return EIO;
        }
        // Never replaces anything already in the trash.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, (files / name).c_str(),
                        RENAME_NOREPLACE) != 0) {
            // errno is saved first, because unlink may change it.
            const int failure = errno;
            ::unlink(record.c_str());
            // A file of this name sits in files/ without a record: the record is dropped and the
            // next number is tried.
            if (failure == EEXIST) {
                continue;
            }
            return failure;
        }
        return 0;
    }
    return EEXIST;
}

// Only a full path without "." or "..", empty names, a trailing separator or a wildcard is
// moved, as the shell takes anything else relative to a current folder or expands it.
bool is_canonical(const fs::path& path) {
    const std::string& text = path.native();
    // For example, "/a/./b" normalises to "/a/b" and is refused; "/" fails the size test.
    return text.size() > 1 && text.starts_with('/') && !text.starts_with("//") &&
           text.find_first_of("*?") == std::string::npos && text.back() != '/' &&
           path.lexically_normal().native() == text;
}

} // namespace

std::expected<void, std::string> recycle_paths(const std::vector<fs::path>& paths) {
    if (paths.empty()) {
        return {};
    }
    for (const auto& path : paths) {
        if (!is_canonical(path)) {
            return std::unexpected(
                display_text(path) +
                " is not a full path, Varnowlet will not hand it to the Recycle Bin");
        }
    }
    // When set, the entries from that index on stay where they are and the call reports a cancel,
    // after the earlier ones have moved.
    const auto cancel_after = standin::detail::take_recycle_cancel();
    const auto trash = trash_folder();
    if (!trash) {
        return std::unexpected("Windows refused the move (shell error " + std::to_string(ENOENT) +
                               ")");
    }
    // Paths move one at a time; a failure stops at that path, and the earlier ones stay in the
    // trash.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (cancel_after && i >= *cancel_after) {
            return std::unexpected("the move to the Recycle Bin was cancelled");
        }
        if (const int error = trash_one(*trash, paths[i]); error != 0) {
            return std::unexpected("Windows refused the move (shell error " +
                                   std::to_string(error) + ")");
        }
    }
    return {};
}

std::expected<void, std::string> open_explorer(const fs::path& path, bool select) {
    // A false result ends the request as a success, with nothing started.
    if (!standin::detail::record_explorer({path, select})) {
        return {};
    }
    const char* opener = "/usr/bin/xdg-open";
    if (::access(opener, X_OK) != 0) {
        return {};
    }
    // When select is set, the parent folder is opened; the item itself is not selected.
    const fs::path target = select ? path.parent_path() : path;
    // The shell puts the file manager in the background and exits at once.
    std::string script = "\"$0\" \"$1\" >/dev/null 2>&1 &";
    char* argv[] = {const_cast<char*>("sh"),   const_cast<char*>("-c"),           script.data(),
                    const_cast<char*>(opener), const_cast<char*>(target.c_str()), nullptr};
    pid_t child = 0;
    if (const int error = ::posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ);
        error != 0) {
        return std::unexpected("could not open Explorer: " + std::string(std::strerror(error)));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return {};
}

std::expected<void, std::string> open_folder(const fs::path& folder) {
    return open_explorer(folder, false);
}

} // namespace varnowlet::platform
