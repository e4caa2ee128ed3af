/*
 * Windows versions of the environment and registry helpers; text arrives as UTF-8 and wide_text
 * widens it before each wide-character API call.
 */
#include <windows.h>

#include "common/util.h"
#include "support/support.h"

namespace varnowlet::testing {

namespace {
std::wstring wide_text(std::string_view text) {
    const auto units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}
} // namespace

void set_env(std::string_view name, std::string_view value) {
    SetEnvironmentVariableW(wide_text(name).c_str(), wide_text(value).c_str());
}

// A null value removes the variable.
void unset_env(std::string_view name) { SetEnvironmentVariableW(wide_text(name).c_str(), nullptr); }

void reset_machine() {}

void remove_registry_tree(Hive hive, std::string_view key_path) {
    // Any hive other than Hklm maps to HKEY_CURRENT_USER; the results of both calls are not
    // checked.
    RegDeleteTreeW(hive == Hive::Hklm ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                   wide_text(key_path).c_str());
    RegDeleteKeyW(hive == Hive::Hklm ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                  wide_text(key_path).c_str());
}

} // namespace varnowlet::testing
