/*
 * Maps power-plan GUIDs to display names and to installed fallback plans, and reads values from
 * the active plan. It sits on top of the per-platform power:: calls and the registry subkey
 * listing. scheme_installed lists the subkeys of power_schemes_key and compares each with the GUID
 * text, ignoring case. closest_installed_scheme walks a fixed preference list through
 * scheme_installed. The two read functions first ask power:: for the active plan and only then
 * read one value from it.
 */
#include "platform/power.h"

#include <array>
#include <cctype>

namespace varnowlet {

namespace {

struct NamedScheme {
    Guid guid;
    std::string_view name;
};

// The plans with built-in names. Any other GUID is reported by scheme_name as "Custom scheme".
constexpr std::array<NamedScheme, 4> named_schemes{{
    {scheme::balanced, "Balanced"},
    {scheme::high_performance, "High performance"},
    {scheme::power_saver, "Power saver"},
    {scheme::ultimate_performance, "Ultimate performance"},
}};

// Case folding goes through unsigned char, because std::tolower on a negative char value is
// undefined. Strings of different lengths are rejected at once.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint32_t> read_active(PowerLine line, const Guid& subgroup,
                                         const Guid& setting) {
    // With no active plan, or with power control unavailable, nothing is read.
    const auto plan = power::active_scheme();
    if (!plan) {
        return std::nullopt;
    }
    return power::read_value(line, *plan, subgroup, setting);
}

} // namespace

std::string format_guid(const Guid& guid) { return guid_text(guid); }

std::string_view scheme_name(const Guid& guid) {
    for (const auto& named : named_schemes) {
        if (named.guid == guid) {
            return named.name;
        }
    }
    return "Custom scheme";
}

bool scheme_installed(const Guid& guid) {
    const std::string text = format_guid(guid);
    for (const auto& name : reg_list_subkeys(Hive::Hklm, power_schemes_key)) {
        if (same_ignoring_case(name, text)) {
            return true;
        }
    }
    return false;
}

Guid closest_installed_scheme(const Guid& guid) {
    std::vector<Guid> candidates;
    // Example: for high performance, if it is missing but ultimate is installed, ultimate is
    // returned. If neither is installed, balanced is tried next. Any GUID outside these three
    // families comes back unchanged without a registry check.
    if (guid == scheme::high_performance) {
        candidates = {scheme::high_performance, scheme::ultimate_performance, scheme::balanced};
    } else if (guid == scheme::ultimate_performance) {
        candidates = {scheme::ultimate_performance, scheme::high_performance, scheme::balanced};
    } else if (guid == scheme::power_saver) {
        candidates = {scheme::power_saver, scheme::balanced};
    } else {
        return guid;
    }
    for (const auto& candidate : candidates) {
        if (scheme_installed(candidate)) {
            return candidate;
        }
    }
    // When no candidate is installed, the requested plan is returned anyway, so callers cannot
    // assume the result exists.
    return guid;
}

std::optional<std::uint32_t> read_active_ac_value(const Guid& subgroup, const Guid& setting) {
    return read_active(PowerLine::ac, subgroup, setting);
}

std::optional<std::uint32_t> read_active_dc_value(const Guid& subgroup, const Guid& setting) {
    return read_active(PowerLine::dc, subgroup, setting);
}

} // namespace varnowlet
