// Errors of the operating system as values: a code and the system's text for it. Every floor
// reports them; only the platform layer makes them from a system call.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace varnowlet {

// An operating-system error: its numeric code and the system's message text for it.
struct OsError {
    std::uint32_t code = 0;
    std::string text;

    // "{text} (os error {code})", the form users see.
    std::string message() const { return text + " (os error " + std::to_string(code) + ")"; }
};

template <class T> using OsResult = std::expected<T, OsError>;

// Windows error codes that the stand-in reports too, so callers test one set of numbers.
namespace os_code {
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_data = 13;
inline constexpr std::uint32_t invalid_drive = 15;
inline constexpr std::uint32_t write_fault = 29;
inline constexpr std::uint32_t bad_netpath = 53;
inline constexpr std::uint32_t bad_net_name = 67;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t bad_file_type = 222;
inline constexpr std::uint32_t more_data = 234;
inline constexpr std::uint32_t elevation_required = 740;
} // namespace os_code

} // namespace varnowlet
