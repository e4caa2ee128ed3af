// The few process and system facts the tweak engine, the check-up and the install need from
// the platform layer, in one place so the rest of this code does not depend on where they live.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api.h"

namespace varnowlet::os {

bool is_elevated();
// Starts a program through the shell's "runas" verb; true when it was started.
bool shell_execute_runas(std::string_view file, std::string_view parameters);
// Current system timer resolution in 100-ns units; none when unknown.
std::optional<std::uint32_t> timer_resolution_100ns();
// The AC line status of the power status (1 online, 0 offline, 255 unknown); none on failure.
std::optional<std::uint8_t> ac_line_status();

// Runs the Task Scheduler tool with these arguments, no window, null standard streams, and
// waits; true when it started and ended with exit code 0.
bool run_schtasks(const std::vector<std::string>& arguments);
// The string SID of the user this process runs as; none when it cannot be read.
std::optional<std::string> current_user_sid();
// The temporary folder as the system reports it for the user.
std::filesystem::path temp_folder();
std::uint32_t process_id();
// The machine-wide program folder that only administrators can write; none when unknown.
std::optional<std::filesystem::path> protected_program_folder();
// Copies a file, replacing the target.
OsResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace varnowlet::os
