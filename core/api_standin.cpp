// The platform seam on systems other than Windows: real files and environment, and the
// stand-in machine for what only Windows has.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api.h"
#include "standin.h"
#include "util.h"

namespace varnowlet {

namespace {

// Windows' texts for the codes the stand-in machine reports.
const char* windows_text(std::uint32_t code) {
    // Only these six codes get a Windows text; any other returns null, which os_error turns into
    // "Unknown error N".
    switch (code) {
    case os_code::file_not_found:
        return "The system cannot find the file specified.";
    case os_code::path_not_found:
        return "The system cannot find the path specified.";
    case os_code::access_denied:
        return "Access is denied.";
    case os_code::invalid_data:
        return "The data is invalid.";
    case os_code::already_exists:
        return "Cannot create a file when that file already exists.";
    case os_code::bad_file_type:
        return "The file type being saved or retrieved has been blocked.";
    default:
        return nullptr;
    }
}

// Keeps the real errno number and strerror text rather than a Windows code, which is why
// is_not_found here compares against ENOENT and ENOTDIR.
OsError errno_error(int error) {
    // File errors of the real system keep their own numbers and texts.
    return OsError{static_cast<std::uint32_t>(error), std::strerror(error)};
}

OsError last_errno() { return errno_error(errno); }

// Owns a POSIX file descriptor and closes it on destruction unless it is negative; copying is
// deleted so only one owner ever closes it.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now and reports the error of the close itself.
    int close() {
        // Setting fd_ to -1 stops the destructor from closing it a second time, and lets
        // write_file_durably report a failed close that the destructor would not.
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

} // namespace

std::string OsError::message() const { return text + " (os error " + std::to_string(code) + ")"; }

OsError os_error(std::uint32_t code) {
    if (const char* text = windows_text(code)) {
        return OsError{code, text};
    }
    return OsError{code, "Unknown error " + std::to_string(code)};
}

namespace platform {

// Attaches the simulated machine to standin-machine.json in the data folder, so changes to it
// survive a restart.
void start_program() { standin::machine().attach_state_file(data_file("standin-machine.json")); }

std::optional<std::string> env_var(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    // An unset variable and one whose bytes are not valid UTF-8 both give none, so callers cannot
    // tell the two apart.
    if (!value || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    // /proc/self/exe is the Linux link to the running executable; where it is missing or
    // unreadable the result is none.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::filesystem::path> default_data_parent() {
    // XDG_DATA_HOME counts only when set, non-empty and absolute; otherwise HOME=/home/u gives
    // /home/u/.local/share, and with neither there is none.
    if (auto xdg = env_var("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        return path_from_utf8(*xdg);
    }
    if (auto home = env_var("HOME"); home && !home->empty()) {
        return path_from_utf8(*home) / ".local" / "share";
    }
    return std::nullopt;
}

// ENOTDIR also counts as not found, as when a part of the path is a file rather than a folder.
bool is_not_found(const OsError& error) { return error.code == ENOENT || error.code == ENOTDIR; }

OsResult<std::string> read_file(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::unexpected(last_errno());
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        // Reads in 64 KiB chunks until read returns 0 at end of file; an interrupted read is
        // retried, and any other error discards what was read so far.
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_errno());
        }
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

OsResult<void> write_file_durably(const std::filesystem::path& file, std::string_view bytes) {
    // Mode 0644 applies only when the file is created, and the umask can narrow it further.
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        return std::unexpected(last_errno());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write can put fewer bytes than asked, so the loop resumes at done until every byte is
        // written.
        const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_errno());
        }
        done += static_cast<std::size_t>(put);
    }
    // fsync before close so the bytes are on disk when success is reported; a failed fsync or
    // close is an error even after every byte was written.
    if (::fsync(fd.get()) != 0) {
        return std::unexpected(last_errno());
    }
    if (fd.close() != 0) {
        return std::unexpected(last_errno());
    }
    return {};
}

OsResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename replaces an existing target in one step.
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(last_errno());
    }
    return {};
}

OsResult<void> move_file_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
    // A hard link fails when the target exists; then the old name goes. Folders cannot be
    // linked, so they are renamed after a check.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST) {
        return std::unexpected(os_error(os_code::already_exists));
    }
    // Any other link failure, such as a folder as source, falls back to a check then a rename;
    // lstat looks at the name itself, so even a dangling symlink at to counts as existing.
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0) {
        return std::unexpected(os_error(os_code::already_exists));
    }
    return replace_file(from, to);
}

OsResult<void> create_directories(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        // On POSIX the error_code value is an errno number, so it goes through errno_error like
        // the other file errors.
        return std::unexpected(errno_error(error.value()));
    }
    return {};
}

} // namespace platform
} // namespace varnowlet

namespace varnowlet {

// Only clears the valid flag; there is no system handle to release here.
void ProcessHandle::close() { valid_ = false; }

namespace platform {

// The functions below stand in for what only Windows provides: each reports not elevated, nothing
// found, or failure, and changes nothing.
bool is_elevated() { return false; }
std::optional<ProcessHandle> open_process(std::uint32_t, std::uint32_t) { return std::nullopt; }
bool set_process_affinity(const ProcessHandle&, std::uint64_t) { return false; }
bool set_priority_class(const ProcessHandle&, std::uint32_t) { return false; }
std::optional<std::uint32_t> foreground_pid() { return std::nullopt; }
std::vector<ProcessInfo> list_processes() { return {}; }
bool restart_elevated() { return false; }
bool shell_execute_runas(std::string_view, std::string_view) { return false; }
std::vector<CpuClock> cpu_clocks() { return {}; }
CoreClasses core_classes() { return {}; }
std::optional<float> timer_resolution_ms() { return std::nullopt; }
bool request_precise_timer() { return false; }
void release_precise_timer(bool& held) { held = false; }
std::uint8_t seek_penalty(std::string_view) { return 2; }
// The UTF-16 result ends with an explicit zero unit that size() counts: "ab" gives three units.
std::u16string to_wide(std::string_view text) {
    std::u16string wide = utf8_to_utf16(text);
    wide.push_back(u'\0');
    return wide;
}

} // namespace platform
} // namespace varnowlet
