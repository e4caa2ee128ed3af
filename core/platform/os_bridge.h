// What the install needs of the system besides the platform layer's wrappers: the Task
// Scheduler's tool, the user's SID, the protected program folder and a file copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api.h"

namespace varnowlet::os {

// Runs a program by its full path with these arguments, no window, null standard streams, and
// waits; true when it started and ended with exit code 0. It inherits no handle of this process
// but the standard streams given to it.
bool run_hidden(const std::filesystem::path& program, const std::vector<std::string>& arguments);
// Runs the Task Scheduler tool (run_hidden) with these arguments.
bool run_schtasks(const std::vector<std::string>& arguments);
// The Task Scheduler tool by its full path in the system folder, so that a program folder the
// user can write never supplies a look-alike to an elevated process.
std::string schtasks_program();
// The string SID of the user this process runs as; none when it cannot be read.
std::optional<std::string> current_user_sid();
// The machine-wide program folder that only administrators can write; none when unknown.
std::optional<std::filesystem::path> protected_program_folder();
// Deletes a file; fails for one in use, such as the running program.
OsResult<void> remove_file(const std::filesystem::path& file);
// Has the system delete the file at its next restart (needs administrator rights).
OsResult<void> remove_file_at_restart(const std::filesystem::path& file);
// Copies a file, replacing the target.
OsResult<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace varnowlet::os
