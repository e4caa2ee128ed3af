/*
 * Picks single records out of MachineFacts: the first discrete GPU, or else whichever is listed
 * first, the volume flagged as the system one, and a display label naming a GPU vendor.
 */
#include "machine_facts.h"

namespace varnowlet {

std::optional<GpuInfo> primary_gpu(const MachineFacts &facts) {
    for (const auto &gpu : facts.gpus) {
        if (!gpu.integrated) {
            return gpu;
        }
    }
    if (facts.gpus.empty()) {
        return std::nullopt;
    }
    return facts.gpus.front();
}

std::optional<FixedVolume> system_volume(const MachineFacts &facts) {
    for (const auto &volume : facts.volumes) {
        if (volume.is_system) {
            return volume;
        }
    }
    return std::nullopt;
}

std::string gpu_label(GpuVendor vendor, std::string_view value_name) {
    // Any vendor other than Nvidia or Amd, Other included, falls to "Intel": (Other, "Clock")
    // gives "GPU (Intel) Clock".
    std::string_view name = vendor == GpuVendor::Nvidia ? "NVIDIA"
                            : vendor == GpuVendor::Amd  ? "AMD"
                                                        : "Intel";
    return "GPU (" + std::string(name) + ") " + std::string(value_name);
}

} // namespace varnowlet
