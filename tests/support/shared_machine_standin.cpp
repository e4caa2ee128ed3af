/*
 * Keeps the simulated machine in a state file in the data folder, so a test and its child
 * processes share it. Each process attaches to that file. Every operation that replaces the state
 * first clears memory with reset() and then attaches again, so the state is read back from the
 * file.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/util.h"
#include "platform/data_folder.h"
#include "platform/standin.h"
#include "support/seeded_machine.h"
#include "support/shared_machine.h"

namespace varnowlet::testing {

namespace {
std::filesystem::path state_file() { return data_file("standin-machine.json"); }
} // namespace

void attach_shared_machine() { standin::machine().attach_state_file(state_file()); }

// reset comes before the file is removed and attached again, so neither memory nor an earlier file
// carries into the fresh seed.
void seed_shared_machine() {
    standin::machine().reset();
    std::error_code ignored;
    std::filesystem::remove(state_file(), ignored);
    attach_shared_machine();
    seed_machine();
}

// Copies the state file byte for byte; a missing file gives an empty string.
std::string save_shared_machine() {
    std::ifstream in(state_file(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void restore_shared_machine(const std::string& saved) {
    standin::machine().reset();
    std::ofstream(state_file(), std::ios::binary | std::ios::trunc) << saved;
    attach_shared_machine();
}

void reload_shared_machine() {
    standin::machine().reset();
    attach_shared_machine();
}

std::string machine_snapshot() { return standin::machine().registry_text(); }

std::filesystem::path scratch_parent() {
    std::error_code error;
    // Errors from the check are swallowed, so a path that cannot be examined falls back to the
    // temporary folder.
    if (std::filesystem::is_directory("/dev/shm", error)) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

int child_run_budget() { return 30; }

} // namespace varnowlet::testing
