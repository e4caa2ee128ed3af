/*
 * Converts registry value data between raw bytes and text or numbers, and formats and parses GUID
 * text. Strings are stored as UTF-16LE units ending in a two-byte zero, DWORDs as 4 bytes and
 * QWORDs as 8 bytes, least significant first. The readers go through reg_read_value and decode
 * only when both the outer and the inner result are present. GUID parsing reads hex digits at
 * fixed offsets and never fails.
 */
#include "platform/registry.h"

#include <cstdio>

#include "common/util.h"

namespace varnowlet {

namespace {

std::uint64_t little_endian(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::uint64_t value = 0;
    // Reads from the highest index down, so bytes {0x01, 0x02} with count 2 give 0x0201. The
    // caller must supply at least count bytes.
    for (std::size_t i = count; i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

unsigned hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    // Any other character reads as 0.
    return 0;
}

// Reads count hexadecimal digits from position at, most significant first; missing characters
// count as 0 so that a short text never reads past its end.
std::uint32_t hex_at(std::string_view text, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = (value << 4) | (i < text.size() ? hex_digit(text[i]) : 0);
    }
    return value;
}

} // namespace

std::string_view hive_name(Hive hive) { return hive == Hive::Hklm ? "HKLM" : "HKCU"; }

bool is_reg_not_found(std::uint32_t code) {
    return code == os_code::file_not_found || code == os_code::path_not_found ||
           code == os_code::invalid_drive || code == os_code::bad_netpath ||
           code == os_code::bad_net_name;
}

std::optional<std::string> reg_read_string(Hive hive, std::string_view key_path,
                                           std::string_view value_name) {
    auto value = reg_read_value(hive, key_path, value_name);
    if (!value || !*value) {
        return std::nullopt;
    }
    return reg_sz_to_string(**value);
}

std::optional<std::uint64_t> reg_read_u64(Hive hive, std::string_view key_path,
                                          std::string_view value_name) {
    auto value = reg_read_value(hive, key_path, value_name);
    // Fewer than 8 bytes give nullopt. Bytes beyond the eighth are ignored.
    if (!value || !*value || (*value)->bytes.size() < 8) {
        return std::nullopt;
    }
    return little_endian((*value)->bytes, 8);
}

RegData reg_sz_data(std::string_view text) {
    RegData data{reg_type::sz, {}};
    // Each UTF-16 unit is stored low byte first, so "A" becomes 41 00, followed by the 00 00
    // terminator.
    for (char16_t unit : utf8_to_utf16(text)) {
        data.bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.bytes.push_back(0);
    data.bytes.push_back(0);
    return data;
}

RegData reg_dword_data(std::uint32_t value) {
    RegData data{reg_type::dword, {}};
    // Example: 0x12345678 gives the bytes 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) {
        data.bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return data;
}

std::optional<std::string> reg_sz_to_string(const RegData& data) {
    if (data.bytes.size() < 2) {
        return std::nullopt;
    }
    std::u16string units;
    // Decoding stops at the first zero unit. An odd trailing byte is ignored.
    for (std::size_t i = 0; i + 1 < data.bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(data.bytes[i] | (data.bytes[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        units += unit;
    }
    return utf16_to_utf8(units);
}

std::string describe_reg_data(const RegData& data) {
    switch (data.vtype) {
    case reg_type::sz:
    case reg_type::expand_sz:
        // An unreadable string is shown as empty text.
        return reg_sz_to_string(data).value_or("");
    case reg_type::dword: {
        if (data.bytes.size() < 4) {
            return "invalid DWORD";
        }
        const auto value = little_endian(data.bytes, 4);
        char buffer[48];
        // The value is shown in hex and decimal, for example 31 gives "0x1F (31)".
        std::snprintf(buffer, sizeof buffer, "0x%llX (%llu)",
                      static_cast<unsigned long long>(value),
                      static_cast<unsigned long long>(value));
        return buffer;
    }
    case reg_type::multi_sz:
        return "multi-string";
    case reg_type::qword:
        if (data.bytes.size() >= 8) {
            return std::to_string(little_endian(data.bytes, 8));
        }
        // A QWORD shorter than 8 bytes falls through to the byte count.
        break;
    default:
        break;
    }
    return std::to_string(data.bytes.size()) + " bytes of binary";
}

std::string reg_value_path(Hive hive, std::string_view key_path, std::string_view value_name) {
    std::string path(hive_name(hive));
    path += '\\';
    path += key_path;
    path += '\\';
    path += value_name;
    return path;
}

Guid parse_guid(std::string_view text) {
    Guid guid;
    // The offsets follow the 8-4-4-4-12 layout with no braces, skipping the dashes at 8, 13, 18
    // and 23. Characters missing past the end or not hex read as 0.
    guid.data1 = hex_at(text, 0, 8);
    guid.data2 = static_cast<std::uint16_t>(hex_at(text, 9, 4));
    guid.data3 = static_cast<std::uint16_t>(hex_at(text, 14, 4));
    static constexpr std::size_t byte_at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i) {
        guid.data4[i] = static_cast<std::uint8_t>(hex_at(text, byte_at[i], 2));
    }
    return guid;
}

std::string guid_text(const Guid& guid) {
    char buffer[40];
    // The text is 36 characters in upper-case hex without braces, which fits the 40-byte buffer.
    std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return buffer;
}

} // namespace varnowlet
