// Test control of the stand-in's power plans (built on systems other than Windows only).
#pragma once

#include <cstdint>

#include "platform/registry.h"

namespace varnowlet::standin {

// Makes power control unavailable as a whole, as when powrprof lacks a function.
void set_power_available(bool available);
// Installs a plan (its key below PowerSchemes).
void seed_power_plan(const Guid& plan);
void seed_power_value(const Guid& plan, const Guid& subgroup, const Guid& setting, std::uint32_t ac,
                      std::uint32_t dc);
void seed_active_plan(const Guid& plan);

} // namespace varnowlet::standin
