// The tweak model: one reversible change to Windows settings described as constant data. The
// catalogue rows and the power positions are tables of these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/hw.h"
#include "platform/registry.h"

namespace varnowlet {

// Data of a registry write: REG_DWORD or REG_SZ.
using TweakValue = std::variant<std::uint32_t, std::string>;

namespace action {
struct RegSet {
    Hive hive;
    std::string path;
    std::string name;
    TweakValue value;
};
struct RegDelete {
    Hive hive;
    std::string path;
    std::string name;
};
// A value under the display-adapter class key of the vendor's adapter (always HKLM).
struct GpuSet {
    GpuVendor vendor;
    std::string name;
    TweakValue value;
};
struct GpuDelete {
    GpuVendor vendor;
    std::string name;
};
struct PowerAc {
    Guid subgroup;
    Guid setting;
    std::uint32_t value;
};
struct PowerDc {
    Guid subgroup;
    Guid setting;
    std::uint32_t value;
};
struct SetScheme {
    Guid scheme;
};
} // namespace action

using TweakAction =
    std::variant<action::RegSet, action::RegDelete, action::GpuSet, action::GpuDelete,
                 action::PowerAc, action::PowerDc, action::SetScheme>;

struct TweakCheck;

namespace check {
struct RegDwordEquals {
    Hive hive;
    std::string path;
    std::string name;
    std::uint32_t value;
};
struct RegDwordEqualsOrDefault {
    Hive hive;
    std::string path;
    std::string name;
    std::uint32_t value;
};
struct RegSzEquals {
    Hive hive;
    std::string path;
    std::string name;
    std::string expected;
};
struct RegAbsent {
    Hive hive;
    std::string path;
    std::string name;
};
struct GpuDwordEquals {
    GpuVendor vendor;
    std::string name;
    std::uint32_t value;
};
struct AcAtLeast {
    Guid subgroup;
    Guid setting;
    std::uint32_t value;
};
struct DcAtLeast {
    Guid subgroup;
    Guid setting;
    std::uint32_t value;
};
struct AcEquals {
    Guid subgroup;
    Guid setting;
    std::uint32_t value;
};
struct DcEquals {
    Guid subgroup;
    Guid setting;
    std::uint32_t value;
};
struct ActiveSchemeIn {
    std::vector<Guid> schemes;
};
struct AllOf {
    std::vector<TweakCheck> checks;
};
} // namespace check

struct TweakCheck {
    std::variant<check::RegDwordEquals, check::RegDwordEqualsOrDefault, check::RegSzEquals,
                 check::RegAbsent, check::GpuDwordEquals, check::AcAtLeast, check::DcAtLeast,
                 check::AcEquals, check::DcEquals, check::ActiveSchemeIn, check::AllOf>
        probe;
};

// The numeric order matters: a group of checks takes the largest state of its members.
enum class TweakState : std::uint8_t { Applied = 0, NotApplied = 1, Unknown = 2 };

struct CheckResult {
    std::string message;
    TweakState state = TweakState::Unknown;
};

struct TweakFit {
    enum class Kind : std::uint8_t { Fits = 0, Caution = 1, Unavailable = 2 };
    Kind kind = Kind::Fits;
    std::string_view note;

    static TweakFit fits() { return {Kind::Fits, {}}; }
    static TweakFit caution(std::string_view note) { return {Kind::Caution, note}; }
    static TweakFit unavailable(std::string_view note) { return {Kind::Unavailable, note}; }
    bool operator==(const TweakFit&) const = default;
};

using FitRule = TweakFit (*)(const MachineFacts&);

enum class TweakCategory : std::uint8_t { Power, Latency, Display, Storage, Input, Shell };
enum class Risk : std::uint8_t { Safe, Moderate, Advanced };
enum class Impact : std::uint8_t { Low, Medium, High };

std::string_view risk_text(Risk risk);
std::string_view impact_text(Impact impact);

// One row. Rows are constants, referenced and never copied by their users.
struct Tweak {
    std::optional<std::string_view> warning;
    std::string_view id;
    std::string_view title;
    std::string_view summary;
    std::string_view why;
    std::vector<TweakAction> actions;
    FitRule fit = nullptr;
    TweakCheck check;
    TweakCategory category = TweakCategory::Power;
    Risk risk = Risk::Safe;
    Impact impact = Impact::Low;
    bool needs_admin = false;
    bool needs_restart = false;
};

// Position 0 (super save) to 4 (super speed); 255 names none.
using PowerMode = std::uint8_t;
inline constexpr PowerMode no_power_mode = 255;

struct TweakStatus {
    TweakFit fit;
    std::string message;
    TweakState state = TweakState::Unknown;
    const Tweak* tweak = nullptr;
    bool admin_needed = false;
};

// True when the row needs an elevated process: its flag says so, or one of its steps is more
// than an HKCU registry write or delete or a plan switch.
bool needs_elevation(const Tweak& tweak);

} // namespace varnowlet
