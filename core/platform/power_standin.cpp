// Power plans on the stand-in machine, kept in the simulated registry the way Windows keeps
// them: one key per plan below PowerSchemes, one key per setting below its subgroup, with the
// values ACSettingIndex and DCSettingIndex, and the active plan in ActivePowerScheme.
#include <cctype>

#include "platform/power.h"
#include "platform/standin.h"
#include "platform/standin_power.h"

namespace varnowlet {

namespace {

// The value under power_schemes_key that holds the active plan's GUID as lower-case text.
constexpr std::string_view active_value = "ActivePowerScheme";

// Key names are built in lower case, while format_guid produces upper case.
std::string lower(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string plan_key(const Guid& plan) {
    return std::string(power_schemes_key) + "\\" + lower(format_guid(plan));
}

// The path is the plan key, then the subgroup, then the setting, each as a lower-case GUID.
std::string setting_key(const Guid& plan, const Guid& subgroup, const Guid& setting) {
    return plan_key(plan) + "\\" + lower(format_guid(subgroup)) + "\\" +
           lower(format_guid(setting));
}

std::string_view index_name(PowerLine line) {
    return line == PowerLine::ac ? "ACSettingIndex" : "DCSettingIndex";
}

} // namespace

namespace power {

bool available() { return standin::machine().power_available(); }

std::optional<Guid> active_scheme() {
    if (!available()) {
        return std::nullopt;
    }
    const auto text = reg_read_string(Hive::Hklm, power_schemes_key, active_value);
    // Exactly 36 characters is the 8-4-4-4-12 form without braces. Braced or malformed text is
    // rejected before parse_guid runs.
    if (!text || text->size() != 36) {
        return std::nullopt;
    }
    return parse_guid(*text);
}

bool set_active_scheme(const Guid& plan) {
    // The plan must already have a key below PowerSchemes, as seed_power_plan creates. Otherwise
    // the active value is left unchanged.
    if (!available() || !scheme_installed(plan)) {
        return false;
    }
    return reg_write_value(Hive::Hklm, power_schemes_key, active_value,
                           reg_sz_data(lower(format_guid(plan))))
        .has_value();
}

std::optional<std::uint32_t> read_value(PowerLine line, const Guid& plan, const Guid& subgroup,
                                        const Guid& setting) {
    if (!available()) {
        return std::nullopt;
    }
    const auto read =
        reg_read_value(Hive::Hklm, setting_key(plan, subgroup, setting), index_name(line));
    // Rejects a failed read, a missing value (the inner optional is empty), a value that is not a
    // DWORD, and a value of the wrong length.
    if (!read || !*read || (*read)->vtype != reg_type::dword || (*read)->bytes.size() != 4) {
        return std::nullopt;
    }
    const auto& b = (*read)->bytes;
    // Assembles the value little-endian: bytes 01 00 00 00 give 1. b[3] is widened before the
    // shift by 24 so the top byte cannot overflow int.
    return static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                      (static_cast<std::uint32_t>(b[3]) << 24));
}

bool write_value(PowerLine line, const Guid& plan, const Guid& subgroup, const Guid& setting,
                 std::uint32_t value) {
    // Writes go only into installed plans, and always as a DWORD, which is the only type
    // read_value accepts.
    if (!available() || !scheme_installed(plan)) {
        return false;
    }
    return reg_write_value(Hive::Hklm, setting_key(plan, subgroup, setting), index_name(line),
                           reg_dword_data(value))
        .has_value();
}

} // namespace power

namespace standin {

void set_power_available(bool available) { machine().set_power_available(available); }

void seed_power_plan(const Guid& plan) {
    // The FriendlyName value creates the plan key that scheme_installed looks for. A GUID that is
    // not among the four named plans gets "Custom scheme".
    machine().seed_raw_value(
        Hive::Hklm, plan_key(plan),
        RegValue{"FriendlyName", reg_sz_data(scheme_name(plan)).bytes, reg_type::sz});
}

void seed_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting, std::uint32_t ac,
                      std::uint32_t dc) {
    const auto key = setting_key(plan, subgroup, setting);
    // Both lines are seeded under the same setting key, matching the names that index_name
    // produces.
    machine().seed_raw_value(Hive::Hklm, key,
                             RegValue{"ACSettingIndex", reg_dword_data(ac).bytes, reg_type::dword});
    machine().seed_raw_value(Hive::Hklm, key,
                             RegValue{"DCSettingIndex", reg_dword_data(dc).bytes, reg_type::dword});
}

void seed_active_plan(const Guid& plan) {
    // Stored in lower case and 36 characters long, the same form set_active_scheme writes and
    // active_scheme accepts.
    machine().seed_raw_value(Hive::Hklm, power_schemes_key,
                             RegValue{std::string(active_value),
                                      reg_sz_data(lower(format_guid(plan))).bytes, reg_type::sz});
}

} // namespace standin

} // namespace varnowlet
