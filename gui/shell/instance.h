// One running copy per user: how a start meets a copy that is already running.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/instance_lock.h"
#include "shell/command_line.h"

namespace varnowlet::gui {

// How long the elevated copy waits for the copy it replaces to finish its exit steps.
inline constexpr std::chrono::milliseconds restart_patience{15000};

struct InstanceStart {
    bool run = false;                           // false: end at once with exit_status
    std::optional<platform::InstanceLock> lock; // held while this copy runs, listening
    int exit_status = 0;
    std::string message; // for the user when this start gives up; empty otherwise
};

// Takes the lock of the data folder and at once listens for later starts' requests to come to
// the front (on Windows on the calling thread). When another copy holds it: a start from the Start
// menu brings that copy's window forward and ends with 0, a sign-in start (--auto) ends quietly
// with 0, and the elevated copy of a restart waits up to `patience` before it gives up with a
// message. A lock that cannot be made at all (an unwritable data folder) does not stop the program.
InstanceStart claim_instance(const CommandLine& line, const std::filesystem::path& data_folder,
                             std::chrono::milliseconds patience = restart_patience);

} // namespace varnowlet::gui
