// Windows power plans: the plans known by name, GUID text, and the power-management calls the
// tweak engine makes. power.cpp holds the portable part; power_win32.cpp loads powrprof.dll at
// run time, power_standin.cpp keeps the plans in the simulated registry where Windows keeps them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace varnowlet {

namespace scheme {
inline constexpr Guid balanced{
    0x381b4222, 0xf694, 0x41f0, {0x96, 0x85, 0xff, 0x5b, 0xb2, 0x60, 0xdf, 0x2e}};
inline constexpr Guid high_performance{
    0x8c5e7fda, 0xe8bf, 0x4a96, {0x9a, 0x85, 0xa6, 0xe2, 0x3a, 0x8c, 0x63, 0x5c}};
inline constexpr Guid power_saver{
    0xa1841308, 0x3541, 0x4fab, {0xbc, 0x81, 0xf7, 0x15, 0x56, 0xf2, 0x0b, 0x4a}};
inline constexpr Guid ultimate_performance{
    0xe9a42b02, 0xd5df, 0x448d, {0xaa, 0x00, 0x03, 0xf1, 0x47, 0x49, 0xeb, 0x61}};
} // namespace scheme

// Power subgroups and settings that the catalogue and the power positions write.
namespace power_guid {
inline constexpr Guid processor{
    0x54533251, 0x82be, 0x4824, {0x96, 0xc1, 0x47, 0xb6, 0x0b, 0x74, 0x0d, 0x00}};
inline constexpr Guid min_state{
    0x893dee8e, 0x2bef, 0x41e0, {0x89, 0xc6, 0xb5, 0x5d, 0x09, 0x29, 0x96, 0x4c}};
inline constexpr Guid max_state{
    0xbc5038f7, 0x23e0, 0x4960, {0x96, 0xda, 0x33, 0xab, 0xaf, 0x59, 0x35, 0xec}};
inline constexpr Guid core_parking_min{
    0x0cc5b647, 0xc1df, 0x4637, {0x89, 0x1a, 0xde, 0xc3, 0x5c, 0x31, 0x85, 0x83}};
inline constexpr Guid boost_mode{
    0xbe337238, 0x0d82, 0x4146, {0xa9, 0x60, 0x4f, 0x37, 0x49, 0xd4, 0x70, 0xc7}};
inline constexpr Guid cooling_policy{
    0x94d3a615, 0xa899, 0x4ac5, {0xae, 0x2b, 0xe4, 0xd8, 0xf6, 0x34, 0x36, 0x7f}};
inline constexpr Guid idle_disable{
    0x5d76a2ca, 0xe8c0, 0x402f, {0xa1, 0x33, 0x21, 0x58, 0x49, 0x2d, 0x58, 0xad}};
inline constexpr Guid pci_express{
    0x501a4d13, 0x42af, 0x4429, {0x9f, 0xd1, 0xa8, 0x21, 0x8c, 0x26, 0x8e, 0x20}};
inline constexpr Guid link_state{
    0xee12f906, 0xd277, 0x404b, {0xb6, 0xda, 0xe5, 0xfa, 0x1a, 0x57, 0x6d, 0xf5}};
inline constexpr Guid usb{
    0x2a737441, 0x1930, 0x4402, {0x8d, 0x77, 0xb2, 0xbe, 0xbb, 0xa3, 0x08, 0xa3}};
inline constexpr Guid usb_suspend{
    0x48e6b7a6, 0x50f5, 0x4782, {0xa5, 0xd4, 0x53, 0xbb, 0x8f, 0x07, 0xe2, 0x26}};
inline constexpr Guid disk{
    0x0012ee47, 0x9041, 0x4b5d, {0x9b, 0x77, 0x53, 0x5f, 0xba, 0x8b, 0x14, 0x42}};
inline constexpr Guid disk_idle{
    0x6738e2c4, 0xe8a5, 0x4a42, {0xb1, 0x6a, 0xe0, 0x40, 0xe7, 0x69, 0x75, 0x6e}};
} // namespace power_guid

// Where Windows lists the installed plans (one subkey per plan GUID).
inline constexpr std::string_view power_schemes_key =
    "SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes";

// Mains (AC) or battery (DC) value of a power setting.
enum class PowerLine : std::uint8_t { ac, dc };

// The upper-case 8-4-4-4-12 form without braces.
std::string format_guid(const Guid& guid);
// "Balanced", "High performance", "Power saver", "Ultimate performance" or "Custom scheme".
std::string_view scheme_name(const Guid& guid);
bool scheme_installed(const Guid& guid);
// The first installed plan of the requested plan's fallback list; the plan itself otherwise.
Guid closest_installed_scheme(const Guid& guid);
std::optional<std::uint32_t> read_active_ac_value(const Guid& subgroup, const Guid& setting);
std::optional<std::uint32_t> read_active_dc_value(const Guid& subgroup, const Guid& setting);

// The power-management calls. When power control is unavailable every call fails.
namespace power {
bool available();
std::optional<Guid> active_scheme();
bool set_active_scheme(const Guid& plan);
std::optional<std::uint32_t> read_value(PowerLine line, const Guid& plan, const Guid& subgroup,
                                        const Guid& setting);
bool write_value(PowerLine line, const Guid& plan, const Guid& subgroup, const Guid& setting,
                 std::uint32_t value);
} // namespace power

} // namespace varnowlet
