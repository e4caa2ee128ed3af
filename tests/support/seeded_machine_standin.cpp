/*
 * Builds the simulated gaming machine that engine tests start from, writing everything through the
 * process-wide standin::machine(). seed_machine seeds each plan, gives every setting in
 * all_settings its own AC and DC values, and makes Balanced active. It then adds two display
 * adapters under display_class and a service Start value. seed_value is the one path by which
 * these helpers put a raw registry value in place.
 */
#include "support/seeded_machine.h"

#include <string>

#include "platform/power.h"
#include "platform/standin.h"
#include "platform/standin_power.h"

namespace varnowlet::testing {

namespace {

constexpr std::string_view display_class =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// Subgroup and setting GUID pairs, one row per power setting that seed_machine writes into every
// plan it seeds.
const Guid all_settings[][2] = {
    {power_guid::processor, power_guid::min_state},
    {power_guid::processor, power_guid::max_state},
    {power_guid::processor, power_guid::core_parking_min},
    {power_guid::processor, power_guid::boost_mode},
    {power_guid::processor, power_guid::cooling_policy},
    {power_guid::processor, power_guid::idle_disable},
    {power_guid::pci_express, power_guid::link_state},
    {power_guid::usb, power_guid::usb_suspend},
    {power_guid::disk, power_guid::disk_idle},
};

// Writes the two text values an adapter subkey holds under the display class key; sub is the
// subkey name, such as "0000".
void seed_adapter(std::string_view sub, std::string_view provider, std::string_view desc) {
    const std::string key = std::string(display_class) + "\\" + std::string(sub);
    seed_value(Hive::Hklm, key, "ProviderName", reg_type::sz, reg_sz_data(provider).bytes);
    seed_value(Hive::Hklm, key, "DriverDesc", reg_type::sz, reg_sz_data(desc).bytes);
}

} // namespace

void seed_value(Hive hive, std::string_view path, std::string_view name, std::uint32_t type,
                std::vector<std::uint8_t> bytes) {
    standin::machine().seed_raw_value(hive, path, RegValue{std::string(name), bytes, type});
}

void seed_machine(bool with_high_performance) {
    std::vector<Guid> plans{scheme::balanced, scheme::power_saver};
    if (with_high_performance) {
        plans.push_back(scheme::high_performance);
    }
    // n rises by 3 per setting, so no two plans share a value and AC never equals DC: Balanced
    // gets 7/8 for min_state and 10/11 for max_state, Power saver starts at 34/35 and High
    // performance at 61/62.
    std::uint32_t n = 7;
    for (const auto& plan : plans) {
        standin::seed_power_plan(plan);
        for (const auto& setting : all_settings) {
            standin::seed_power_value(plan, setting[0], setting[1], n, n + 1);
            n += 3;
        }
    }
    standin::seed_active_plan(scheme::balanced);
    seed_adapter("0000", "NVIDIA", "NVIDIA GeForce RTX 4070");
    seed_adapter("0001", "Advanced Micro Devices, Inc.", "AMD Radeon RX 7800 XT");
    seed_value(Hive::Hklm, "SYSTEM\\CurrentControlSet\\Services\\SysMain", "Start", reg_type::dword,
               reg_dword_data(2).bytes);
}

} // namespace varnowlet::testing
