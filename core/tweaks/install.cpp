/*
 * Installs the program and makes it start at sign-in in one of two ways: a per-user copy in
 * install_dir started by an HKCU Run value, or a copy in the protected program folder started by a
 * scheduled logon task. Steps that need administrator rights run in a second instance of the
 * installed copy, started through the runas prompt with register_task_switch or
 * unregister_task_switch, and run_registration_switch dispatches those switches.
 * install_and_enable copies the program, tries the task, waits for it to appear and then drops the
 * Run value, falling back to the Run value otherwise. install_status reads the Run value, the task
 * and both copies back, and install_status_text turns that into one sentence.
 */
#include "tweaks/install.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/util.h"
#include "platform/api.h"
#include "platform/data_folder.h"
#include "platform/os_bridge.h"
#include "platform/registry.h"
#include "tweaks/logon_task.h"

namespace varnowlet {

namespace {

constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view run_value_name = "Varnowlet";

std::string display(const std::filesystem::path& path) { return path_to_utf8(path); }

// The error_code overload means a path that cannot be queried counts as absent instead of
// throwing.
bool something_at(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::expected<void, std::string> write_run_value(const std::filesystem::path& exe) {
    // The path is quoted so that spaces in it survive as one argument, and --auto is appended to
    // the sign-in command.
    const auto written = reg_write_value(Hive::Hkcu, run_key, run_value_name,
                                         reg_sz_data("\"" + display(exe) + "\" --auto"));
    if (!written) {
        return std::unexpected("could not add the startup entry: " + written.error().message());
    }
    return {};
}

// Sizes are compared first so that files of different length are never read. An error on either
// file, or a failed read, counts as different, which makes install_copy copy.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const auto size_a = std::filesystem::file_size(a, error);
    // The second file_size call reuses error, so the trailing check catches a failure on b after
    // the size comparison.
    if (error || size_a != std::filesystem::file_size(b, error) || error) {
        return false;
    }
    const auto bytes_a = platform::read_file(a);
    const auto bytes_b = platform::read_file(b);
    return bytes_a && bytes_b && *bytes_a == *bytes_b;
}

// The running program is the logon task's protected copy.
bool running_task_copy() {
    const auto self = platform::executable_path();
    const auto copy = task_exe();
    // Compares by path_key, so an identical copy stored somewhere else does not count as the task
    // copy.
    return self && copy && same_file(*self, *copy);
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool is_blank(std::string_view text) {
    // An empty string also has no non-whitespace character and therefore counts as blank.
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

} // namespace

// Tries the VARNOWLET_INSTALL_DIR override first, then LOCALAPPDATA\Varnowlet, then data_dir. A
// variable set to an empty string is treated as unset.
std::filesystem::path install_dir() {
    if (auto folder = platform::env_var("VARNOWLET_INSTALL_DIR"); folder && !folder->empty()) {
        return path_from_utf8(*folder);
    }
    if (auto local = platform::env_var("LOCALAPPDATA"); local && !local->empty()) {
        return path_from_utf8(*local) / "Varnowlet";
    }
    return data_dir();
}

std::filesystem::path installed_exe() { return install_dir() / "Varnowlet.exe"; }

std::optional<std::filesystem::path> task_exe() {
    // Null when the protected program folder cannot be found. Registration then reports a refusal,
    // and removal treats this as nothing to remove.
    const auto programs = os::protected_program_folder();
    if (!programs) {
        return std::nullopt;
    }
    return *programs / "Varnowlet" / "Varnowlet.exe";
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    return path_key(a) == path_key(b);
}

std::expected<std::filesystem::path, std::string>
install_copy(const std::filesystem::path& source, const std::filesystem::path& folder) {
    std::error_code error;
    // The source must be an existing regular file. A query error also fails here, because
    // is_regular_file then returns false.
    if (!std::filesystem::is_regular_file(source, error)) {
        return std::unexpected(display(source) + " is not a file");
    }
    if (const auto created = platform::create_directories(folder); !created) {
        return std::unexpected("could not create " + display(folder) + ": " +
                               created.error().message());
    }
    const auto target = folder / "Varnowlet.exe";
    // The same file, or the same bytes: nothing to replace. This also keeps an install from the
    // logon task's copy from trying to overwrite that copy while it runs.
    if (same_file(source, target) || same_bytes(source, target)) {
        return target;
    }
    // The bytes go to a side file first, so a failed copy never leaves a half-written
    // Varnowlet.exe. For example, ...\Varnowlet\Varnowlet.exe is staged as
    // ...\Varnowlet\Varnowlet.new and then replaced.
    auto side = target;
    side.replace_extension("new");
    if (const auto copied = os::copy_file(source, side); !copied) {
        return std::unexpected("could not copy the executable: " + copied.error().message());
    }
    if (const auto renamed = platform::replace_file(side, target); !renamed) {
        // The side file is removed so no stale .new is left behind; an error from that removal is
        // ignored.
        std::filesystem::remove(side, error);
        return std::unexpected("could not replace " + display(target) + " (" +
                               renamed.error().message() + "). Close the copy in " +
                               display(folder) + " and install again");
    }
    return target;
}

// True only when schtasks /Query succeeds for the task name. Each call starts a process.
bool task_exists() { return os::run_schtasks({"/Query", "/TN", std::string(logon_task_name)}); }

std::expected<void, std::string> register_logon_task_elevated(const std::filesystem::path& source,
                                                              std::string_view account) {
    // Without elevation it stops before touching anything, returning the same message as a refused
    // creation.
    if (!platform::is_elevated()) {
        return std::unexpected(std::string("Windows refused to create the logon task"));
    }
    // An empty account is allowed and means the Users group. A non-empty account must pass
    // is_acceptable_account before it goes into the task definition.
    if (!account.empty() && !is_acceptable_account(account)) {
        return std::unexpected("not an account name: " + std::string(account));
    }
    const auto target = task_exe();
    if (!target) {
        return std::unexpected(std::string("Windows refused to create the logon task"));
    }
    // The program is copied into the protected folder before the definition is written, so the
    // task points at that copy rather than at the source path.
    const auto installed = install_copy(source, target->parent_path());
    if (!installed) {
        return std::unexpected(installed.error());
    }
    // The definition is written here, in the folder only administrators can change, so nothing
    // running as the user can alter it between writing and reading.
    const TaskAccount who{account.empty() ? std::nullopt : std::optional(std::string(account))};
    const auto definition = target->parent_path() / "varnowlet-task.xml";
    if (const auto written = platform::write_file_durably(
            definition, task_file_bytes(logon_task_xml(display(*installed), who)));
        !written) {
        return std::unexpected("could not write " + display(definition) + ": " +
                               written.error().message());
    }
    // /F replaces a task already registered under the same name.
    const bool created = os::run_schtasks(
        {"/Create", "/XML", display(definition), "/TN", std::string(logon_task_name), "/F"});
    std::error_code ignored;
    // The definition file is removed whether or not creation succeeded, and any removal error is
    // ignored.
    std::filesystem::remove(definition, ignored);
    if (!created) {
        return std::unexpected(std::string("Windows refused to create the logon task"));
    }
    return {};
}

std::optional<int> run_registration_switch(const std::vector<std::string>& arguments) {
    // The removal switch is checked first, so it wins when both switches are present. The result
    // is a process exit code: 0 on success, 1 on failure.
    if (std::find(arguments.begin(), arguments.end(), std::string(unregister_task_switch)) !=
        arguments.end()) {
        return unregister_logon_task_elevated() ? 0 : 1;
    }
    const auto it =
        std::find(arguments.begin(), arguments.end(), std::string(register_task_switch));
    if (it == arguments.end()) {
        return std::nullopt;
    }
    // The account is the argument after the switch. When nothing follows, it is empty and the task
    // is registered for the Users group.
    const std::string account = it + 1 != arguments.end() ? *(it + 1) : std::string();
    const auto self = platform::executable_path();
    if (!self) {
        return 1;
    }
    return register_logon_task_elevated(*self, account) ? 0 : 1;
}

std::expected<bool, std::string> create_logon_task() {
    const auto exe = installed_exe();
    // Precondition: the per-user copy must already be installed, because it is the program that
    // runs the elevated step.
    if (!something_at(exe)) {
        return std::unexpected(display(exe) + " is not there yet - install it first");
    }
    const TaskAccount account = current_task_account();
    const std::string account_text = account.user.value_or("");
    if (!account_text.empty() && !is_acceptable_account(account_text)) {
        return std::unexpected("not an account name: " + account_text);
    }
    // When already elevated, the task is registered in this process and the answer is true.
    if (platform::is_elevated()) {
        if (auto registered = register_logon_task_elevated(exe, account_text); !registered) {
            return std::unexpected(registered.error());
        }
        return true;
    }
    // The installed copy runs the registration itself once elevated; the account is this
    // user's, which the elevated process (perhaps an administrator's) could not know.
    std::string parameters(register_task_switch);
    if (!account_text.empty()) {
        // The account is quoted so a name with spaces reaches the elevated process as one
        // argument.
        parameters += " " + in_quotes(account_text);
    }
    if (!platform::shell_execute_runas(display(exe), parameters)) {
        return std::unexpected(std::string("the administrator prompt was declined"));
    }
    // The elevated process runs on its own and is not waited for here, so false only means the
    // prompt was accepted.
    return false;
}

std::expected<void, std::string> unregister_logon_task_elevated() {
    const std::string refused = "Windows refused to remove the logon task";
    if (!platform::is_elevated()) {
        return std::unexpected(refused);
    }
    // Deletion is attempted only when the task exists, so a missing task is not a failure. The
    // task goes before its copy.
    if (task_exists() &&
        !os::run_schtasks({"/Delete", "/TN", std::string(logon_task_name), "/F"})) {
        return std::unexpected(refused);
    }
    const auto copy = task_exe();
    // No protected folder, or no copy in it, leaves nothing more to do.
    if (!copy || !something_at(*copy)) {
        return {};
    }
    if (const auto removed = os::remove_file(*copy); !removed) {
        // The running program is this copy: Windows deletes it at the next restart.
        const auto later = running_task_copy() ? os::remove_file_at_restart(*copy) : removed;
        if (!later) {
            return std::unexpected("could not remove " + display(*copy) + ": " +
                                   later.error().message());
        }
        return {};
    }
    std::error_code ignored;
    std::filesystem::remove(copy->parent_path(), ignored); // only when nothing else is left
    return {};
}

// Returns true at once when neither the task nor the protected copy exists. Elevated callers do
// the full removal in this process.
bool delete_logon_task() {
    const auto copy = task_exe();
    const bool copy_there = copy && something_at(*copy);
    if (!task_exists() && !copy_there) {
        return true;
    }
    if (platform::is_elevated()) {
        return unregister_logon_task_elevated().has_value();
    }
    // A non-elevated delete of the task is enough only when no protected copy remains, since
    // removing that copy needs administrator rights.
    if (os::run_schtasks({"/Delete", "/TN", std::string(logon_task_name), "/F"}) && !copy_there) {
        return true;
    }
    // The protected copy goes only with administrator rights: the installed copy removes the
    // task and it once elevated, as it registered them.
    const auto exe = installed_exe();
    if (something_at(exe)) {
        return platform::shell_execute_runas(display(exe), unregister_task_switch);
    }
    // Without an installed copy, schtasks itself is run elevated. This removes the task but leaves
    // the protected copy in place. The result only reports whether the prompt was accepted.
    return platform::shell_execute_runas(os::schtasks_program(),
                                         "/Delete /TN " + in_quotes(logon_task_name) + " /F");
}

// Writes the Run value only for an installed per-user copy and returns the status read back
// afterwards.
std::expected<InstallStatus, std::string> add_run_entry() {
    const auto exe = installed_exe();
    if (!something_at(exe)) {
        return std::unexpected(display(exe) + " is not there yet - install it first");
    }
    if (auto written = write_run_value(exe); !written) {
        return std::unexpected(written.error());
    }
    return install_status();
}

std::expected<InstallStatus, std::string> remove_from_startup() {
    // A failure to delete the Run value stops before the task is touched. The outcome of
    // delete_logon_task is not checked, and the status read back shows what remains.
    if (const auto deleted = reg_delete_value(Hive::Hkcu, run_key, run_value_name); !deleted) {
        return std::unexpected("could not remove the startup entry: " + deleted.error().message());
    }
    (void)delete_logon_task();
    return install_status();
}

// Removes the Run value only when a logon task also exists, so the program always keeps one way to
// start at sign-in.
void drop_run_entry_if_task() {
    // The registry first: asking the Task Scheduler starts a process.
    if (reg_read_string(Hive::Hkcu, run_key, run_value_name) && task_exists()) {
        (void)reg_delete_value(Hive::Hkcu, run_key, run_value_name);
    }
}

std::expected<InstallStatus, std::string> install_and_enable() {
    const auto self = platform::executable_path();
    if (!self) {
        return std::unexpected(std::string("cannot find this program: ") +
                               os_error(os_code::file_not_found).message());
    }
    // The per-user copy is always made first: the task route relies on it to run the elevated
    // step, and the fallback Run value points at it.
    const auto installed = install_copy(*self, install_dir());
    if (!installed) {
        return std::unexpected(installed.error());
    }
    // The expected converts to true whenever it holds a value, so both registered-now (true) and
    // pending-prompt (false) enter the wait; only an error skips it.
    if (create_logon_task()) {
        // Polls for the task at roughly 0, 150, 300 ... 2550 ms and gives up once more than 2499
        // ms have passed. Each check runs schtasks, which makes the real spacing longer.
        const auto start = std::chrono::steady_clock::now();
        while (true) {
            if (task_exists()) {
                (void)reg_delete_value(Hive::Hkcu, run_key, run_value_name);
                return install_status();
            }
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (waited.count() > 2499) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    // Fallback when the task failed or did not appear in time: a Run value for the per-user copy.
    // If the task turns up later, drop_run_entry_if_task removes this value.
    if (auto written = write_run_value(*installed); !written) {
        return std::unexpected(written.error());
    }
    return install_status();
}

InstallStatus install_status() {
    const auto exe = installed_exe();
    InstallStatus status;
    status.run_value = reg_read_string(Hive::Hkcu, run_key, run_value_name).value_or("");
    const auto self = platform::executable_path();
    status.task = task_exists();
    // With the logon task, what starts at sign-in is its protected copy.
    const auto copy = task_exe();
    // The protected copy counts only while the task also exists; a leftover copy without a task is
    // ignored.
    const bool task_copy = status.task && copy && something_at(*copy);
    // Either copy counts as running from the install, but the protected one only under the same
    // condition as task_copy.
    status.from_install = self && (same_file(*self, exe) || (task_copy && same_file(*self, *copy)));
    status.installed = something_at(exe) || task_copy;
    status.run_entry = !is_blank(status.run_value);
    // Reports the protected copy while it is in use, and the per-user copy otherwise, even when
    // the per-user copy is missing.
    status.exe_path = display(task_copy ? *copy : exe);
    status.elevated = platform::is_elevated();
    return status;
}

std::string install_status_text(const InstallStatus& status) {
    std::string text = status.installed ? "installed" : "not installed";
    text += ", ";
    // The task takes precedence over the Run value. For example, installed with no task, a Run
    // value and running from the install gives "installed, starts at sign-in, not elevated,
    // running from the install".
    text += status.task        ? "starts at sign-in as administrator"
            : status.run_entry ? "starts at sign-in, not elevated"
                               : "does not start with Windows";
    if (status.from_install) {
        text += ", running from the install";
    }
    return text;
}

} // namespace varnowlet
