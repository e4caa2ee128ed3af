/*
 * Gathers a snapshot of the machine: Windows version, processor, GPUs, memory, volumes, disk
 * models, display and chassis. It reads HKLM registry values, the raw SMBIOS table and hw_platform
 * and platform queries, and also turns the results into display texts. probe_machine runs the
 * read_ steps in a fixed order on one MachineFacts and keeps the SMBIOS bytes in a local vector,
 * because the walked table holds spans and string views into those bytes. Registry errors count as
 * absent values, so fields fall back to empty, zero or a default rather than failing.
 * sample_machine gives a live reading whose CPU busy share depends on CpuTimes the caller keeps
 * between calls.
 */
#include "platform/hw.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "common/unicode.h"
#include "common/util.h"
#include "platform/host_path.h"
#include "platform/hw_platform.h"
#include "platform/registry.h"

namespace varnowlet {

namespace {

constexpr std::string_view current_version_key = R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion)";
constexpr std::string_view processor_key = R"(HARDWARE\DESCRIPTION\System\CentralProcessor\0)";
constexpr std::string_view bios_key = R"(HARDWARE\DESCRIPTION\System\BIOS)";
constexpr std::string_view display_class_key =
    R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318})";
constexpr std::string_view disk_enum_key = R"(SYSTEM\CurrentControlSet\Services\Disk\Enum)";
constexpr std::string_view ci_policy_key = R"(SYSTEM\CurrentControlSet\Control\CI\Policy)";
constexpr std::string_view smbios_key = R"(SYSTEM\CurrentControlSet\Services\mssmbios\Data)";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Matching is case-sensitive, so callers lowercase the text first.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(parts, [&](std::string_view part) { return contains(text, part); });
}

// Only these six ASCII whitespace characters are trimmed; other spaces stay.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string lower(std::string_view text) { return unicode::to_lower(text); }

// Replaces non-overlapping matches from left to right: replace_all("A__B", "_", " ") gives "A  B".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (auto found = text.find(from); found != std::string_view::npos;
         found = text.find(from, start)) {
        out.append(text.substr(start, found - start));
        out.append(to);
        start = found + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// Little-endian; callers check the length first, because the indexing itself does no bounds check.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The first four bytes form the low 32 bits.
std::uint64_t u64_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint64_t>(u32_at(bytes, at)) |
           (static_cast<std::uint64_t>(u32_at(bytes, at + 4)) << 32);
}

// ---- registry reads; any error counts as absent ----

std::optional<RegData> raw_read(std::string_view key, std::string_view name) {
    // A failed read and a missing value both give nullopt.
    auto value = reg_read_value(Hive::Hklm, key, name);
    return value ? *value : std::nullopt;
}

std::string text_read(std::string_view key, std::string_view name) {
    return reg_read_string(Hive::Hklm, key, name).value_or("");
}

// Reads the first four bytes as a little-endian number: bytes 10 27 00 00 give 10000. A missing
// value or one shorter than four bytes gives the fallback.
std::uint32_t dword_read(std::string_view key, std::string_view name, std::uint32_t fallback = 0) {
    const auto value = raw_read(key, name);
    if (!value || value->bytes.size() < 4) {
        return fallback;
    }
    return u32_at(value->bytes, 0);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, trailing characters and overflow: "22631" gives 22631, but "22631 "
    // gives nullopt.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Registry text as UTF-16 up to its first NUL.
std::optional<std::string> utf16_text(const RegData& data) {
    // A single byte cannot hold a UTF-16 unit.
    if (data.bytes.size() < 2) {
        return std::nullopt;
    }
    std::u16string units;
    // An odd trailing byte is ignored, and text without a NUL takes every unit.
    for (std::size_t at = 0; at + 1 < data.bytes.size(); at += 2) {
        const auto unit = static_cast<char16_t>(u16_at(data.bytes, at));
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return utf16_to_utf8(units);
}

std::vector<SmbiosStructure> read_smbios(std::vector<std::uint8_t>& storage) {
    auto value = raw_read(smbios_key, "SMBiosData");
    if (!value) {
        return {};
    }
    // The bytes move into the caller's storage, which must outlive the returned table. When the
    // value is absent, storage stays untouched and the table is empty.
    storage = std::move(value->bytes);
    return walk_smbios(storage);
}

std::string joined_strings(const std::vector<SmbiosStructure>& table, std::uint8_t kind) {
    // Only the first structure of the kind is used; strings "A" and "B" give "A B".
    for (const auto& structure : table) {
        if (structure.kind != kind) {
            continue;
        }
        std::string text;
        for (std::size_t i = 0; i < structure.strings.size(); ++i) {
            if (i > 0) {
                text.push_back(' ');
            }
            text.append(structure.strings[i]);
        }
        return text;
    }
    return {};
}

std::string smbios_string(const SmbiosStructure& structure, std::size_t number_at) {
    // The byte at number_at is a 1-based string number: 2 selects strings[1], and 0 or a number
    // past the count gives empty text.
    if (structure.formatted.size() <= number_at) {
        return {};
    }
    const std::uint8_t number = structure.formatted[number_at];
    if (number == 0 || number > structure.strings.size()) {
        return {};
    }
    return trimmed(structure.strings[number - 1]);
}

// ---- the probe's steps ----

void read_windows(MachineFacts& facts) {
    facts.windows_name = text_read(current_version_key, "ProductName");
    facts.display_version = text_read(current_version_key, "DisplayVersion");
    facts.edition = text_read(current_version_key, "EditionID");
    // The build is read as text and trimmed before parsing; when it is missing or unparsable, the
    // same name is read as a DWORD.
    const auto build_text = reg_read_string(Hive::Hklm, current_version_key, "CurrentBuildNumber");
    const auto build = build_text ? parse_u32(trimmed(*build_text)) : std::nullopt;
    facts.build = build ? *build : dword_read(current_version_key, "CurrentBuildNumber");
    facts.ubr = dword_read(current_version_key, "UBR");
    facts.architecture = hw_platform::native_architecture();
    // Runs last because the correction needs the build number.
    facts.windows_name = corrected_windows_name(std::move(facts.windows_name), facts.build);
}

void read_processor(MachineFacts& facts) {
    facts.cpu_name =
        reg_read_string(Hive::Hklm, processor_key, "ProcessorNameString").value_or("Unknown CPU");
    facts.cpu_identifier = text_read(processor_key, "Identifier");
    const std::string vendor = lower(text_read(processor_key, "VendorIdentifier"));
    // The vendor identifier is lowercased, but the brand string is matched case-sensitively; Intel
    // is tested before AMD.
    if (contains(vendor, "intel") || contains(facts.cpu_name, "Intel")) {
        facts.cpu_vendor = CpuVendor::Intel;
    } else if (contains(vendor, "amd") || contains(facts.cpu_name, "AMD")) {
        facts.cpu_vendor = CpuVendor::Amd;
    } else {
        facts.cpu_vendor = CpuVendor::Other;
    }
    // At least 1, so the fallback below never yields zero cores.
    facts.logical_processors = std::max<std::uint64_t>(hw_platform::active_processor_count(), 1);
    facts.cpu_mhz = dword_read(processor_key, "~MHz");

    const CoreClasses cores = platform::core_classes();
    // With no core count reported, the count is half the logical processors, at least 1: 8 give 4,
    // and 1 gives 1.
    facts.physical_cores = cores.core_count != 0
                               ? cores.core_count
                               : std::max<std::uint64_t>(facts.logical_processors / 2, 1);
    // Classes arrive sorted by efficiency class, so the last one is the performance mask and all
    // earlier ones are ORed into the efficiency mask. For example, class 0 with 0xF0 and class 1
    // with 0x0F give performance 0x0F and efficiency 0xF0; a single class adds nothing to
    // efficiency.
    if (!cores.classes.empty()) {
        facts.performance_mask = cores.classes.back().mask;
        for (std::size_t i = 0; i + 1 < cores.classes.size(); ++i) {
            facts.efficiency_mask |= cores.classes[i].mask;
        }
        // The class list is kept only when there are at least two classes.
        if (cores.classes.size() >= 2) {
            facts.core_classes = cores.classes;
        }
    }
    // The highest current and maximum rates across all reported clocks are kept.
    for (const auto& clock : platform::cpu_clocks()) {
        facts.cpu_current_mhz = std::max(facts.cpu_current_mhz, clock.current_mhz);
        facts.cpu_max_mhz = std::max(facts.cpu_max_mhz, clock.max_mhz);
    }
}

bool is_ascii_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

void read_gpus(MachineFacts& facts) {
    for (const auto& subkey : reg_list_subkeys(Hive::Hklm, display_class_key)) {
        // Only all-digit subkeys such as "0000" are read as adapters.
        if (!is_ascii_digits(subkey)) {
            continue;
        }
        const std::string key = std::string(display_class_key) + "\\" + subkey;
        const auto desc = raw_read(key, "DriverDesc");
        // DriverDesc is decoded from raw bytes up to the first NUL; an adapter with a blank name
        // is skipped.
        const auto name = desc ? utf16_text(*desc) : std::nullopt;
        if (!name || trimmed(*name).empty()) {
            continue;
        }
        GpuInfo gpu;
        gpu.name = *name;
        gpu.driver_version = text_read(key, "DriverVersion");
        const auto memory = raw_read(key, "HardwareInformation.qwMemorySize");
        // Memory needs 8 little-endian bytes; anything shorter counts as 0.
        gpu.memory = memory && memory->bytes.size() >= 8 ? u64_at(memory->bytes, 0) : 0;
        std::tie(gpu.vendor, gpu.integrated) = classify_gpu(gpu.name);
        gpu.model_number = model_number_of(gpu.name);
        facts.gpus.push_back(std::move(gpu));
    }
    // Sorting happens once all adapters are collected.
    sort_gpus(facts.gpus);
}

void read_memory(MachineFacts& facts, const std::vector<SmbiosStructure>& table) {
    // When no memory status is available, total and available stay at their defaults.
    if (const auto status = hw_platform::memory_status()) {
        facts.total_memory = status->total;
        facts.available_memory = status->available;
    }
    facts.memory_modules = memory_modules_of(table);
    for (const auto& module : facts.memory_modules) {
        // Installed memory is the sum of the SMBIOS module sizes, kept apart from the total the
        // system reports.
        facts.installed_memory += module.size;
    }
    if (!facts.memory_modules.empty()) {
        // The type comes from the first module only.
        facts.memory_type = facts.memory_modules.front().kind;
    }
    // The channel count is the module count capped at two: 4 modules give 2, 1 gives 1, and none
    // gives 0.
    facts.memory_channels =
        static_cast<std::uint8_t>(std::min<std::size_t>(facts.memory_modules.size(), 2));
}

void read_volumes(MachineFacts& facts) {
    for (auto& entry : hw_platform::fixed_volumes()) {
        FixedVolume volume;
        volume.drive = std::move(entry.drive);
        volume.label = std::move(entry.label);
        volume.file_system = std::move(entry.file_system);
        volume.total = entry.total;
        volume.free = entry.free;
        // Depends on facts.system_drive, which probe_machine sets before this step.
        volume.is_system = is_system_root(entry.root, facts.system_drive);
        volume.seek_penalty = platform::seek_penalty(entry.root);
        facts.volumes.push_back(std::move(volume));
    }
}

void read_disk_models(MachineFacts& facts) {
    for (const auto& value : reg_list_values(Hive::Hklm, disk_enum_key)) {
        // These two values are skipped; every other value is read as instance text.
        if (value.name == "Count" || value.name == "NextInstance") {
            continue;
        }
        const auto text = utf16_text(RegData{value.vtype, value.data});
        const auto model = text ? disk_model_of(*text) : std::nullopt;
        // Duplicates are dropped and first-seen order is kept.
        if (model && std::ranges::find(facts.disk_models, *model) == facts.disk_models.end()) {
            facts.disk_models.push_back(*model);
        }
    }
}

void read_display(MachineFacts& facts) {
    if (const auto modes = hw_platform::display_modes()) {
        facts.display = with_max_refresh(modes->current, modes->modes);
    }
}

void read_chassis(MachineFacts& facts, const std::vector<SmbiosStructure>& table) {
    facts.chassis = chassis_of(table);
    facts.virtual_machine = is_virtual_machine();
    // A chassis value of 11 alone sets handheld, and a missing chassis compares unequal. Otherwise
    // the SMBIOS kind-1 strings and the product name, lowercased, are matched against the handheld
    // names.
    if (facts.chassis == 11) {
        facts.handheld = true;
    } else {
        std::string text = joined_strings(table, 1);
        if (const auto product = reg_read_string(Hive::Hklm, bios_key, "SystemProductName")) {
            text.append(" ").append(*product);
        }
        facts.handheld = names_handheld(lower(text));
    }
    // Chassis values 30, 31 and 32 mark a tablet.
    facts.tablet = facts.chassis == 30 || facts.chassis == 31 || facts.chassis == 32;
    const auto power = hw_platform::power_status();
    // Without a power status, only the chassis decides.
    facts.laptop =
        is_laptop(power ? std::optional(power->battery_flag) : std::nullopt, facts.chassis);
    // A missing value reads as 0, so S mode is reported only for exactly 1.
    facts.s_mode = dword_read(ci_policy_key, "SkuPolicyRequired") == 1;
    facts.uptime_secs = hw_platform::uptime_secs();
}

} // namespace

// ---- machine facts ----

MachineFacts probe_machine() {
    MachineFacts facts;
    facts.elevated = platform::is_elevated();
    read_windows(facts);
    read_processor(facts);
    read_gpus(facts);
    // Declared before table so that the bytes outlive the spans and views the table holds.
    std::vector<std::uint8_t> smbios_bytes;
    const auto table = read_smbios(smbios_bytes);
    read_memory(facts, table);
    // Must be set before read_volumes, which compares each volume root with it; "C:" is used when
    // the variable is absent.
    facts.system_drive = platform::env_var("SystemDrive").value_or("C:");
    read_volumes(facts);
    read_disk_models(facts);
    read_display(facts);
    read_chassis(facts, table);
    return facts;
}

// Lists are tried in order and the first match wins. For example, "intel(r) uhd graphics 770"
// gives Intel and integrated, a name with "arc" gives Intel and discrete, "amd radeon(tm)
// graphics" gives AMD and integrated, and no match gives Other and discrete.
std::pair<GpuVendor, bool> classify_gpu(std::string_view name) {
    const std::string text = lower(name);
    if (contains_any(text, {"nvidia", "geforce", "quadro"})) {
        return {GpuVendor::Nvidia, false};
    }
    if (contains_any(text, {"amd", "radeon", "ati "})) {
        return {GpuVendor::Amd,
                contains_any(text, {"radeon(tm) graphics", "radeon graphics", "vega"})};
    }
    if (contains_any(text, {"intel", "arc"})) {
        return {GpuVendor::Intel,
                !contains(text, "arc") && contains_any(text, {"uhd", "iris", "hd graphics"})};
    }
    return {GpuVendor::Other, false};
}

std::optional<std::uint32_t> model_number_of(std::string_view name) {
    // Takes the first run of digits: "Card X 4070 Ti" gives 4070. No digits, or a run too large
    // for 32 bits, gives nullopt.
    const auto first = std::ranges::find_if(name, [](char c) { return c >= '0' && c <= '9'; });
    const auto last = std::find_if(first, name.end(), [](char c) { return c < '0' || c > '9'; });
    if (first == name.end()) {
        return std::nullopt;
    }
    return parse_u32(std::string_view(first, last));
}

void sort_gpus(std::vector<GpuInfo>& gpus) {
    // The sort is stable: integrated adapters come before discrete ones, and within each group
    // larger memory comes first.
    std::ranges::stable_sort(gpus, [](const GpuInfo& a, const GpuInfo& b) {
        if (a.integrated != b.integrated) {
            return a.integrated;
        }
        return a.memory > b.memory;
    });
}

// Any code not listed gives "RAM".
std::string memory_type_name(std::uint8_t code) {
    switch (code) {
    case 0x12:
        return "DDR";
    case 0x13:
        return "DDR2";
    case 0x18:
        return "DDR3";
    case 0x1A:
        return "DDR4";
    case 0x1D:
        return "LPDDR3";
    case 0x1E:
        return "LPDDR4";
    case 0x22:
        return "DDR5";
    case 0x23:
        return "LPDDR5";
    default:
        return "RAM";
    }
}

std::vector<MemoryModule> memory_modules_of(const std::vector<SmbiosStructure>& table) {
    constexpr std::uint64_t kib = 1024;
    constexpr std::uint64_t mib = 1024 * 1024;
    std::vector<MemoryModule> modules;
    for (const auto& structure : table) {
        const auto area = structure.formatted;
        // Only kind-17 structures of at least 21 bytes are read, and the size word sits at offset
        // 12.
        if (structure.kind != 17 || area.size() < 21) {
            continue;
        }
        const std::uint16_t raw_size = u16_at(area, 12);
        std::uint64_t size = 0;
        // Size words 0 and 0xFFFF give no module.
        if (raw_size == 0 || raw_size == 0xFFFF) {
            continue;
        }
        // 0x7FFF takes the 31-bit MiB count at offset 28, so 0x8000 there gives 32768 MiB. A set
        // top bit means KiB, so 0x8200 gives 512 KiB; otherwise the word is MiB, so 0x2000 gives 8
        // GiB.
        if (raw_size == 0x7FFF) {
            if (area.size() < 32) {
                continue;
            }
            size = static_cast<std::uint64_t>(u32_at(area, 28) & 0x7FFFFFFFu) * mib;
        } else if ((raw_size & 0x8000u) != 0) {
            size = static_cast<std::uint64_t>(raw_size & 0x7FFFu) * kib;
        } else {
            size = static_cast<std::uint64_t>(raw_size) * mib;
        }
        if (size == 0) {
            continue;
        }
        MemoryModule module;
        module.size = size;
        // The speed at offset 21 and the configured rate at 32 are used only when the area is long
        // enough. The rated speed falls back to the configured rate when the speed is 0.
        const std::uint32_t speed = area.size() >= 23 ? u16_at(area, 21) : 0;
        module.configured_mts = area.size() >= 34 ? u16_at(area, 32) : 0;
        module.rated_mts = speed != 0 ? speed : module.configured_mts;
        // The locator is the string numbered at offset 16, the type byte is at 18, and the
        // manufacturer string number is at 23.
        module.locator = smbios_string(structure, 16);
        module.kind = memory_type_name(area[18]);
        module.manufacturer = area.size() >= 24 ? smbios_string(structure, 23) : std::string();
        modules.push_back(std::move(module));
    }
    return modules;
}

std::optional<std::uint8_t> chassis_of(const std::vector<SmbiosStructure>& table) {
    for (const auto& structure : table) {
        if (structure.kind != 3 || structure.formatted.size() < 6) {
            continue;
        }
        // Only the low seven bits are kept, so 0x83 gives 3. Values 0 and 127 move on to the next
        // kind-3 structure.
        const auto kind = static_cast<std::uint8_t>(structure.formatted[5] & 0x7F);
        if (kind >= 1 && kind <= 126) {
            return kind;
        }
    }
    return std::nullopt;
}

// Substring matching on text the caller has already lowercased.
bool names_handheld(std::string_view text) {
    return contains_any(text, {"rog ally", "legion go", "steam deck", "ayaneo", "onexplayer",
                               "gpd win", "msi claw", "playtron", "hx370 handheld", "handheld pc"});
}

bool names_virtual_machine(std::string_view text) {
    return contains_any(text, {"vmware", "virtualbox", "innotek", "qemu", "virtual machine",
                               "parallels", "xen", "bochs", "kvm", "hyper-v"});
}

bool is_laptop(std::optional<std::uint8_t> battery_flag, std::optional<std::uint8_t> chassis) {
    // Any battery flag other than 128 and 255 marks a laptop whatever the chassis is, so flag 1
    // gives true.
    if (battery_flag && *battery_flag != 128 && *battery_flag != 255) {
        return true;
    }
    if (!chassis) {
        return false;
    }
    // Otherwise the chassis must be one of these values; no chassis gives false.
    constexpr std::array<std::uint8_t, 8> portable = {8, 9, 10, 11, 14, 30, 31, 32};
    return std::ranges::find(portable, *chassis) != portable.end();
}

std::string corrected_windows_name(std::string name, std::uint32_t build) {
    // "Windows 10 Pro" with build 22631 becomes "Windows 11 Pro", and every occurrence is
    // replaced.
    if (build >= 22000 && contains(name, "Windows 10")) {
        return replace_all(name, "Windows 10", "Windows 11");
    }
    return name;
}

std::optional<std::string> disk_model_of(std::string_view instance) {
    // USBSTOR instances, in any case, give no model.
    if (unicode::to_upper(instance).starts_with("USBSTOR")) {
        return std::nullopt;
    }
    std::optional<std::string> model;
    std::size_t start = 0;
    // Walks the '\'-separated parts. In each part that starts with "Disk", the '&' pieces from
    // index 4 on are checked, and a later "Prod_" piece overrides an earlier one.
    // "SCSI\Disk&Ven_X&Prod_Fast_Disk__\4&1" gives "Fast Disk".
    while (start <= instance.size()) {
        auto end = instance.find('\\', start);
        if (end == std::string_view::npos) {
            end = instance.size();
        }
        const auto part = instance.substr(start, end - start);
        if (part.starts_with("Disk")) {
            std::size_t piece_start = 4;
            while (piece_start <= part.size()) {
                auto piece_end = part.find('&', piece_start);
                if (piece_end == std::string_view::npos) {
                    piece_end = part.size();
                }
                auto piece = part.substr(piece_start, piece_end - piece_start);
                if (piece.starts_with("Prod_")) {
                    piece.remove_prefix(5);
                    while (!piece.empty() && piece.front() == '_') {
                        piece.remove_prefix(1);
                    }
                    while (!piece.empty() && piece.back() == '_') {
                        piece.remove_suffix(1);
                    }
                    model = replace_all(piece, "_", " ");
                }
                piece_start = piece_end + 1;
            }
        }
        start = end + 1;
    }
    // With no Prod_ piece, or one that is empty after trimming, the whole instance text is
    // returned.
    if (!model || model->empty()) {
        return std::string(instance);
    }
    return model;
}

DisplayMode with_max_refresh(DisplayMode current, const std::vector<DisplayMode>& modes) {
    // Starts from the current rate and considers only modes of the same size and depth with rates
    // under 1000 Hz. A 60 Hz mode with 144 Hz listed gives 144.
    current.max_refresh_hz = current.refresh_hz;
    for (const auto& mode : modes) {
        if (mode.width == current.width && mode.height == current.height &&
            mode.bits_per_pixel == current.bits_per_pixel && mode.refresh_hz < 1000 &&
            mode.refresh_hz > current.max_refresh_hz) {
            current.max_refresh_hz = mode.refresh_hz;
        }
    }
    return current;
}

// Any other machine value gives "unknown".
std::string architecture_name(std::uint16_t machine) {
    switch (machine) {
    case 0x8664:
        return "x86_64";
    case 0xAA64:
        return "aarch64";
    case 0x014C:
        return "x86";
    case 0x01C4:
        return "arm";
    default:
        return "unknown";
    }
}

std::string volume_device_path(std::string_view drive_root) {
    // All trailing backslashes are dropped: "C:\" gives "\\.\C:".
    while (!drive_root.empty() && drive_root.back() == '\\') {
        drive_root.remove_suffix(1);
    }
    return std::string(R"(\\.\)").append(drive_root);
}

// ---- SMBIOS ----

std::vector<SmbiosStructure> walk_smbios(std::span<const std::uint8_t> data) {
    std::vector<SmbiosStructure> table;
    const std::size_t n = data.size();
    // Data under 13 bytes gives an empty table.
    if (n < 13) {
        return table;
    }
    // Structures are read from offset 8 onward, and each needs 4 bytes for its kind and length.
    std::size_t p = 8;
    while (p + 4 <= n) {
        const std::size_t length = data[p + 1];
        // The length byte covers the whole formatted area. A length under 4, or an area past the
        // end, stops the walk while keeping the earlier structures.
        if (length < 4 || p + length > n) {
            break;
        }
        SmbiosStructure structure;
        structure.kind = data[p];
        structure.formatted = data.subspan(p, length);
        const std::size_t e = p + length;
        std::size_t next = e;
        std::optional<std::size_t> terminator;
        // Kind 127 takes no strings, and the walk moves two bytes past its area.
        if (structure.kind == 127) {
            next = e + 2;
        } else if (e + 1 >= n) {
            next = e;
        } else if (data[e] == 0) {
            terminator = e;
        } else {
            std::size_t s = e;
            for (;;) {
                const auto* begin = data.data() + s;
                const auto* nul = static_cast<const std::uint8_t*>(std::memchr(begin, 0, n - s));
                if (!nul) {
                    next = s; // the data ends inside this string: it is not taken
                    break;
                }
                const std::size_t z = s + static_cast<std::size_t>(nul - begin);
                const std::string_view text(reinterpret_cast<const char*>(begin), z - s);
                // Invalid UTF-8 is stored as an empty view, so string n still sits at index n-1.
                structure.strings.push_back(is_valid_utf8(text) ? text : std::string_view());
                // A NUL in the last two bytes ends the string list right after it.
                if (z + 2 >= n) {
                    next = z + 1;
                    break;
                }
                if (data[z + 1] == 0) {
                    terminator = z + 1;
                    break;
                }
                s = z + 1;
            }
        }
        if (terminator) {
            const std::size_t t = *terminator;
            // One extra zero after the terminator is skipped too: a string-less area followed by
            // two zeros gives next = e + 2.
            next = (t + 1 < n && data[t + 1] == 0) ? t + 2 : t + 1;
        }
        table.push_back(std::move(structure));
        // Because the length is at least 4, p always moves forward.
        p = std::max(next, e);
    }
    return table;
}

// Reads the SMBIOS data afresh on each call; the joined text is copied before the bytes are freed.
std::string smbios_strings(std::uint8_t kind) {
    std::vector<std::uint8_t> bytes;
    return joined_strings(read_smbios(bytes), kind);
}

bool is_virtual_machine() {
    std::string text;
    // Three separate reads, one for each of kinds 0, 1 and 2.
    for (const std::uint8_t kind : {0, 1, 2}) {
        text.append(" ").append(smbios_strings(kind));
    }
    if (const auto product = reg_read_string(Hive::Hklm, bios_key, "SystemProductName")) {
        text.append(" ").append(*product);
    }
    return names_virtual_machine(lower(text));
}

// ---- processor core classes ----

std::vector<CoreRecord> parse_core_records(std::span<const std::uint8_t> buffer) {
    constexpr std::uint32_t relation_processor_core = 0;
    constexpr std::size_t min_record = 40; // header, processor relationship, first mask
    std::vector<CoreRecord> cores;
    std::size_t at = 0;
    // At least 40 bytes must remain from at; checking the size first keeps the subtraction from
    // wrapping.
    while (buffer.size() >= min_record && at <= buffer.size() - min_record) {
        const auto record = buffer.subspan(at);
        const std::uint32_t relationship = u32_at(record, 0);
        const std::uint32_t size = u32_at(record, 4);
        const std::uint16_t group_count = u16_at(record, 30);
        // Only processor-core records are taken, and the walk stops at the first other
        // relationship, a zero size or a zero group count.
        if (relationship != relation_processor_core || size == 0 || group_count == 0) {
            break;
        }
        CoreRecord core;
        // The efficiency class is at byte 9, and the 64-bit mask is at offset 32.
        core.efficiency_class = record[9];
        core.mask = u64_at(record, 32);
        // The group number follows the mask; read it only when the record holds it.
        if (size >= 42 && record.size() >= 42) {
            core.group = u16_at(record, 40);
        }
        cores.push_back(core);
        // A size running past the buffer keeps this record but ends the walk.
        if (size > buffer.size() - at) {
            break;
        }
        at += size;
    }
    return cores;
}

CoreClasses merge_core_classes(const std::vector<CoreRecord>& cores) {
    CoreClasses result;
    for (const auto& core : cores) {
        // Every record counts as a core, including those outside group 0.
        ++result.core_count;
        auto found =
            std::ranges::find(result.classes, core.efficiency_class, &CoreClass::efficiency_class);
        if (found == result.classes.end()) {
            result.classes.push_back(CoreClass{core.efficiency_class, 0});
            found = result.classes.end() - 1;
        }
        // Only group-0 masks are merged.
        if (core.group == 0) {
            found->mask |= core.mask;
        }
    }
    // Classes are sorted in ascending order, and a class with an empty mask (seen only outside
    // group 0) is dropped.
    std::ranges::stable_sort(result.classes, {}, &CoreClass::efficiency_class);
    std::erase_if(result.classes, [](const CoreClass& c) { return c.mask == 0; });
    return result;
}

// ---- live sample ----

float update_cpu_busy(CpuTimes& times, const CpuTimes& now) {
    // All-zero stored times mark the first call: the new times are stored and 0 is returned.
    const bool first = times.idle == 0 && times.kernel == 0 && times.user == 0;
    const CpuTimes then = times;
    times = now;
    if (first) {
        return 0.0f;
    }
    // A counter that went backwards counts as a delta of 0.
    const auto delta = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
    const std::uint64_t idle = delta(now.idle, then.idle);
    const std::uint64_t total = delta(now.kernel, then.kernel) + delta(now.user, then.user);
    if (total == 0) {
        return 0.0f;
    }
    // Busy time is the total minus idle: kernel 80, user 20 and idle 60 give 40/100 = 0.4, capped
    // at 1.
    const double busy = total > idle ? static_cast<double>(total - idle) : 0.0;
    return static_cast<float>(std::min(busy / static_cast<double>(total), 1.0));
}

LiveSample sample_machine(CpuTimes& times) {
    LiveSample sample;
    if (const auto now = hw_platform::system_times()) {
        sample.cpu_busy = update_cpu_busy(times, *now);
    }
    if (const auto memory = hw_platform::memory_status()) {
        sample.memory_total = memory->total;
        // Used memory is clamped to 0 when available exceeds the total.
        sample.memory_used =
            memory->total > memory->available ? memory->total - memory->available : 0;
    }
    for (const auto& clock : platform::cpu_clocks()) {
        sample.cpu_current_mhz = std::max(sample.cpu_current_mhz, clock.current_mhz);
        sample.cpu_max_mhz = std::max(sample.cpu_max_mhz, clock.max_mhz);
    }
    sample.process_count = platform::count_processes();
    // An unknown timer resolution reads as 0.
    sample.timer_ms = platform::timer_resolution_ms().value_or(0.0f);
    const auto power = hw_platform::power_status();
    // A missing power status counts as on AC; otherwise only ac_line 1 does.
    sample.on_ac = !power || power->ac_line == 1;
    return sample;
}

// ---- text helpers ----

std::string clean_cpu_name(std::string_view brand) {
    // "Brand(R) Chip(TM) 9 CPU @ 3.0GHz" gives "Brand Chip 9 @ 3.0GHz".
    std::string name = replace_all(brand, "(R)", "");
    name = replace_all(name, "(TM)", "");
    name = replace_all(name, " CPU ", " ");
    // A single pass, so three spaces become two.
    name = replace_all(name, "  ", " ");
    return trimmed(name);
}

std::optional<GpuInfo> primary_gpu(const MachineFacts& facts) {
    // The first discrete adapter in vector order; after sort_gpus, that is the discrete adapter
    // with the most memory.
    const auto discrete =
        std::ranges::find_if(facts.gpus, [](const GpuInfo& g) { return !g.integrated; });
    if (discrete != facts.gpus.end()) {
        return *discrete;
    }
    if (facts.gpus.empty()) {
        return std::nullopt;
    }
    return facts.gpus.front();
}

bool is_system_root(std::string_view root, std::string_view system_drive) {
    if (system_drive.empty()) {
        return false;
    }
    // A case-sensitive prefix test comes first ("C:\" matches "C:"). Otherwise the root is
    // compared with the system drive as mapped by host_path.
    if (root.starts_with(system_drive)) {
        return true;
    }
    const std::filesystem::path mapped = platform::host_path(system_drive);
    return !mapped.empty() && mapped == std::filesystem::path(root);
}

std::optional<FixedVolume> system_volume(const MachineFacts& facts) {
    const auto found = std::ranges::find_if(facts.volumes, &FixedVolume::is_system);
    if (found == facts.volumes.end()) {
        return std::nullopt;
    }
    return *found;
}

std::string machine_line(const MachineFacts& facts) {
    // Without GPUs this gives, for example, "Desktop - <cpu> / unknown GPU".
    const auto gpu = primary_gpu(facts);
    return std::string(facts.laptop ? "Laptop" : "Desktop") + " - " +
           clean_cpu_name(facts.cpu_name) + " / " +
           (gpu ? trimmed(gpu->name) : std::string("unknown GPU"));
}

std::string memory_line(const MachineFacts& facts) {
    std::string text = format_bytes(facts.total_memory);
    // The type is appended only when modules were read, and trimming drops the trailing space when
    // the type is empty.
    if (!facts.memory_modules.empty()) {
        text = trimmed(text + " " + facts.memory_type);
    }
    return text;
}

std::string windows_build_text(std::uint32_t build, std::uint32_t ubr) {
    // Build 22631 with UBR 4037 gives "22631.4037"; with UBR 0 it gives "22631".
    return ubr == 0 ? std::to_string(build) : std::to_string(build) + "." + std::to_string(ubr);
}

std::string display_mode_text(const DisplayMode& mode) {
    // Uses the current rate, not max_refresh_hz: "2560x1440 @ 165 Hz".
    return std::to_string(mode.width) + "x" + std::to_string(mode.height) + " @ " +
           std::to_string(mode.refresh_hz) + " Hz";
}

std::string gpu_label(GpuVendor vendor, std::string_view value_name) {
    std::string_view vendor_name;
    switch (vendor) {
    case GpuVendor::Nvidia:
        vendor_name = "NVIDIA";
        break;
    case GpuVendor::Amd:
        vendor_name = "AMD";
        break;
    case GpuVendor::Intel:
        vendor_name = "Intel";
        break;
    // Other leaves the parentheses empty: "GPU () " followed by the value name.
    case GpuVendor::Other:
        break;
    }
    return "GPU (" + std::string(vendor_name) + ") " + std::string(value_name);
}

} // namespace varnowlet
