// Shared text formats and the small text helpers used everywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnowlet {

std::uint64_t now_unix();

std::string format_bytes(std::uint64_t bytes);
std::string format_duration(std::uint64_t seconds);
std::string format_datetime(std::uint64_t unix_seconds);

// Searches in Valve's KeyValues text: the quoted text that follows the first occurrence of key.
std::optional<std::string_view> quoted_value(std::string_view text, std::string_view key);
std::vector<std::string_view> quoted_values(std::string_view text, std::string_view key);

// Keys under which executables and paths are compared.
std::string exe_key(std::string_view name_or_path);
std::string path_key(const std::filesystem::path& path);

// UTF-8 and UTF-16 conversions. Invalid input becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
bool is_valid_utf8(std::string_view text);

// Paths from and to UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

} // namespace varnowlet
