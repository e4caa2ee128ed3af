#include "shell/instance.h"

#include <cstdio>

namespace varnowlet::gui {

InstanceStart claim_instance(const CommandLine& line, const std::filesystem::path& data_folder,
                             std::chrono::milliseconds patience) {
    InstanceStart start;
    auto lock = platform::claim_instance_lock(
        data_folder, line.after_restart ? patience : std::chrono::milliseconds(0));
    if (lock) {
        start.run = true;
        start.lock.emplace(std::move(*lock));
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
    if (!line.auto_start) platform::ask_running_copy_to_front(data_folder);
    return start;
}

} // namespace varnowlet::gui
