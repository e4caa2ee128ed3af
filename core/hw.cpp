/*
 * Gives every machine-probe entry point a fixed answer without reading the system: default-built
 * records, empty strings and lists, no value for the optional lookups, false for the
 * virtual-machine check, and clean_cpu_name's brand text returned unchanged.
 */
#include "hw.h"

namespace varnowlet {

MachineFacts probe_machine() {
    return {};
}
std::vector<SmbiosStructure> walk_smbios(std::span<const std::uint8_t>) {
    return {};
}
std::string smbios_strings(std::uint8_t) {
    return {};
}
bool is_virtual_machine() {
    return false;
}
// The passed CPU times are left as they are and a default sample is returned.
LiveSample sample_machine(CpuTimes &) {
    return {};
}
std::string clean_cpu_name(std::string_view brand) {
    return std::string(brand);
}
std::optional<GpuInfo> primary_gpu(const MachineFacts &) {
    return std::nullopt;
}
std::optional<FixedVolume> system_volume(const MachineFacts &) {
    return std::nullopt;
}
std::string machine_line(const MachineFacts &) {
    return {};
}
std::string memory_line(const MachineFacts &) {
    return {};
}
std::string windows_build_text(std::uint32_t, std::uint32_t) {
    return {};
}
std::string display_mode_text(const DisplayMode &) {
    return {};
}
std::string gpu_label(GpuVendor, std::string_view) {
    return {};
}

} // namespace varnowlet
