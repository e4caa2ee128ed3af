// The machine as Windows reports it.
#include <windows.h>

#include "common/util.h"
#include "platform/hw_platform.h"
#include "platform/power_api_win32.h"
#include "platform/win32_handle.h"

namespace varnowlet {

namespace {

// Stops at the first NUL but never reads past capacity, so an unterminated buffer still gives at
// most capacity characters before narrowing.
std::string text_until_nul(const wchar_t* text, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && text[length] != L'\0') {
        ++length;
    }
    return win32::narrow(std::wstring_view(text, length));
}

// Keeps only size, refresh rate and colour depth; every other DEVMODEW field is dropped.
DisplayMode mode_of(const DEVMODEW& mode) {
    DisplayMode out;
    out.width = mode.dmPelsWidth;
    out.height = mode.dmPelsHeight;
    out.refresh_hz = mode.dmDisplayFrequency;
    out.bits_per_pixel = mode.dmBitsPerPel;
    return out;
}

} // namespace

namespace hw_platform {

// Counts processors across all processor groups, not only the calling thread's group.
std::uint64_t active_processor_count() { return GetActiveProcessorCount(ALL_PROCESSOR_GROUPS); }

std::optional<MemoryStatus> memory_status() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx needs dwLength set before the call or it fails.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        return std::nullopt;
    }
    return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
}

std::optional<CpuTimes> system_times() {
    FILETIME idle{};
    FILETIME kernel{};
    FILETIME user{};
    // A failed call gives no value rather than zero times.
    if (!GetSystemTimes(&idle, &kernel, &user)) {
        return std::nullopt;
    }
    return CpuTimes{win32::filetime_value(idle), win32::filetime_value(kernel),
                    win32::filetime_value(user)};
}

std::optional<PowerStatus> power_status() {
    SYSTEM_POWER_STATUS status{};
    if (!GetSystemPowerStatus(&status)) {
        return std::nullopt;
    }
    // Passes the raw ACLineStatus and BatteryFlag codes on without mapping them.
    return PowerStatus{status.ACLineStatus, status.BatteryFlag};
}

std::optional<DisplayModes> display_modes() {
    DEVMODEW current{};
    // dmSize must be set on each DEVMODEW handed to EnumDisplaySettingsW, here and in the loop.
    current.dmSize = sizeof(current);
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current)) {
        return std::nullopt;
    }
    DisplayModes modes{mode_of(current), {}};
    // Enumerates modes by index from 0 until the call fails, stopping after 512 at most; modes are
    // kept as reported, repeats included.
    for (DWORD index = 0; index < 512; ++index) {
        DEVMODEW mode{};
        mode.dmSize = sizeof(mode);
        if (!EnumDisplaySettingsW(nullptr, index, &mode)) {
            break;
        }
        modes.modes.push_back(mode_of(mode));
    }
    return modes;
}

// Tries every letter from A to Z and keeps only fixed drives whose space query succeeds with a
// nonzero total.
std::vector<VolumeEntry> fixed_volumes() {
    std::vector<VolumeEntry> volumes;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        const std::wstring wide_root = win32::wide(root);
        if (GetDriveTypeW(wide_root.c_str()) != DRIVE_FIXED) {
            continue;
        }
        ULARGE_INTEGER available{};
        ULARGE_INTEGER total{};
        ULARGE_INTEGER free{};
        if (!GetDiskFreeSpaceExW(wide_root.c_str(), &available, &total, &free) ||
            total.QuadPart == 0) {
            continue;
        }
        wchar_t label[64] = {};
        wchar_t file_system[32] = {};
        // On failure both buffers are cleared, so the drive is still listed with an empty label
        // and file system.
        if (!GetVolumeInformationW(wide_root.c_str(), label, 64, nullptr, nullptr, nullptr,
                                   file_system, 32)) {
            label[0] = L'\0';
            file_system[0] = L'\0';
        }
        // The free figure is the drive's total free bytes, not the caller's quota-limited
        // available bytes.
        volumes.push_back(VolumeEntry{root, std::string(1, letter) + ":", text_until_nul(label, 64),
                                      text_until_nul(file_system, 32), total.QuadPart,
                                      free.QuadPart});
    }
    return volumes;
}

// GetTickCount64 does not wrap; whole seconds are truncated, so 90500 ms gives 90.
std::uint64_t uptime_secs() { return GetTickCount64() / 1000; }

std::string native_architecture() {
    // IsWow64Process2 names the machine even to an emulated x64 process on ARM64.
    using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    // IsWow64Process2 is looked up at run time; when it is absent or fails, GetNativeSystemInfo is
    // used instead.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto is_wow64_process2 =
        kernel ? reinterpret_cast<IsWow64Process2Fn>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")))
               : nullptr;
    USHORT process_machine = 0;
    USHORT native_machine = 0;
    if (is_wow64_process2 &&
        is_wow64_process2(GetCurrentProcess(), &process_machine, &native_machine)) {
        return architecture_name(native_machine);
    }
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        return architecture_name(0x8664);
    case PROCESSOR_ARCHITECTURE_ARM64:
        return architecture_name(0xAA64);
    case PROCESSOR_ARCHITECTURE_INTEL:
        return architecture_name(0x014C);
    default:
        // Any architecture not listed maps to architecture_name(0).
        return architecture_name(0);
    }
}

std::vector<CoreRecord> core_records() {
    DWORD length = 0;
    // The first call, with no buffer, only reports the needed size; zero means none was reported.
    GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &length);
    if (length == 0) {
        return {};
    }
    std::vector<std::uint8_t> buffer(length);
    if (!GetLogicalProcessorInformationEx(
            RelationProcessorCore,
            reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data()), &length)) {
        return {};
    }
    // The second call may report fewer bytes than were allocated, so trimming stops
    // parse_core_records from reading unused trailing bytes.
    buffer.resize(std::min<std::size_t>(buffer.size(), length));
    return parse_core_records(buffer);
}

} // namespace hw_platform

namespace platform {

std::vector<CpuClock> cpu_clocks() {
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    // Through the power-management table, so clocks follow its all-or-none rule.
    const auto& power = win32::power_api();
    // No processors or no power-management table gives an empty list.
    if (count == 0 || !power) {
        return {};
    }
    const auto call = power->call_nt_power_information;
    // PROCESSOR_POWER_INFORMATION: number, max MHz, current MHz, MHz limit, idle states.
    constexpr int processor_information = 11;
    // Six ULONGs per processor, passed to the call as a size in bytes; a negative status gives an
    // empty list.
    std::vector<ULONG> records(static_cast<std::size_t>(count) * 6, 0);
    if (call(processor_information, nullptr, 0, records.data(),
             static_cast<ULONG>(records.size() * sizeof(ULONG))) < 0) {
        return {};
    }
    std::vector<CpuClock> clocks;
    for (std::size_t i = 0; i < count; ++i) {
        // Field 2 is current MHz and field 1 is max MHz, so processor 3's current clock is
        // records[20].
        clocks.push_back(CpuClock{records[i * 6 + 2], records[i * 6 + 1]});
    }
    return clocks;
}

// Merges the per-core records from hw_platform::core_records into core classes.
CoreClasses core_classes() { return merge_core_classes(hw_platform::core_records()); }

} // namespace platform
} // namespace varnowlet
