// Registry calls on the stand-in machine.
#include "platform/registry.h"
#include "platform/standin.h"

namespace varnowlet {

OsResult<std::optional<RegData>> reg_read_value(Hive hive, std::string_view key_path,
                                                std::string_view value_name) {
    auto read = standin::machine().reg_read(hive, key_path, value_name);
    if (!read) {
        // A missing key or value comes back from the machine as an error; any not-found code
        // becomes an empty optional here, so callers see absence as they do on Windows.
        if (is_reg_not_found(read.error().code)) {
            return std::optional<RegData>{};
        }
        return std::unexpected(read.error());
    }
    // Types above qword (11), such as one stored through seed_raw_value, are refused as a bad file
    // type, as the Windows reader does.
    if (*read && (*read)->vtype > reg_type::qword) {
        return std::unexpected(os_error(os_code::bad_file_type));
    }
    return read;
}

OsResult<void> reg_write_value(Hive hive, std::string_view key_path, std::string_view value_name,
                               const RegData& data) {
    RegData stored = data;
    // Types outside 1..11 are stored as none (0): vtype 12 lands as reg_type::none with its bytes
    // kept.
    if (stored.vtype < 1 || stored.vtype > reg_type::qword) {
        stored.vtype = reg_type::none;
    }
    return standin::machine().reg_write(hive, key_path, value_name, stored);
}

OsResult<void> reg_delete_value(Hive hive, std::string_view key_path, std::string_view value_name) {
    auto deleted = standin::machine().reg_delete(hive, key_path, value_name);
    // Deleting a value or key that is already absent counts as success.
    if (!deleted && is_reg_not_found(deleted.error().code)) {
        return {};
    }
    return deleted;
}

std::vector<RegValue> reg_list_values(Hive hive, std::string_view key_path) {
    // An injected read failure and a missing key both give an empty list.
    return standin::machine().reg_values(hive, key_path).value_or(std::vector<RegValue>{});
}

std::vector<std::string> reg_list_subkeys(Hive hive, std::string_view key_path) {
    return standin::machine().reg_subkeys(hive, key_path).value_or(std::vector<std::string>{});
}

} // namespace varnowlet
