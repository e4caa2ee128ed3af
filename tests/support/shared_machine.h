// The machine that a test and the child processes it starts share: on the stand-in its state
// lives in a file in the data folder, on Windows it is the real registry.
#pragma once

#include <filesystem>
#include <string>

namespace varnowlet::testing {

// Makes this process use the shared state (the child calls it first).
void attach_shared_machine();
// Starts the shared state afresh from the seeded gaming machine (stand-in); Windows keeps its own.
void seed_shared_machine();
// The shared state as it stands, and putting it back later: much quicker than seeding again.
std::string save_shared_machine();
void restore_shared_machine(const std::string& saved);
// Forgets what this process holds in memory and reads the shared state again, as a restart does.
void reload_shared_machine();
// Every value a tweak can change, as text, for comparing two moments.
std::string machine_snapshot();
// A folder for data that is written durably many times a second: a memory-backed one where the
// system has it (its flushes cost nothing), else the temporary folder.
std::filesystem::path scratch_parent();
// How many child runs one kill test may afford: a child costs about 10 ms on the stand-in and
// several times that under Wine.
int child_run_budget();

} // namespace varnowlet::testing
