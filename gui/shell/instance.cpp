#include "shell/instance.h"

#include <cstdio>
#include <thread>

namespace varnowlet::gui {

namespace {

constexpr auto ask_patience = std::chrono::seconds(2);
constexpr auto ask_pace = std::chrono::milliseconds(25);

// The running copy listens from just after it took the lock: a start that comes in between
// tries again for a moment, and says so when nobody heard it.
void ask_to_front(const std::filesystem::path& data_folder) {
    const auto deadline = std::chrono::steady_clock::now() + ask_patience;
    while (!platform::ask_running_copy_to_front(data_folder)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr,
                         "varnowlet: could not ask the running copy to come to the front\n");
            return;
        }
        std::this_thread::sleep_for(ask_pace);
    }
}

} // namespace

InstanceStart claim_instance(const CommandLine& line, const std::filesystem::path& data_folder,
                             std::chrono::milliseconds patience) {
    InstanceStart start;
    auto lock = platform::claim_instance_lock(
        data_folder, line.after_restart ? patience : std::chrono::milliseconds(0));
    if (lock) {
        start.run = true;
        start.lock.emplace(std::move(*lock));
        // At once: a start while this copy is still starting up is heard and kept.
        start.lock->listen_for_front_requests();
        return start;
    }
    if (lock.error().code != os_code::already_exists) {
        std::fprintf(stderr, "varnowlet: could not take the single-copy lock: %s\n",
                     lock.error().message().c_str());
        start.run = true;
        return start;
    }
    if (line.after_restart) {
        const auto seconds = (patience.count() + 999) / 1000;
        start.exit_status = 1;
        start.message = "The earlier Varnowlet window did not close within " +
                        std::to_string(seconds) +
                        " s, so the copy with administrator rights stopped to keep the change "
                        "journal safe. Close the other Varnowlet window, then start Varnowlet "
                        "again as administrator.";
        platform::ask_running_copy_to_front(data_folder);
        return start;
    }
    if (!line.auto_start) ask_to_front(data_folder);
    return start;
}

} // namespace varnowlet::gui
