/*
 * Decides for each tweak row whether it suits this machine, answering fits, caution with a reason,
 * or unavailable with a reason. Most rules read only the MachineFacts: the laptop flag, the
 * Windows build number, the adapter list and the system volume. The vendor rules look at the first
 * non-integrated adapter that first_discrete finds, while the two NVIDIA service rules ask
 * primary_gpu instead, so the two kinds of rule can disagree on one machine. The service rules
 * look for the service's Start value under the HKLM Services key, and the named wrappers ignore
 * the facts and pass a fixed service name.
 */
#include "tweaks/fit.h"

#include <algorithm>
#include <string>

#include "platform/registry.h"

namespace varnowlet {

namespace {

// Walks facts.gpus in list order and returns the first adapter not flagged integrated, or null
// when the list is empty or every adapter is integrated. The pointer points into facts, so it
// stays valid only while facts does.
const GpuInfo* first_discrete(const MachineFacts& facts) {
    for (const auto& gpu : facts.gpus) {
        if (!gpu.integrated) {
            return &gpu;
        }
    }
    return nullptr;
}

// Checks whichever adapter primary_gpu reports, not the first discrete one; a missing primary
// counts as not NVIDIA.
bool primary_is_nvidia(const MachineFacts& facts) {
    const auto primary = primary_gpu(facts);
    return primary && primary->vendor == GpuVendor::Nvidia;
}

} // namespace

TweakFit fit_always(const MachineFacts&) { return TweakFit::fits(); }

TweakFit fit_mains_only(const MachineFacts& facts) {
    // Only the laptop flag matters: desktops always fit, and laptops get a caution rather than
    // unavailable, so the row can still be applied.
    if (facts.laptop) {
        return TweakFit::caution("Laptop: real gain, but only with the charger connected - on "
                                 "battery Windows will fight this setting.");
    }
    return TweakFit::fits();
}

TweakFit fit_laptop_caution(const MachineFacts& facts) {
    if (facts.laptop) {
        return TweakFit::caution(
            "Laptop: this keeps the CPU and GPU hot and drains the battery. Use it on wall power.");
    }
    return TweakFit::fits();
}

TweakFit fit_windows11_only(const MachineFacts& facts) {
    // Builds below 22000 count as Windows 10 for this rule. For example, build 19045 gives
    // unavailable and build 22631 gives fits.
    if (facts.build < 22000) {
        return TweakFit::unavailable("Windows 11 only: this setting did not exist on Windows 10, "
                                     "so nothing would read it.");
    }
    return TweakFit::fits();
}

TweakFit fit_trim(const MachineFacts& facts) {
    const auto volume = system_volume(facts);
    // Only a seek penalty of exactly 1 blocks TRIM. An unknown system volume, or any other value,
    // lets the row fit.
    if (volume && volume->seek_penalty == 1) {
        return TweakFit::unavailable("System disk is a hard drive; TRIM does not apply.");
    }
    return TweakFit::fits();
}

TweakFit fit_needs_nvidia(const MachineFacts& facts) {
    // Only the first discrete adapter counts. A machine with integrated graphics only, or one with
    // an AMD discrete card listed before an NVIDIA one, gets unavailable.
    const GpuInfo* gpu = first_discrete(facts);
    if (gpu && gpu->vendor == GpuVendor::Nvidia) {
        return TweakFit::fits();
    }
    return TweakFit::unavailable(
        "No NVIDIA adapter was detected. This is an NVIDIA driver setting.");
}

TweakFit fit_needs_amd(const MachineFacts& facts) {
    const GpuInfo* gpu = first_discrete(facts);
    if (gpu && gpu->vendor == GpuVendor::Amd) {
        return TweakFit::fits();
    }
    return TweakFit::unavailable("No AMD adapter was detected. This is an AMD driver setting.");
}

TweakFit fit_mpo_off(const MachineFacts& facts) {
    // With no adapters at all the answer is unavailable. With any adapter the result is always a
    // caution, never fits, and its wording is chosen in order: NVIDIA discrete first, then laptop,
    // then the general text.
    if (facts.gpus.empty()) {
        return TweakFit::unavailable("No display adapter was detected, so there is no overlay "
                                     "path to switch off.");
    }
    const GpuInfo* gpu = first_discrete(facts);
    if (gpu && gpu->vendor == GpuVendor::Nvidia) {
        return TweakFit::caution("Only try this if you see flicker or stutter with a "
                                 "multi-monitor setup. It reduces overlapping layers, at a small "
                                 "cost in power.");
    }
    if (facts.laptop) {
        return TweakFit::caution(
            "Only try this if you see overlay flicker or a stutter that follows a window around. "
            "Laptops use overlay planes to save battery, so the compositor then does work that "
            "was free.");
    }
    return TweakFit::caution(
        "Only try this if you see overlay flicker or stutter. It costs a little power for no gain "
        "otherwise.");
}

TweakFit fit_hags(const MachineFacts& facts) {
    // The build check comes before any adapter check, so older builds are unavailable whatever
    // graphics they have.
    if (facts.build < 19041) {
        return TweakFit::unavailable("Hardware-accelerated GPU scheduling needs Windows 10 2004 "
                                     "(build 19041) or newer.");
    }
    // Any discrete adapter decides the answer on its own. Vendor Other breaks out of the switch
    // into the unknown-adapter caution.
    if (const GpuInfo* gpu = first_discrete(facts)) {
        switch (gpu->vendor) {
        case GpuVendor::Nvidia:
        case GpuVendor::Amd:
            return TweakFit::caution("Works on most modern discrete GPUs. Some titles run "
                                     "smoother with it off - benchmark both ways.");
        case GpuVendor::Intel:
            return TweakFit::caution(
                "Intel Arc supports it; older Intel discrete parts vary. Benchmark both ways.");
        case GpuVendor::Other:
            break;
        }
        return TweakFit::caution("Unknown adapter, so this is a measure-it-yourself change "
                                 "rather than a safe default.");
    }
    // Reached only without a discrete adapter, so any adapter listed here is integrated.
    // Integrated graphics on builds 19041 to 21999 fall through to unavailable.
    if (!facts.gpus.empty() && facts.build >= 22000) {
        return TweakFit::caution(
            "Integrated graphics: Windows 11 lets the iGPU schedule its own queue. Expect steadier "
            "pacing rather than more fps, and a little battery cost. Requires a restart.");
    }
    return TweakFit::unavailable(
        "No display adapter was detected that can schedule its own queue.");
}

TweakFit fit_service_installed(std::string_view service) {
    const std::string key = "SYSTEM\\CurrentControlSet\\Services\\" + std::string(service);
    const auto read = reg_read_value(Hive::Hklm, key, "Start");
    // Only a successful read that also yields a value counts as installed. A missing key, a
    // missing Start value or a failed read all make the row unavailable.
    if (read && *read) {
        return TweakFit::fits();
    }
    return TweakFit::unavailable(
        "That service is not installed on this machine, so there is nothing to switch off.");
}

TweakFit fit_sysmain_service(const MachineFacts&) { return fit_service_installed("SysMain"); }
TweakFit fit_search_service(const MachineFacts&) { return fit_service_installed("WSearch"); }
TweakFit fit_diagtrack_service(const MachineFacts&) { return fit_service_installed("DiagTrack"); }
TweakFit fit_delivery_service(const MachineFacts&) { return fit_service_installed("DoSvc"); }

// The primary adapter is checked before the registry, so a machine whose primary adapter is not
// NVIDIA never reads the service key.
TweakFit fit_nvidia_driver_service(const MachineFacts& facts) {
    if (!primary_is_nvidia(facts)) {
        return TweakFit::unavailable("No NVIDIA driver service was found on this machine.");
    }
    return fit_service_installed("nvlddmkm");
}

TweakFit fit_nvidia_telemetry_service(const MachineFacts& facts) {
    if (!primary_is_nvidia(facts)) {
        return TweakFit::unavailable(
            "No NVIDIA adapter was detected, so its telemetry service is not here either.");
    }
    return fit_service_installed("NvTelemetryContainer");
}

} // namespace varnowlet
