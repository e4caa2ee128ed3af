#include <filesystem>
#include <variant>

#include "platform/registry.h"
#include "support/shared_machine.h"
#include "tweaks/catalogue.h"

namespace varnowlet::testing {

void attach_shared_machine() {}
void seed_shared_machine() {}
std::string save_shared_machine() { return {}; }
void restore_shared_machine(const std::string&) {}
void reload_shared_machine() {}

// The registry values the catalogue writes; Windows' power plans and display adapters are out
// of reach of tests (Wine has neither).
std::string machine_snapshot() {
    std::string text;
    const auto add = [&](Hive hive, const std::string& path, const std::string& name) {
        text += reg_value_path(hive, path, name) + " = ";
        const auto read = reg_read_value(hive, path, name);
        if (!read) {
            text += "unreadable: " + read.error().message();
        } else if (!*read) {
            text += "absent";
        } else {
            text += describe_reg_data(**read);
        }
        text += "\n";
    };
    for (const auto& row : tweak_catalog()) {
        for (const auto& step : row.actions) {
            if (const auto* set = std::get_if<action::RegSet>(&step)) {
                add(set->hive, set->path, set->name);
            } else if (const auto* removal = std::get_if<action::RegDelete>(&step)) {
                add(removal->hive, removal->path, removal->name);
            }
        }
    }
    return text;
}

// Under Wine the host's memory-backed folder is reachable through drive Z:.
std::filesystem::path scratch_parent() {
    std::error_code error;
    if (std::filesystem::is_directory("Z:\\dev\\shm", error)) {
        return "Z:\\dev\\shm";
    }
    return std::filesystem::temp_directory_path();
}

int child_run_budget() { return 12; }

} // namespace varnowlet::testing
