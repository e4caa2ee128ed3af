// The registry layer: stateless calls that open a key, do one thing and close it again.
// registry.cpp holds the portable text conversions; registry_win32.cpp and
// registry_standin.cpp the two implementations of the key operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"

namespace varnowlet {

enum class Hive : std::uint8_t { Hklm = 0, Hkcu = 1 };

namespace reg_type {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t binary = 3;
inline constexpr std::uint32_t dword = 4;
inline constexpr std::uint32_t dword_big_endian = 5;
inline constexpr std::uint32_t link = 6;
inline constexpr std::uint32_t multi_sz = 7;
inline constexpr std::uint32_t qword = 11;
} // namespace reg_type

// One value's content: its type and the raw bytes exactly as Windows holds them.
struct RegData {
    std::uint32_t vtype = reg_type::none;
    std::vector<std::uint8_t> bytes;

    bool operator==(const RegData&) const = default;
};

// One entry of a key listing; an empty name is the key's default value.
struct RegValue {
    std::string name;
    std::vector<std::uint8_t> data;
    std::uint32_t vtype = reg_type::none;

    bool operator==(const RegValue&) const = default;
};

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    bool operator==(const Guid&) const = default;
};

// "HKLM" or "HKCU".
std::string_view hive_name(Hive hive);

// Codes that reading and deleting treat as "not there".
bool is_reg_not_found(std::uint32_t code);

OsResult<std::optional<RegData>> reg_read_value(Hive hive, std::string_view key_path,
                                                std::string_view value_name);
std::optional<std::string> reg_read_string(Hive hive, std::string_view key_path,
                                           std::string_view value_name);
std::optional<std::uint64_t> reg_read_u64(Hive hive, std::string_view key_path,
                                          std::string_view value_name);
OsResult<void> reg_write_value(Hive hive, std::string_view key_path, std::string_view value_name,
                               const RegData& data);
OsResult<void> reg_delete_value(Hive hive, std::string_view key_path, std::string_view value_name);
std::vector<RegValue> reg_list_values(Hive hive, std::string_view key_path);
std::vector<std::string> reg_list_subkeys(Hive hive, std::string_view key_path);

RegData reg_sz_data(std::string_view text);
RegData reg_dword_data(std::uint32_t value);
std::optional<std::string> reg_sz_to_string(const RegData& data);
std::string describe_reg_data(const RegData& data);
std::string reg_value_path(Hive hive, std::string_view key_path, std::string_view value_name);

// Reads the 36-character 8-4-4-4-12 form; non-digits count as 0 and a short text as zeros.
Guid parse_guid(std::string_view text);
// The upper-case 8-4-4-4-12 form without braces.
std::string guid_text(const Guid& guid);

} // namespace varnowlet
