// The machine as Linux shows it in /proc and /sys; the display is simulated.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/hw_platform.h"
#include "platform/procfs.h"
#include "platform/registry.h"
#include "platform/standin.h"

namespace varnowlet {

namespace {

// Copies the view so strtoull gets a terminated string. Parsing stops at the first non-digit, so
// "16384 kB" gives 16384 and "123.45" gives 123; text with no leading digits gives 0.
std::uint64_t number_in(std::string_view text) {
    std::string copy(text);
    return std::strtoull(copy.c_str(), nullptr, 10);
}

// The value of "Key:   value" lines, as /proc/meminfo and /proc/cpuinfo write them.
std::optional<std::string> field_value(const std::string& text, std::string_view key) {
    // Scans line by line and compares the whole name after trimming trailing blanks and tabs, so
    // "model name\t: X" matches "model name" while "model" matches only its own line. The first
    // match wins, which in /proc/cpuinfo is the first processor's block. Only leading spaces are
    // stripped from the value, and a missing key gives none.
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line(text.data() + start, end - start);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            auto name = line.substr(0, colon);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
                name.remove_suffix(1);
            }
            if (name == key) {
                auto value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') {
                    value.remove_prefix(1);
                }
                return std::string(value);
            }
        }
        // The last line ends at text.size(), so this steps past the end and ends the loop.
        start = end + 1;
    }
    return std::nullopt;
}

// A /sys cpu list such as "0-3,8,10-11".
std::vector<std::uint32_t> parse_cpu_list(std::string_view text) {
    // Each comma-separated item is a single number or an inclusive range, so "0-3,8" gives 0, 1,
    // 2, 3, 8. A trailing newline does no harm because number_in stops at it.
    std::vector<std::uint32_t> cpus;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto range = text.substr(start, end - start);
        const auto dash = range.find('-');
        const std::uint64_t first = number_in(range.substr(0, dash));
        const std::uint64_t last =
            dash == std::string_view::npos ? first : number_in(range.substr(dash + 1));
        // The 4096 bound stops a huge upper end from looping for ever or filling memory. A
        // reversed range such as "5-2" adds nothing.
        for (std::uint64_t cpu = first; cpu <= last && cpu < 4096; ++cpu) {
            cpus.push_back(static_cast<std::uint32_t>(cpu));
        }
        start = end + 1;
    }
    return cpus;
}

// A missing file reads as an empty list, which core_records takes to mean there are no efficiency
// cores.
std::vector<std::uint32_t> cpu_list(const std::string& file) {
    const auto text = procfs::read_text(file);
    return text ? parse_cpu_list(*text) : std::vector<std::uint32_t>{};
}

// Hybrid processors list their performance and efficiency cores as two PMU devices.
std::uint8_t efficiency_class_of(std::uint32_t cpu, const std::vector<std::uint32_t>& atom_cpus) {
    // CPUs listed under the cpu_atom device get class 0 and all others get 1, so efficiency cores
    // sort below performance cores in the ascending class order.
    return std::ranges::find(atom_cpus, cpu) != atom_cpus.end() ? 0 : 1;
}

// A backslash not followed by three octal digits is copied unchanged, and "a\040b" becomes "a b".
std::string octal_unescaped(std::string_view text) {
    // /proc/mounts writes blanks and the like as \040.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits(text.substr(i + 1, 3));
            if (std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::strtol(digits.c_str(), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Volume labels as udev publishes them: /dev/disk/by-label/<label> links to the device.
std::string label_of(const std::string& device) {
    // Each link is resolved and compared with the device path from /proc/mounts. When the by-label
    // folder is missing, error is set, the loop runs zero times and the label is empty.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
        std::error_code resolve_error;
        if (std::filesystem::canonical(entry.path(), resolve_error) == device && !resolve_error) {
            return entry.path().filename().string();
        }
    }
    return {};
}

// Write failures are ignored, so seeding goes on past any value that cannot be stored.
void write_text_value(std::string_view key, std::string_view name, std::string_view value) {
    (void)reg_write_value(Hive::Hklm, key, name, reg_sz_data(value));
}

} // namespace

namespace hw_platform {

// sysconf returns -1 on failure, which is reported here as 0 processors.
std::uint64_t active_processor_count() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

// meminfo gives kB, so 16384 kB becomes 16777216 bytes. If either line is missing there is no
// status at all rather than a partial one.
std::optional<MemoryStatus> memory_status() {
    const auto text = procfs::read_text("/proc/meminfo");
    if (!text) {
        return std::nullopt;
    }
    const auto total = field_value(*text, "MemTotal");
    const auto available = field_value(*text, "MemAvailable");
    if (!total || !available) {
        return std::nullopt;
    }
    return MemoryStatus{number_in(*total) * 1024, number_in(*available) * 1024};
}

// Only the aggregate "cpu " line, the first in /proc/stat, is read. All eight counters must parse,
// or the reading fails.
std::optional<CpuTimes> system_times() {
    const auto text = procfs::read_text("/proc/stat");
    if (!text || !text->starts_with("cpu ")) {
        return std::nullopt;
    }
    // cpu user nice system idle iowait irq softirq steal
    std::array<std::uint64_t, 8> t{};
    // Skips "cpu "; strtoull skips the blanks between the numbers on its own.
    const char* cursor = text->c_str() + 4;
    for (auto& value : t) {
        char* end = nullptr;
        value = std::strtoull(cursor, &end, 10);
        if (end == cursor) {
            return std::nullopt;
        }
        cursor = end;
    }
    // iowait counts as idle, so time spent waiting on disks does not show as load.
    const std::uint64_t idle = t[3] + t[4];
    // Windows counts idle inside kernel time; stolen time was busy for someone.
    return CpuTimes{procfs::ticks_to_100ns(idle),
                    procfs::ticks_to_100ns(t[2] + t[5] + t[6] + t[7] + idle),
                    procfs::ticks_to_100ns(t[0] + t[1])};
}

// Supplies are gathered across all entries: any online mains or USB supply sets mains_online, and
// any present battery reporting Discharging sets discharging. A battery whose present file is
// missing counts as present.
std::optional<PowerStatus> power_status() {
    PowerStatus status{1, 128}; // no supply listed: a desktop on wall power without a battery
    DIR* dir = ::opendir("/sys/class/power_supply");
    if (!dir) {
        return status;
    }
    bool mains_listed = false;
    bool mains_online = false;
    bool battery = false;
    bool discharging = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string folder = std::string("/sys/class/power_supply/") + entry->d_name + "/";
        const std::string type = procfs::read_text(folder + "type").value_or("");
        if (type.starts_with("Battery")) {
            if (procfs::read_text(folder + "present").value_or("1").starts_with("1")) {
                battery = true;
                discharging =
                    discharging ||
                    procfs::read_text(folder + "status").value_or("").starts_with("Discharging");
            }
        } else if (type.starts_with("Mains") || type.starts_with("USB")) {
            mains_listed = true;
            mains_online =
                mains_online || procfs::read_text(folder + "online").value_or("").starts_with("1");
        }
    }
    ::closedir(dir);
    if (battery) {
        status.battery_flag = 1;
        // A battery with no mains or USB supply listed is taken as on wall power unless some
        // battery reports Discharging. With no battery the status stays {1, 128} whatever the
        // supplies say.
        status.ac_line = (mains_online || (!mains_listed && !discharging)) ? 1 : 0;
    }
    return status;
}

std::optional<DisplayModes> display_modes() {
    return standin::machine().with_system([](auto& s) -> std::optional<DisplayModes> {
        if (!s.display) {
            return std::nullopt;
        }
        // At most 512 simulated modes are returned.
        const std::size_t count = std::min<std::size_t>(s.display_modes.size(), 512);
        return DisplayModes{*s.display,
                            {s.display_modes.begin(),
                             s.display_modes.begin() + static_cast<std::ptrdiff_t>(count)}};
    });
}

// Each /proc/mounts line reads "device mountpoint type options ...". Splitting on single spaces
// works because the kernel writes spaces inside a field as \040.
std::vector<VolumeEntry> fixed_volumes() {
    std::vector<VolumeEntry> volumes;
    const auto mounts = procfs::read_text("/proc/mounts");
    if (!mounts) {
        return volumes;
    }
    std::vector<dev_t> seen;
    std::size_t start = 0;
    while (start < mounts->size()) {
        auto end = mounts->find('\n', start);
        if (end == std::string::npos) {
            end = mounts->size();
        }
        const std::string line = mounts->substr(start, end - start);
        start = end + 1;
        // Only file systems on block devices are drives; the rest is virtual.
        if (!line.starts_with("/dev/")) {
            continue;
        }
        // If first is npos, first + 1 wraps to 0, and the check below still rejects the line.
        const auto first = line.find(' ');
        const auto second = line.find(' ', first + 1);
        const auto third = line.find(' ', second + 1);
        if (first == std::string::npos || second == std::string::npos ||
            third == std::string::npos) {
            continue;
        }
        const std::string device = octal_unescaped(line.substr(0, first));
        const std::string mount_point = octal_unescaped(line.substr(first + 1, second - first - 1));
        const std::string file_system = line.substr(second + 1, third - second - 1);
        struct stat info {};
        struct statvfs space {};
        if (::stat(mount_point.c_str(), &info) != 0 ||
            ::statvfs(mount_point.c_str(), &space) != 0) {
            continue;
        }
        // One entry per file system, however often it is mounted.
        if (std::ranges::find(seen, info.st_dev) != seen.end()) {
            continue;
        }
        // The device is marked seen before the size check, so a zero-sized file system is also
        // skipped at its later mounts.
        seen.push_back(info.st_dev);
        // Free uses f_bfree, which includes blocks reserved for root, so it can exceed what an
        // unprivileged user can write.
        const std::uint64_t total = static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize;
        if (total == 0) {
            continue;
        }
        // The mount point serves as both root and drive name.
        volumes.push_back(VolumeEntry{mount_point, mount_point, label_of(device), file_system,
                                      total,
                                      static_cast<std::uint64_t>(space.f_bfree) * space.f_frsize});
    }
    return volumes;
}

std::uint64_t uptime_secs() {
    const auto text = procfs::read_text("/proc/uptime");
    // /proc/uptime starts with fractional seconds, and number_in truncates "12345.67" to 12345.
    return text ? number_in(*text) : 0;
}

std::string native_architecture() {
    struct utsname name {};
    if (::uname(&name) != 0) {
        return "unknown";
    }
    const std::string machine = name.machine;
    // arm64 is renamed aarch64 so both spellings report the same name.
    return machine == "arm64" ? "aarch64" : machine;
}

// One record per physical core. CPUs sharing a sibling list such as "0,8" form one core, and the
// text of that list is the key used to skip its other members.
std::vector<CoreRecord> core_records() {
    const auto atom_cpus = cpu_list("/sys/devices/cpu_atom/cpus");
    std::vector<CoreRecord> cores;
    std::vector<std::string> seen_siblings;
    const long count = ::sysconf(_SC_NPROCESSORS_CONF);
    for (long cpu = 0; cpu < count; ++cpu) {
        const std::string topology =
            "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        auto siblings = procfs::read_text(topology + "core_cpus_list");
        if (!siblings) {
            siblings = procfs::read_text(topology + "thread_siblings_list");
        }
        if (!siblings || std::ranges::find(seen_siblings, *siblings) != seen_siblings.end()) {
            continue;
        }
        seen_siblings.push_back(*siblings);
        // Windows groups hold up to 64 logical processors each.
        CoreRecord core;
        const auto members = parse_cpu_list(*siblings);
        if (members.empty()) {
            continue;
        }
        // The group is that of the first sibling, and only siblings in that same 64-CPU group set
        // bits: "0,8" gives group 0 and mask 0x101, while CPU 70 would fall in group 1 as bit 6.
        core.group = static_cast<std::uint16_t>(members.front() / 64);
        core.efficiency_class = efficiency_class_of(members.front(), atom_cpus);
        for (const std::uint32_t member : members) {
            if (member / 64 == core.group) {
                core.mask |= std::uint64_t{1} << (member % 64);
            }
        }
        cores.push_back(core);
    }
    // Without a cpu_atom device every core got class 1 above; resetting them to 0 keeps them a
    // single class.
    if (atom_cpus.empty()) {
        for (auto& core : cores) {
            core.efficiency_class = 0; // one class: every core alike
        }
    }
    return cores;
}

} // namespace hw_platform

namespace platform {

// Reads each online CPU index from 0 upward. cpufreq values are in kHz, so 3600000 becomes 3600
// MHz.
std::vector<CpuClock> cpu_clocks() {
    std::vector<CpuClock> clocks;
    const auto count = hw_platform::active_processor_count();
    for (std::uint64_t cpu = 0; cpu < count; ++cpu) {
        const std::string folder =
            "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/";
        const auto current = procfs::read_text(folder + "scaling_cur_freq");
        const auto max = procfs::read_text(folder + "cpuinfo_max_freq");
        if (!current || !max) {
            return {}; // no clock driver: no clocks at all, as without the power library
        }
        // cpufreq reports kHz.
        clocks.push_back(CpuClock{static_cast<std::uint32_t>(number_in(*current) / 1000),
                                  static_cast<std::uint32_t>(number_in(*max) / 1000)});
    }
    return clocks;
}

CoreClasses core_classes() { return merge_core_classes(hw_platform::core_records()); }

// Returns 1 for rotating, 0 for not rotating and 2 when unknown. The device numbers of the file
// system holding drive_root pick its /sys/dev/block folder, for example 8:1 for a first partition.
std::uint8_t seek_penalty(std::string_view drive_root) {
    struct stat info {};
    if (::stat(std::string(drive_root).c_str(), &info) != 0) {
        return 2;
    }
    // The device's folder; a partition has no queue of its own, its disk one level up does.
    const std::string device = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                               std::to_string(minor(info.st_dev));
    // The device's own queue is tried first, then its parent's, which is the whole disk when the
    // device is a partition.
    for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
        if (const auto text = procfs::read_text(device + queue)) {
            return text->starts_with("1") ? 1 : 0;
        }
    }
    return 2;
}

} // namespace platform

namespace standin {

namespace {

// What an installed Windows 11 keeps about itself; only filled where nothing is stored yet, so
// a test's or the user's own values stay.
void seed_windows_version() {
    constexpr std::string_view version = R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion)";
    if (reg_read_string(Hive::Hklm, version, "ProductName")) {
        return;
    }
    // Windows 11 still calls itself "Windows 10" here; the build tells them apart.
    write_text_value(version, "ProductName", "Windows 10 Pro");
    write_text_value(version, "DisplayVersion", "23H2");
    write_text_value(version, "EditionID", "Professional");
    // With this ProductName and build 22631, corrected_windows_name reports "Windows 11", because
    // the build is 22000 or later.
    write_text_value(version, "CurrentBuildNumber", "22631");
    (void)reg_write_value(Hive::Hklm, version, "UBR", reg_dword_data(4602));
}

} // namespace

void seed_hardware_from_system() {
    // Only the Windows version is seeded where absent; the CPU, product and SMBIOS values below
    // are overwritten on every call.
    seed_windows_version();
    constexpr std::string_view processor = R"(HARDWARE\DESCRIPTION\System\CentralProcessor\0)";
    if (const auto cpuinfo = procfs::read_text("/proc/cpuinfo")) {
        if (const auto name = field_value(*cpuinfo, "model name")) {
            write_text_value(processor, "ProcessorNameString", *name);
        }
        if (const auto vendor = field_value(*cpuinfo, "vendor_id")) {
            write_text_value(processor, "VendorIdentifier", *vendor);
        }
        const auto family = field_value(*cpuinfo, "cpu family");
        const auto model = field_value(*cpuinfo, "model");
        const auto stepping = field_value(*cpuinfo, "stepping");
        if (family && model && stepping) {
            write_text_value(processor, "Identifier",
                             "Family " + *family + " Model " + *model + " Stepping " + *stepping);
        }
        // The fractional MHz is rounded to the nearest whole number, so "2893.6" is stored as
        // 2894.
        if (const auto mhz = field_value(*cpuinfo, "cpu MHz")) {
            (void)reg_write_value(Hive::Hklm, processor, "~MHz",
                                  reg_dword_data(static_cast<std::uint32_t>(
                                      std::strtod(mhz->c_str(), nullptr) + 0.5)));
        }
    }
    if (auto product = procfs::read_text("/sys/class/dmi/id/product_name")) {
        // sysfs values end in a newline, which is stripped before the value is stored.
        while (!product->empty() && product->back() == '\n') {
            product->pop_back();
        }
        write_text_value(R"(HARDWARE\DESCRIPTION\System\BIOS)", "SystemProductName", *product);
    }
    // The firmware table as Windows keeps it: an 8-byte header, then the structures.
    if (const auto table = procfs::read_text("/sys/firmware/dmi/tables/DMI")) {
        const auto entry = procfs::read_text("/sys/firmware/dmi/tables/smbios_entry_point");
        // Bytes 0 and 3 of the header stay zero. Bytes 1 and 2 take the major and minor SMBIOS
        // version, which a 3.0 entry point ("_SM3_") holds at offsets 7 and 8 and a 2.x one at
        // offsets 6 and 7. Without a readable entry point the version stays 0.0.
        std::vector<std::uint8_t> data(8, 0);
        if (entry && entry->size() >= 8) {
            const bool v3 = entry->starts_with("_SM3_");
            data[1] = static_cast<std::uint8_t>((*entry)[v3 ? 7 : 6]);
            data[2] = static_cast<std::uint8_t>((*entry)[v3 ? 8 : 7]);
        }
        const auto length = static_cast<std::uint32_t>(table->size());
        // Bytes 4 to 7 hold the table length little-endian, so a 0x1234-byte table gives 34 12 00
        // 00.
        for (int i = 0; i < 4; ++i) {
            data[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
        }
        data.insert(data.end(), table->begin(), table->end());
        (void)reg_write_value(Hive::Hklm, R"(SYSTEM\CurrentControlSet\Services\mssmbios\Data)",
                              "SMBiosData", RegData{reg_type::binary, std::move(data)});
    }
}

// Replaces the simulated display with mode as its only offered mode, so the highest refresh found
// for it equals its current one. An empty mode leaves no display, and display_modes then gives
// none.
void seed_display(const std::optional<DisplayMode>& mode, std::string_view renderer,
                  std::string_view driver_version) {
    machine().with_system([&](auto& s) {
        s.display = mode;
        s.display_modes.clear();
        if (mode) {
            s.display_modes.push_back(*mode);
        }
    });
    // An empty renderer leaves the adapter's stored values as they are.
    if (renderer.empty()) {
        return;
    }
    constexpr std::string_view adapter =
        R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318}\0000)";
    // DriverDesc is the value GpuInfo::name holds as stored.
    write_text_value(adapter, "DriverDesc", renderer);
    write_text_value(adapter, "DriverVersion", driver_version);
}

} // namespace standin
} // namespace varnowlet
