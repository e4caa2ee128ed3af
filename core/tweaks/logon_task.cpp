/*
 * Builds the Task Scheduler definition that starts the program with --auto at sign-in, and the
 * bytes of the file the scheduler reads. current_task_account picks whose sign-in fires the task,
 * from the process SID or the USERDOMAIN and USERNAME variables. is_acceptable_account vets such a
 * text before it reaches the registration command line. logon_task_xml escapes the account and
 * executable path into the XML, and task_file_bytes must then encode that XML, because the
 * document declares UTF-16.
 */
#include "tweaks/logon_task.h"

#include <algorithm>

#include "common/util.h"
#include "platform/api.h"
#include "platform/os_bridge.h"

namespace varnowlet {

namespace {

// An unset variable and an empty one both count as absent, so an empty USERDOMAIN never produces a
// name with a leading backslash.
std::optional<std::string> non_empty_env(std::string_view name) {
    auto value = platform::env_var(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

// Needs "S-1-" followed only by digits and dashes, and no dash at the end. The check starts at
// index 2 because the leading 'S' is not a digit. "S-1-5-32-545" passes; "S-1-" fails on length,
// and "S-1-5x" fails on the 'x'.
bool is_sid(std::string_view text) {
    if (!text.starts_with("S-1-") || text.size() < 5 || text.back() == '-') {
        return false;
    }
    return std::all_of(text.begin() + 2, text.end(),
                       [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

} // namespace

TaskAccount current_task_account() {
    // The SID names this account wherever it comes from; the computer name would not name a
    // domain account.
    if (auto sid = os::current_user_sid(); sid && is_sid(*sid)) {
        return {*sid};
    }
    // With no USERNAME the account stays empty, and logon_task_xml then names the Users group
    // instead of a user.
    const auto user = non_empty_env("USERNAME");
    if (!user) {
        return {};
    }
    if (const auto domain = non_empty_env("USERDOMAIN")) {
        return {*domain + "\\" + *user};
    }
    return {*user};
}

bool is_acceptable_account(std::string_view account) {
    // A SID holds only 'S', digits and dashes, so it passes without the name checks.
    if (is_sid(account)) {
        return true;
    }
    // A name: no quotes or control characters that could reach the tool's command line, and no
    // backslash at the end that would swallow the closing quote.
    return !account.empty() && account.back() != '\\' &&
           std::none_of(account.begin(), account.end(),
                        [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; });
}

// Escapes the four characters that matter in element text, so "A&B<" becomes "A&amp;B&lt;".
// Apostrophes pass through unchanged, and the result is only placed in element text.
std::string xml_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string logon_task_xml(std::string_view exe_path, const TaskAccount& account) {
    // The same UserId line goes into both the trigger and the principal, so the task fires only at
    // this account's sign-in and runs as that account.
    const std::string user_line =
        account.user ? "      <UserId>" + xml_escape(*account.user) + "</UserId>\n" : "";
    // Without an account the trigger fires at any sign-in and the principal is the Users group.
    const std::string principal_lines =
        account.user ? user_line + "      <LogonType>InteractiveToken</LogonType>\n"
                     : "      <GroupId>" + std::string(users_group_sid) + "</GroupId>\n";
    // IgnoreNew keeps a second trigger from starting another copy while one runs, and PT0S removes
    // the run-time limit. The path is escaped because it is placed as element text.
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
           "<Task version=\"1.2\" "
           "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
           "  <RegistrationInfo>\n"
           "    <Description>Starts Varnowlet at sign-in with the rights the autopilot "
           "needs.</Description>\n"
           "  </RegistrationInfo>\n"
           "  <Triggers>\n"
           "    <LogonTrigger>\n"
           "      <Enabled>true</Enabled>\n" +
           user_line +
           "    </LogonTrigger>\n"
           "  </Triggers>\n"
           "  <Principals>\n"
           "    <Principal id=\"Author\">\n" +
           principal_lines +
           "      <RunLevel>HighestAvailable</RunLevel>\n"
           "    </Principal>\n"
           "  </Principals>\n"
           "  <Settings>\n"
           "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
           "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
           "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
           "    <AllowHardTerminate>true</AllowHardTerminate>\n"
           "    <StartWhenAvailable>false</StartWhenAvailable>\n"
           "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
           "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
           "    <Enabled>true</Enabled>\n"
           "    <Hidden>false</Hidden>\n"
           "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
           "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
           "    <Priority>7</Priority>\n"
           "  </Settings>\n"
           "  <Actions Context=\"Author\">\n"
           "    <Exec>\n"
           "      <Command>" +
           xml_escape(exe_path) +
           "</Command>\n"
           "      <Arguments>--auto</Arguments>\n"
           "    </Exec>\n"
           "  </Actions>\n"
           "</Task>\n";
}

std::string task_file_bytes(std::string_view xml) {
    // FF FE is the little-endian byte-order mark, matching the UTF-16 encoding the XML declares.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : utf8_to_utf16(xml)) {
        // Low byte first: U+00E9 gives E9 00. A surrogate pair is written as two separate units.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

} // namespace varnowlet
