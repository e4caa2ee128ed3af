// Install and start with Windows: a per-user copy of the program started at sign-in by the Run
// value, or a machine-wide copy started with the highest rights by the logon task.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnowlet {

// The command-line switch of the elevated registration step: the program started through the
// elevation prompt with it registers the logon task and exits.
inline constexpr std::string_view register_task_switch = "--register-logon-task";
// The elevated removal step: removes the logon task and its protected copy, then exits.
inline constexpr std::string_view unregister_task_switch = "--unregister-logon-task";

// exe_path is what starts at sign-in: the task's protected copy while the task and that copy
// exist, else the per-user copy; from_install counts either as the install.
struct InstallStatus {
    std::string run_value;
    std::string exe_path;
    bool installed = false;
    bool run_entry = false;
    bool task = false;
    bool from_install = false;
    bool elevated = false;
};

std::filesystem::path install_dir();
std::filesystem::path installed_exe();
// Where the logon task's copy lives: below the machine's program folder, which only
// administrators can change, so nobody else can swap what starts with the highest rights.
std::optional<std::filesystem::path> task_exe();

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);
// Copies through a side file and renames it over the target; returns the target.
std::expected<std::filesystem::path, std::string> install_copy(const std::filesystem::path& source,
                                                               const std::filesystem::path& folder);

bool task_exists();
// True: registered now; false: handed to the elevation prompt and pending.
std::expected<bool, std::string> create_logon_task();
// The elevated registration step: copies the source into the protected folder, writes the task
// definition there and registers it for the given account (empty: the Users group).
std::expected<void, std::string> register_logon_task_elevated(const std::filesystem::path& source,
                                                              std::string_view account);
// The elevated removal step: deletes the task and its protected copy (at the next restart
// when that copy is the running program).
std::expected<void, std::string> unregister_logon_task_elevated();
// Runs the registration or removal step when the command line asks for it; none when it does
// not.
std::optional<int> run_registration_switch(const std::vector<std::string>& arguments);
// Removes the task and its protected copy, through the elevation prompt when needed.
bool delete_logon_task();

std::expected<InstallStatus, std::string> add_run_entry();
std::expected<InstallStatus, std::string> remove_from_startup();
void drop_run_entry_if_task();
std::expected<InstallStatus, std::string> install_and_enable();
InstallStatus install_status();
std::string install_status_text(const InstallStatus& status);

} // namespace varnowlet
