// The platform seam: every call into the operating system that is not about the registry or
// power management goes through these functions. Two implementations exist, chosen at build
// time: api_win32.cpp (real Windows calls) and api_standin.cpp (other systems).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnowlet {

// An operating-system error: its numeric code and the system's message text for it.
struct OsError {
    std::uint32_t code = 0;
    std::string text;

    // "{text} (os error {code})", the form users see.
    std::string message() const;
};

template <class T> using OsResult = std::expected<T, OsError>;

// Windows error codes that the stand-in reports too, so callers test one set of numbers.
namespace os_code {
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_data = 13;
inline constexpr std::uint32_t invalid_drive = 15;
inline constexpr std::uint32_t bad_netpath = 53;
inline constexpr std::uint32_t bad_net_name = 67;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t bad_file_type = 222;
inline constexpr std::uint32_t more_data = 234;
} // namespace os_code

// Builds an OsError for a Windows error code with the system's text (the stand-in has a
// small table of Windows' texts).
OsError os_error(std::uint32_t code);

namespace platform {

// Called once by the program before anything else: on the stand-in it attaches the simulated
// machine's state file in the data folder, so changes survive a restart.
void start_program();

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
// Renames, replacing an existing target.
OsResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames, failing with already_exists when the target exists.
OsResult<void> move_file_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to);
OsResult<void> create_directories(const std::filesystem::path& folder);

} // namespace platform
} // namespace varnowlet
