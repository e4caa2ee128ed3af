// The stand-in machine: a small simulated Windows for the parts that exist only there.
// Built on systems other than Windows. Tests seed it and inject failures through this
// interface; the program keeps its state in a file so that changes survive a restart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api.h"
#include "platform/hw.h"
#include "platform/registry.h"

namespace varnowlet::standin {

// Which kinds of registry access a failure applies to.
enum class RegAccess : std::uint8_t { read = 1, write = 2, all = 3 };

struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

struct RegKey {
    std::vector<RegValue> values; // in creation order, as Windows lists them
    std::map<std::string, RegKey, CaseInsensitiveLess> subkeys;
};

// The Windows-only process and system state of the simulated machine (not kept in the file).
struct SystemState {
    std::uint32_t timer_100ns = 156250; // the current timer resolution, 15.625 ms by default
    bool precise_timer_held = false;
    bool precise_timer_refused = false;       // the next requests are refused
    std::uint32_t precise_timer_requests = 0; // requests granted so far
    std::uint32_t precise_timer_releases = 0;
    // Input and the tick count: none means the system cannot tell the last input.
    std::optional<std::uint32_t> last_input_tick;
    std::optional<std::uint64_t> tick_count; // none: the real monotonic clock
    std::optional<bool> elevated;            // none: running as root counts as elevated
    bool runas_accepted = false;             // whether the shell accepts a "runas" request
    std::vector<std::pair<std::string, std::string>> runas_requests; // (file, parameters)
    std::optional<std::uint32_t> foreground_pid;
    std::vector<std::uint32_t> windowed_pids;  // processes that show a window
    std::vector<std::uint32_t> close_requests; // polite closes asked for, in order
    std::optional<DisplayMode> display;        // the current mode; none: no display
    std::vector<DisplayMode> display_modes;
    std::vector<std::uint32_t> trimmed_pids; // working sets emptied, in order
    // Scripted working-set reads, answered first to last before any real reading; none: the
    // read fails.
    std::vector<std::optional<std::uint64_t>> working_set_readings;
    std::vector<std::filesystem::path> removals_at_restart; // files the next restart deletes
};

class Machine {
  public:
    // Runs f on the system state under the machine's lock and returns its result.
    template <class F> auto with_system(F&& f) {
        const std::lock_guard guard(mutex_);
        return f(system_);
    }

    // Registry, with Windows' semantics: names compare without regard to case, writing creates
    // the whole path, a missing key reads as not-found.
    OsResult<std::optional<RegData>> reg_read(Hive hive, std::string_view key_path,
                                              std::string_view value_name);
    OsResult<void> reg_write(Hive hive, std::string_view key_path, std::string_view value_name,
                             const RegData& data);
    OsResult<void> reg_delete(Hive hive, std::string_view key_path, std::string_view value_name);
    std::optional<std::vector<RegValue>> reg_values(Hive hive, std::string_view key_path);
    std::optional<std::vector<std::string>> reg_subkeys(Hive hive, std::string_view key_path);

    // Makes access to a key and everything below it fail with the given code.
    void fail_registry(Hive hive, std::string_view key_path, RegAccess access,
                       std::uint32_t code = os_code::access_denied);
    // Makes the n-th registry write or delete from now on (1 = the next) fail once with the
    // given code, as a write refused half way through a change.
    void fail_write_number(std::size_t n, std::uint32_t code = os_code::access_denied);
    // Stores a value as it stands, any type included (for seeding odd data).
    void seed_raw_value(Hive hive, std::string_view key_path, const RegValue& value);

    // Power control as a whole, as when the power-management functions are missing. The plans
    // themselves live in the simulated registry, where Windows keeps them.
    void set_power_available(bool available);
    bool power_available();

    // The string SID of the signed-in user; none when the token cannot tell.
    void set_user_sid(std::optional<std::string> sid);
    std::optional<std::string> user_sid();

    // A small Task Scheduler: task name (any case) to its definition text.
    void put_task(std::string_view name, std::string definition);
    bool delete_task(std::string_view name);
    std::optional<std::string> task(std::string_view name);

    // The whole registry as text, values byte for byte, for comparing two moments. Keys that
    // hold nothing are left out: a write creates its key and undoing the write leaves it empty.
    std::string registry_text();

    // Forgets everything: empty registry, no failures, no state file.
    void reset();
    // Loads the state from the file when it exists and saves it there after every change.
    void attach_state_file(const std::filesystem::path& file);

  private:
    struct Failure {
        Hive hive;
        std::string key_path;
        RegAccess access;
        std::uint32_t code;
    };

    RegKey& root(Hive hive);
    std::optional<std::uint32_t> failure_for(Hive hive, std::string_view key_path,
                                             RegAccess access) const;
    RegKey* find_key(Hive hive, std::string_view key_path);
    // Counts one write towards a planned failure; its code when this write is the one.
    std::optional<std::uint32_t> planned_failure();
    // Saves the state file, when one is attached; the caller holds the mutex.
    void persist();

    std::mutex mutex_;
    RegKey hklm_;
    RegKey hkcu_;
    std::vector<Failure> failures_;
    std::size_t writes_until_failure_ = 0; // 0: none planned
    std::uint32_t planned_failure_code_ = 0;
    std::optional<std::filesystem::path> state_file_;
    bool power_available_ = true;
    std::optional<std::string> user_sid_;
    std::map<std::string, std::string, CaseInsensitiveLess> tasks_;
    SystemState system_;
};

// The one simulated machine of this process.
Machine& machine();

// The running program's file, which Windows will not let anyone replace or delete; none: the
// real executable, unguarded. Kept apart from the machine's lock, which is held while the
// machine saves its state file through the file operations that consult this.
void set_running_program(std::optional<std::filesystem::path> file);
std::optional<std::filesystem::path> running_program();
bool is_running_program(const std::filesystem::path& file);

// Writes the keys that Windows fills at boot (processor, BIOS, SMBIOS table) from this
// system's /proc and /sys, where readable.
void seed_hardware_from_system();

// The screen and graphics adapter this system's window found (its mode when known, the OpenGL
// renderer and version), kept where Windows has them: the display modes and the adapter's key.
void seed_display(const std::optional<DisplayMode>& mode, std::string_view renderer,
                  std::string_view driver_version);

} // namespace varnowlet::standin
