// Fit rules: whether a tweak row suits this machine. Pure functions of the machine facts,
// except the service rules, which read one registry value each.
#pragma once

#include <string_view>

#include "tweaks/tweak.h"

namespace varnowlet {

TweakFit fit_always(const MachineFacts& facts);
TweakFit fit_mains_only(const MachineFacts& facts);
TweakFit fit_laptop_caution(const MachineFacts& facts);
TweakFit fit_windows11_only(const MachineFacts& facts);
TweakFit fit_trim(const MachineFacts& facts);
TweakFit fit_needs_nvidia(const MachineFacts& facts);
TweakFit fit_needs_amd(const MachineFacts& facts);
TweakFit fit_mpo_off(const MachineFacts& facts);
TweakFit fit_hags(const MachineFacts& facts);
TweakFit fit_service_installed(std::string_view service);
TweakFit fit_sysmain_service(const MachineFacts& facts);
TweakFit fit_search_service(const MachineFacts& facts);
TweakFit fit_diagtrack_service(const MachineFacts& facts);
TweakFit fit_delivery_service(const MachineFacts& facts);
TweakFit fit_nvidia_driver_service(const MachineFacts& facts);
TweakFit fit_nvidia_telemetry_service(const MachineFacts& facts);

} // namespace varnowlet
