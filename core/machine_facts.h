// The machine facts the tweak engine reads. Stop-gap copy of the platform layer's records
// until its probe lands; field names and meanings are the probe's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnowlet {

enum class CpuVendor : std::uint8_t { Intel = 0, Amd = 1, Other = 2 };
enum class GpuVendor : std::uint8_t { Nvidia = 0, Amd = 1, Intel = 2, Other = 3 };

// An efficiency class paired with a 64-bit mask; the defaulted operator== compares both fields.
struct CoreClass {
    std::uint8_t efficiency_class = 0;
    std::uint64_t mask = 0;
    bool operator==(const CoreClass &) const = default;
};

// primary_gpu reads integrated: the first record with integrated false wins over every integrated
// one, whatever its place in the list.
struct GpuInfo {
    std::string name;
    std::string driver_version;
    std::optional<std::uint32_t> model_number;
    std::uint64_t memory = 0;
    bool integrated = false;
    GpuVendor vendor = GpuVendor::Other;
    bool operator==(const GpuInfo &) const = default;
};

struct MemoryModule {
    std::string locator;
    std::string kind;
    std::string manufacturer;
    std::uint64_t size = 0;
    std::uint32_t rated_mts = 0;
    std::uint32_t configured_mts = 0;
    bool operator==(const MemoryModule &) const = default;
};

// system_volume returns the first volume with is_system set, so if several are flagged only the
// first one counts.
struct FixedVolume {
    std::string drive;
    std::string label;
    std::string file_system;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    bool is_system = false;
    // Defaults to 2, so a volume that nobody filled in reads as unknown rather than as having no
    // penalty.
    std::uint8_t seek_penalty = 2; // 0 none, 1 rotating, 2 unknown
    bool operator==(const FixedVolume &) const = default;
};

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_hz = 0;
    std::uint32_t max_refresh_hz = 0;
    std::uint32_t bits_per_pixel = 0;
    bool operator==(const DisplayMode &) const = default;
};

// Unlike its member records this declares no operator==, so two whole records cannot be compared
// with ==. A default record has cpu_name "Unknown CPU", one logical processor, system drive "C:",
// no display, no chassis and every flag false.
struct MachineFacts {
    std::string cpu_name = "Unknown CPU";
    std::string cpu_identifier;
    std::vector<CoreClass> core_classes;
    std::uint64_t physical_cores = 0;
    // Starts at 1 rather than 0, so a default record still counts one logical processor.
    std::uint64_t logical_processors = 1;
    std::uint64_t performance_mask = 0;
    std::uint64_t efficiency_mask = 0;
    std::uint32_t cpu_mhz = 0;
    std::uint32_t cpu_current_mhz = 0;
    std::uint32_t cpu_max_mhz = 0;
    CpuVendor cpu_vendor = CpuVendor::Other;
    std::vector<GpuInfo> gpus;
    std::vector<MemoryModule> memory_modules;
    std::string memory_type;
    std::uint64_t total_memory = 0;
    std::uint64_t available_memory = 0;
    std::uint64_t installed_memory = 0;
    std::uint8_t memory_channels = 0;
    std::string windows_name;
    std::string display_version;
    std::string edition;
    std::string architecture;
    std::uint32_t build = 0;
    std::uint32_t ubr = 0;
    std::vector<FixedVolume> volumes;
    std::vector<std::string> disk_models;
    std::string system_drive = "C:";
    // Empty when no display mode has been recorded.
    std::optional<DisplayMode> display;
    std::uint64_t uptime_secs = 0;
    std::optional<std::uint8_t> chassis;
    bool laptop = false;
    bool handheld = false;
    bool tablet = false;
    bool virtual_machine = false;
    bool s_mode = false;
    bool elevated = false;
};

// The first GPU with integrated false, else the first listed, else none for an empty list.
std::optional<GpuInfo> primary_gpu(const MachineFacts &facts);
std::optional<FixedVolume> system_volume(const MachineFacts &facts);
// "GPU (NVIDIA) name"; meant for the three named vendors only.
std::string gpu_label(GpuVendor vendor, std::string_view value_name);

} // namespace varnowlet
