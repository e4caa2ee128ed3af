// The definition of the logon task in the Task Scheduler's XML schema, and the bytes of its file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnowlet {

inline constexpr std::string_view logon_task_name = "Varnowlet Autopilot";
// The built-in Users group, named when no account is known.
inline constexpr std::string_view users_group_sid = "S-1-5-32-545";

// Whose sign-in starts the task: one account (a SID, or a domain-qualified name), or, when none
// is known, any member of the Users group.
struct TaskAccount {
    std::optional<std::string> user;
    bool operator==(const TaskAccount&) const = default;
};

// The account this process runs as: its SID, else USERDOMAIN\USERNAME, else USERNAME.
TaskAccount current_task_account();
// True for the text forms an account may take on the command line of the registration step.
bool is_acceptable_account(std::string_view account);

std::string xml_escape(std::string_view text);
std::string logon_task_xml(std::string_view exe_path, const TaskAccount& account);
// The byte-order mark FF FE, then the text in UTF-16 little-endian.
std::string task_file_bytes(std::string_view xml);

} // namespace varnowlet
