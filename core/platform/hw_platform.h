// What the machine probe and the live sample read from the system itself. Implemented in
// hw_win32.cpp and hw_standin.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hw.h"

namespace varnowlet::hw_platform {

std::uint64_t active_processor_count();

struct MemoryStatus {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
};
std::optional<MemoryStatus> memory_status();
std::optional<CpuTimes> system_times();

// As Windows reports them: AC line 0 offline, 1 online, 255 unknown; battery flag 128 no
// battery, 255 unknown.
struct PowerStatus {
    std::uint8_t ac_line = 255;
    std::uint8_t battery_flag = 255;
};
std::optional<PowerStatus> power_status();

// The current mode (without max_refresh_hz) and the first modes the display offers.
struct DisplayModes {
    DisplayMode current;
    std::vector<DisplayMode> modes;
};
std::optional<DisplayModes> display_modes();

struct VolumeEntry {
    std::string root; // "C:\" on Windows, the mount point on the stand-in
    std::string drive;
    std::string label;
    std::string file_system;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};
std::vector<VolumeEntry> fixed_volumes();

std::uint64_t uptime_secs();
// The machine's own architecture, also when this process runs emulated.
std::string native_architecture();
std::vector<CoreRecord> core_records();

} // namespace varnowlet::hw_platform
