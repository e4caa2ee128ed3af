// The platform seam: every call into the operating system that is not about the registry or
// power management goes through these functions. Two implementations exist, chosen at build
// time: api_win32.cpp (real Windows calls) and api_standin.cpp (other systems).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/os_error.h"

namespace varnowlet {

// Builds an OsError for a Windows error code with the system's text (the stand-in has a
// small table of Windows' texts).
OsError os_error(std::uint32_t code);
// The same for an error about one file: the system text's placeholders (%1) name it.
OsError os_error(std::uint32_t code, std::string_view subject);

// A system message text with its inserts (%1 to %99, with an optional !format!) replaced by
// `subject`, or by "the file" when the subject is empty: never a raw %1 for the user.
std::string fill_message_inserts(std::string_view text, std::string_view subject);

// One entry of the process list.
struct ProcessInfo {
    std::string name;                // executable file name as the snapshot gives it
    std::optional<std::string> path; // full image path; none when the process cannot be read
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0; // the parent may have exited since
    // When the process started, in the units of process_probe's creation_time; 0 when unknown
    // (on Windows it is read with the image path). A listed pid may later name another process.
    std::uint64_t creation_time = 0;
};

// One efficiency class of the processor's cores; a higher class means faster cores.
struct CoreClass {
    std::uint8_t efficiency_class = 0;
    std::uint64_t mask = 0; // affinity mask of every core of the class (processor group 0)
    bool operator==(const CoreClass&) const = default;
};

struct CoreClasses {
    std::vector<CoreClass> classes; // ascending by efficiency class, no zero masks
    std::uint64_t core_count = 0;   // physical cores found, all groups
};

// Current and maximum clock of one logical processor, in MHz.
struct CpuClock {
    std::uint32_t current_mhz = 0;
    std::uint32_t max_mhz = 0;
};

// Windows process access rights, which the stand-in understands too.
namespace process_access {
inline constexpr std::uint32_t terminate = 0x1;
inline constexpr std::uint32_t set_quota = 0x100;
inline constexpr std::uint32_t set_information = 0x200;
inline constexpr std::uint32_t query_information = 0x400;
inline constexpr std::uint32_t query_limited_information = 0x1000;
} // namespace process_access

// Windows priority class values.
namespace priority_class {
inline constexpr std::uint32_t idle = 0x40;
inline constexpr std::uint32_t below_normal = 0x4000;
inline constexpr std::uint32_t normal = 0x20;
inline constexpr std::uint32_t above_normal = 0x8000;
inline constexpr std::uint32_t high = 0x80;
inline constexpr std::uint32_t realtime = 0x100;
} // namespace priority_class

// An open process, closed when the value goes. On Windows native() is the HANDLE; on the
// stand-in it is a pidfd, so the handle keeps naming the same process even if its pid is reused.
class ProcessHandle {
  public:
    ProcessHandle() = default;
    ProcessHandle(std::intptr_t native, std::uint32_t pid, std::uint32_t access)
        : native_(native), pid_(pid), access_(access), valid_(true) {}
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ProcessHandle(ProcessHandle&& other) noexcept { take(other); }
    ProcessHandle& operator=(ProcessHandle&& other) noexcept {
        if (this != &other) {
            close();
            take(other);
        }
        return *this;
    }
    ~ProcessHandle() { close(); }

    bool valid() const { return valid_; }
    std::intptr_t native() const { return native_; }
    std::uint32_t pid() const { return pid_; }
    std::uint32_t access() const { return access_; }

  private:
    void take(ProcessHandle& other) {
        native_ = other.native_;
        pid_ = other.pid_;
        access_ = other.access_;
        valid_ = other.valid_;
        other.valid_ = false;
    }
    void close(); // in the platform file

    std::intptr_t native_ = 0;
    std::uint32_t pid_ = 0;
    std::uint32_t access_ = 0;
    bool valid_ = false;
};

namespace platform {

// The program's arguments after its own name, as UTF-8. On Windows they come from the UTF-16
// command line, as the ANSI code page cannot hold every name; elsewhere from argv.
std::vector<std::string> program_arguments(int argc, char** argv);

// Called once by the program before anything else: on the stand-in it attaches the simulated
// machine's state file in the data folder, so changes survive a restart.
void start_program();

// Called first of all by the program: on Windows, DLLs loaded later by bare name come from the
// system folder only, never from the program's folder or the working folder. Nothing elsewhere.
void limit_dll_search();

// Ends the process at once with `status` once the C streams are flushed: no static object is
// destroyed and no exit handler or DLL detach routine runs, so threads still at work keep what
// they use until the system ends them with the process.
[[noreturn]] void end_process_now(int status);

// An environment variable as UTF-8; none when unset or not valid Unicode.
std::optional<std::string> env_var(std::string_view name);

// Full path of the running executable, when the system can tell.
std::optional<std::filesystem::path> executable_path();

// Where the data folder lives when APPDATA does not say: beside the executable on Windows,
// the XDG data home elsewhere. None when nothing usable is known.
std::optional<std::filesystem::path> default_data_parent();

// File operations with operating-system errors as values.
bool is_not_found(const OsError& error);
OsResult<std::string> read_file(const std::filesystem::path& file);
// Creates or truncates the file, writes every byte, flushes it to disk and closes it.
OsResult<void> write_file_durably(const std::filesystem::path& file, std::string_view bytes);
// Hands bytes to write_some until all are written; write_some reports how many it took. A write
// that takes nothing without an error ends the loop with write_fault instead of spinning.
OsResult<void> write_all(std::string_view bytes,
                         const std::function<OsResult<std::size_t>(std::string_view)>& write_some);
// Renames, replacing an existing target.
OsResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames, failing with already_exists when the target exists.
OsResult<void> move_file_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to);
OsResult<void> create_directories(const std::filesystem::path& folder);

// Process and system wrappers. They report failure as false, none, an empty list or "unknown".

// This process runs with an elevated token (on the stand-in: as root, unless a test says else).
bool is_elevated();
std::optional<ProcessHandle> open_process(std::uint32_t pid, std::uint32_t access);
bool set_process_affinity(const ProcessHandle& process, std::uint64_t mask);
bool set_priority_class(const ProcessHandle& process, std::uint32_t priority);
// The priority class and affinity mask of an open process; none when they cannot be read.
std::optional<std::uint32_t> get_priority_class(const ProcessHandle& process);
std::optional<std::uint64_t> get_process_affinity(const ProcessHandle& process);
// The process of the foreground window; none when there is no such window.
std::optional<std::uint32_t> foreground_pid();
// Whether the process shows a window on screen; a process with one is someone's work.
bool has_visible_window(std::uint32_t pid);
// Asks the process to close the way its own close button would (WM_CLOSE to each of its
// top-level windows). False when nothing could be asked.
bool request_polite_close(std::uint32_t pid);
// One snapshot of every process, in snapshot order; empty when it cannot be taken. Reading the
// image paths opens every process on Windows: callers that do not need them skip them.
enum class ImagePaths : std::uint8_t { Read, Skip };
std::vector<ProcessInfo> list_processes(ImagePaths paths = ImagePaths::Read);
// The number of entries list_processes would return, without reading them: the live sample
// counts processes several times a second.
std::size_t count_processes();
// Asks the shell to start this executable again with administrator rights. True means only
// that the request was accepted; the caller then leaves.
bool restart_elevated();
bool shell_execute_runas(std::string_view file, std::string_view parameters);
// Per logical processor, in processor order; empty when unavailable.
std::vector<CpuClock> cpu_clocks();
CoreClasses core_classes();
// Current system timer resolution in milliseconds; none when unknown.
std::optional<float> timer_resolution_ms();
// Asks for a 0.5 ms timer resolution; true when granted. The caller keeps a holder flag.
bool request_precise_timer();
// Gives the 0.5 ms request back when held is set, and clears it.
void release_precise_timer(bool& held);
// 0 no seek penalty (solid state), 1 seek penalty (rotating), 2 unknown.
std::uint8_t seek_penalty(std::string_view drive_root);
// UTF-16 of the text with a terminating NUL as its last element ("" gives one NUL).
std::u16string to_wide(std::string_view text);

} // namespace platform
} // namespace varnowlet
