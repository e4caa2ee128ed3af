// Registry calls on Windows. No view flag is ever passed: a 64-bit process sees the native view,
// and the 32-bit view is reached by naming the redirected path itself.
#include <windows.h>

#include "platform/registry.h"
#include "platform/win32_handle.h"

namespace varnowlet {

namespace {

// Any hive other than Hklm maps to the current user's root.
HKEY root_key(Hive hive) { return hive == Hive::Hklm ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// The raw status goes back to the caller, which decides what not-found means for its operation.
LSTATUS open_key(Hive hive, std::string_view key_path, REGSAM access, win32::RegKeyHandle& key) {
    return RegOpenKeyExW(root_key(hive), win32::wide(key_path).c_str(), 0, access, key.out());
}

OsError status_error(LSTATUS status) { return os_error(static_cast<std::uint32_t>(status)); }

} // namespace

OsResult<std::optional<RegData>> reg_read_value(Hive hive, std::string_view key_path,
                                                std::string_view value_name) {
    win32::RegKeyHandle key;
    LSTATUS status = open_key(hive, key_path, KEY_READ, key);
    if (status != ERROR_SUCCESS) {
        // A missing key reads as an absent value rather than an error.
        if (is_reg_not_found(static_cast<std::uint32_t>(status))) {
            return std::optional<RegData>{};
        }
        return std::unexpected(status_error(status));
    }
    const std::wstring name = win32::wide(value_name);
    // Most values fit in 2048 bytes, so one query usually suffices.
    std::vector<std::uint8_t> buffer(2048);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, buffer.data(), &size);
    // On ERROR_MORE_DATA the call writes the size it needs into size, and the buffer grows to that
    // before asking again. It loops because the value can grow between calls. For a 5000-byte
    // value, the first call reports 5000, the buffer is resized, and the second call succeeds.
    while (status == ERROR_MORE_DATA) {
        buffer.resize(size);
        status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, buffer.data(), &size);
    }
    if (status != ERROR_SUCCESS) {
        if (is_reg_not_found(static_cast<std::uint32_t>(status))) {
            return std::optional<RegData>{};
        }
        return std::unexpected(status_error(status));
    }
    // The type is checked before any bytes are handed out, so an unknown type never reaches
    // callers.
    if (type > reg_type::qword) {
        return std::unexpected(os_error(os_code::bad_file_type));
    }
    // The buffer is trimmed to the bytes actually returned: a 12-byte value keeps 12 of the 2048.
    buffer.resize(size);
    return std::optional<RegData>(RegData{type, std::move(buffer)});
}

OsResult<void> reg_write_value(Hive hive, std::string_view key_path, std::string_view value_name,
                               const RegData& data) {
    win32::RegKeyHandle key;
    // RegCreateKeyExW opens the key or creates it along with every missing parent, so a write
    // needs no separate create step.
    LSTATUS status =
        RegCreateKeyExW(root_key(hive), win32::wide(key_path).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS) {
        return std::unexpected(status_error(status));
    }
    // Types outside 1..11 are written as REG_NONE, matching the simulated writer.
    const DWORD type = data.vtype >= 1 && data.vtype <= reg_type::qword ? data.vtype : REG_NONE;
    status = RegSetValueExW(key.get(), win32::wide(value_name).c_str(), 0, type, data.bytes.data(),
                            static_cast<DWORD>(data.bytes.size()));
    if (status != ERROR_SUCCESS) {
        return std::unexpected(status_error(status));
    }
    return {};
}

OsResult<void> reg_delete_value(Hive hive, std::string_view key_path, std::string_view value_name) {
    win32::RegKeyHandle key;
    // A failed open skips the delete, and its status goes through the same not-found test, so a
    // missing key and a missing value both return success.
    LSTATUS status = open_key(hive, key_path, KEY_WRITE, key);
    if (status == ERROR_SUCCESS) {
        status = RegDeleteValueW(key.get(), win32::wide(value_name).c_str());
    }
    if (status != ERROR_SUCCESS && !is_reg_not_found(static_cast<std::uint32_t>(status))) {
        return std::unexpected(status_error(status));
    }
    return {};
}

std::vector<RegValue> reg_list_values(Hive hive, std::string_view key_path) {
    std::vector<RegValue> values;
    win32::RegKeyHandle key;
    if (open_key(hive, key_path, KEY_READ, key) != ERROR_SUCCESS) {
        return values;
    }
    DWORD count = 0;
    DWORD longest_name = 0;
    DWORD longest_data = 0;
    // Only the value count and the longest name (in characters, without the terminator) and
    // longest data are requested; the per-entry buffers are sized from them.
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longest_name, &longest_data, nullptr, nullptr) != ERROR_SUCCESS) {
        return values;
    }
    for (DWORD index = 0; index < count; ++index) {
        // The +1 leaves room for the terminating null, which the reported name length excludes.
        // Both buffers and their in/out lengths are rebuilt on each pass because RegEnumValueW
        // overwrites the lengths.
        std::wstring name(longest_name + 1, L'\0');
        std::vector<std::uint8_t> data(longest_data);
        DWORD name_length = static_cast<DWORD>(name.size());
        DWORD data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueW(key.get(), index, name.data(), &name_length, nullptr, &type, data.data(),
                          &data_size) != ERROR_SUCCESS) {
            // An entry that fails, such as a value that no longer fits the buffers, is skipped and
            // not retried.
            continue;
        }
        // Both the name and the data are cut to what RegEnumValueW reported.
        name.resize(name_length);
        data.resize(data_size);
        values.push_back(RegValue{win32::narrow(name), std::move(data), type});
    }
    return values;
}

std::vector<std::string> reg_list_subkeys(Hive hive, std::string_view key_path) {
    std::vector<std::string> names;
    win32::RegKeyHandle key;
    if (open_key(hive, key_path, KEY_READ, key) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        // 256 wide characters holds the longest key name Windows allows plus its terminator;
        // length is reset on each pass.
        wchar_t name[256];
        DWORD length = 256;
        const LSTATUS status =
            RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // Only ERROR_NO_MORE_ITEMS ends the listing; any other failing index is skipped.
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status == ERROR_SUCCESS) {
            names.push_back(win32::narrow(std::wstring_view(name, length)));
        }
        // This bound stops the loop if the no-more-items status never comes.
        if (index > 1'000'000) {
            break;
        }
    }
    return names;
}

} // namespace varnowlet
