// The machine: hardware and Windows facts read once, the firmware's SMBIOS table, the live
// sample taken a few times a second, and the short texts the screens make of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/api.h"

namespace varnowlet {

enum class CpuVendor : std::uint8_t { Intel = 0, Amd = 1, Other = 2 };
enum class GpuVendor : std::uint8_t { Nvidia = 0, Amd = 1, Intel = 2, Other = 3 };

struct GpuInfo {
    std::string name; // DriverDesc as stored
    std::string driver_version;
    std::optional<std::uint32_t> model_number; // first run of digits in the name
    std::uint64_t memory = 0;                  // bytes
    bool integrated = false;
    GpuVendor vendor = GpuVendor::Other;
    bool operator==(const GpuInfo&) const = default;
};

struct MemoryModule {
    std::string locator; // slot name
    std::string kind;    // "DDR4", "DDR5", ... or "RAM"
    std::string manufacturer;
    std::uint64_t size = 0; // bytes
    std::uint32_t rated_mts = 0;
    std::uint32_t configured_mts = 0;
    bool operator==(const MemoryModule&) const = default;
};

struct FixedVolume {
    std::string drive; // "C:" on Windows, the mount point on the stand-in
    std::string label;
    std::string file_system;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    bool is_system = false;
    std::uint8_t seek_penalty = 2; // 0 none, 1 rotating, 2 unknown
    bool operator==(const FixedVolume&) const = default;
};

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refresh_hz = 0;
    std::uint32_t max_refresh_hz = 0;
    std::uint32_t bits_per_pixel = 0;
    bool operator==(const DisplayMode&) const = default;
};

struct MachineFacts {
    // processor
    std::string cpu_name = "Unknown CPU";
    std::string cpu_identifier;
    std::vector<CoreClass> core_classes; // empty unless two classes or more
    std::uint64_t physical_cores = 0;
    std::uint64_t logical_processors = 1;
    std::uint64_t performance_mask = 0;
    std::uint64_t efficiency_mask = 0;
    std::uint32_t cpu_mhz = 0;
    std::uint32_t cpu_current_mhz = 0;
    std::uint32_t cpu_max_mhz = 0;
    CpuVendor cpu_vendor = CpuVendor::Other;
    // graphics
    std::vector<GpuInfo> gpus; // integrated adapters first
    // memory
    std::vector<MemoryModule> memory_modules;
    std::string memory_type;
    std::uint64_t total_memory = 0;
    std::uint64_t available_memory = 0;
    std::uint64_t installed_memory = 0;
    std::uint8_t memory_channels = 0;
    // Windows
    std::string windows_name;
    std::string display_version;
    std::string edition;
    std::string architecture; // of the machine, not of this process
    std::uint32_t build = 0;
    std::uint32_t ubr = 0;
    // storage
    std::vector<FixedVolume> volumes;
    std::vector<std::string> disk_models;
    std::string system_drive = "C:";
    // display
    std::optional<DisplayMode> display;
    // machine
    std::uint64_t uptime_secs = 0;
    std::optional<std::uint8_t> chassis;
    bool laptop = false;
    bool handheld = false;
    bool tablet = false;
    bool virtual_machine = false;
    bool s_mode = false;
    bool elevated = false;
};

// Reads the machine once. Never fails: a missing source leaves its fields at their defaults.
MachineFacts probe_machine();

// ---- SMBIOS ----

// One structure of the SMBIOS table; views into the table bytes.
struct SmbiosStructure {
    std::span<const std::uint8_t> formatted; // the formatted area, header included
    std::uint8_t kind = 0;
    std::vector<std::string_view> strings; // invalid UTF-8 stands as an empty string
};

// Walks a raw SMBiosData value (8-byte header, then the structures). Malformed data ends the
// list early; nothing is read past the end.
std::vector<SmbiosStructure> walk_smbios(std::span<const std::uint8_t> data);
// The strings of the first structure of that type joined by blanks; empty when none.
std::string smbios_strings(std::uint8_t kind);
bool is_virtual_machine();

// ---- live sample ----

// The previous system processor counters, in 100-ns units (kernel includes idle).
struct CpuTimes {
    std::uint64_t idle = 0;
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
};

struct LiveSample {
    std::uint64_t memory_used = 0;
    std::uint64_t memory_total = 0;
    std::uint64_t process_count = 0;
    float cpu_busy = 0; // 0 to 1 since the previous sample
    std::uint32_t cpu_current_mhz = 0;
    std::uint32_t cpu_max_mhz = 0;
    float timer_ms = 0; // 0 when unknown
    bool on_ac = false;
};

// One machine-wide reading; updates times for the next call. Never fails.
LiveSample sample_machine(CpuTimes& times);

// ---- text helpers ----

std::string clean_cpu_name(std::string_view brand);
std::optional<GpuInfo> primary_gpu(const MachineFacts& facts);
std::optional<FixedVolume> system_volume(const MachineFacts& facts);
// Whether a volume root is the system drive's: as Windows writes it (C:\ for C:) or, where
// drives are mount points, the folder the system drive maps to.
bool is_system_root(std::string_view root, std::string_view system_drive);
std::string machine_line(const MachineFacts& facts);
std::string memory_line(const MachineFacts& facts);
std::string windows_build_text(std::uint32_t build, std::uint32_t ubr);
std::string display_mode_text(const DisplayMode& mode);
// "GPU (NVIDIA) name"; meant for the three named vendors only.
std::string gpu_label(GpuVendor vendor, std::string_view value_name);

// ---- the rules, usable on their own ----

// One physical core as the processor information lists it.
struct CoreRecord {
    std::uint8_t efficiency_class = 0;
    std::uint64_t mask = 0;
    std::uint16_t group = 0;
};
// Walks a buffer of processor-core relationship records; nothing is read past its end.
std::vector<CoreRecord> parse_core_records(std::span<const std::uint8_t> buffer);
// Classes in ascending order. Only group 0 masks count: the affinity calls act on that group,
// and bits of another group would name other processors.
CoreClasses merge_core_classes(const std::vector<CoreRecord>& cores);

// Vendor and whether the adapter shares system memory, from its name.
std::pair<GpuVendor, bool> classify_gpu(std::string_view name);
std::optional<std::uint32_t> model_number_of(std::string_view name);
// Integrated adapters first, then by memory, largest first; ties keep their order.
void sort_gpus(std::vector<GpuInfo>& gpus);

std::string memory_type_name(std::uint8_t code);
std::vector<MemoryModule> memory_modules_of(const std::vector<SmbiosStructure>& table);
std::optional<std::uint8_t> chassis_of(const std::vector<SmbiosStructure>& table);
bool names_handheld(std::string_view lowercase_text);
bool names_virtual_machine(std::string_view lowercase_text);
// battery_flag: none when the power status cannot be read.
bool is_laptop(std::optional<std::uint8_t> battery_flag, std::optional<std::uint8_t> chassis);

// "Windows 10" becomes "Windows 11" from build 22000 on.
std::string corrected_windows_name(std::string name, std::uint32_t build);
// The model named by a disk driver's device instance path; none for USB mass storage.
std::optional<std::string> disk_model_of(std::string_view instance);
// The current mode with the highest refresh rate below 1000 Hz of its size and depth.
DisplayMode with_max_refresh(DisplayMode current, const std::vector<DisplayMode>& modes);
// The architecture name of a Windows image machine code ("x86_64", "aarch64", ...).
std::string architecture_name(std::uint16_t machine);

// The device a drive root names for the storage query: C:\ and C: both give \\.\C:.
std::string volume_device_path(std::string_view drive_root);

// Processor load since times, which is then replaced by now.
float update_cpu_busy(CpuTimes& times, const CpuTimes& now);

} // namespace varnowlet
