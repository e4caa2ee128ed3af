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

#include "api.h"
#include "registry.h"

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

class Machine {
  public:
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

    // The elevation of this process's token.
    void set_elevated(bool elevated);
    bool elevated();
    // The string SID of the signed-in user; none when the token cannot tell.
    void set_user_sid(std::optional<std::string> sid);
    std::optional<std::string> user_sid();

    // A small Task Scheduler: task name (any case) to its definition text.
    void put_task(std::string_view name, std::string definition);
    bool delete_task(std::string_view name);
    std::optional<std::string> task(std::string_view name);
    // Elevation prompts: whether the user accepts them, and the requests made so far.
    void set_prompt_accepted(bool accepted);
    bool prompt_accepted();
    void record_prompt(std::string file, std::string parameters);
    std::vector<std::pair<std::string, std::string>> prompts();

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
    bool elevated_ = true;
    std::optional<std::string> user_sid_;
    std::map<std::string, std::string, CaseInsensitiveLess> tasks_;
    bool prompt_accepted_ = true;
    std::vector<std::pair<std::string, std::string>> prompts_;
};

// The one simulated machine of this process.
Machine& machine();

} // namespace varnowlet::standin
