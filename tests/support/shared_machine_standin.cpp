#include <filesystem>

#include "common/util.h"
#include "platform/standin.h"
#include "support/seeded_machine.h"
#include "support/shared_machine.h"

namespace varnowlet::testing {

namespace {
std::filesystem::path state_file() { return data_file("standin-machine.json"); }
} // namespace

void attach_shared_machine() { standin::machine().attach_state_file(state_file()); }

void seed_shared_machine() {
    standin::machine().reset();
    std::error_code ignored;
    std::filesystem::remove(state_file(), ignored);
    attach_shared_machine();
    seed_machine();
}

void reload_shared_machine() {
    standin::machine().reset();
    attach_shared_machine();
}

std::string machine_snapshot() { return standin::machine().registry_text(); }

std::filesystem::path scratch_parent() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

int child_run_budget() { return 60; }

} // namespace varnowlet::testing
