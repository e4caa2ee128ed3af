// Per-game profiles (profiles.json) and the six built-in presets that fill a profile's process
// and system choices in one step. The presets are not the tweak templates of the tweak engine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "games/library.h"
#include "platform/store.h"

namespace varnowlet {

enum class Priority : std::uint8_t { Default = 0, AboveNormal = 1, High = 2 };
enum class Affinity : std::uint8_t { AllCores = 0, PerformanceCores = 1 };

struct Profile {
    std::string key; // the game's id, compared as exact bytes
    Priority priority = Priority::AboveNormal;
    Affinity affinity = Affinity::AllCores;
    bool disable_fullscreen_optimizations = true;
    bool precision_timer = true;
    bool close_background = false;
    bool switch_power_plan = true;
    bool gpu_preference = false;

    bool operator==(const Profile&) const = default;
};

// A built-in preset: the six process and system settings of a profile (no gpu_preference).
struct Preset {
    std::string_view id;
    std::string_view name;
    std::string_view description;
    Priority priority = Priority::Default;
    Affinity affinity = Affinity::AllCores;
    bool disable_fullscreen_optimizations = false;
    bool precision_timer = false;
    bool close_background = false;
    bool switch_power_plan = false;
};

extern const std::array<Preset, 6> profile_presets;

// The profile a game gets when none is stored.
Profile default_profile(std::string_view key);

std::filesystem::path profiles_path();
// The stored profiles in file order; empty when missing, unreadable or moved aside as corrupt.
std::vector<Profile> load_profiles();
Profile profile_for_game(const GameEntry& game);
// Replaces the first profile with the same key, else appends; the OS error's text on failure.
std::optional<std::string> save_profile(const Profile& profile);

const Preset* preset_by_id(std::string_view id);
bool apply_preset(Profile& profile, std::string_view id);
const Preset* matching_preset(const Profile& profile);
std::string profile_summary(const Profile& profile);

// "Above normal" / "High"; empty for Default.
std::string_view priority_display(Priority priority);
// The Windows priority class of a choice; none for Default.
std::optional<std::uint32_t> priority_class_of(Priority priority);

// JSON form (variant names as strings); readers throw store::FormatError.
std::string_view priority_name(Priority priority);
std::string_view affinity_name(Affinity affinity);
Priority deserialize_priority(const store::Json& value);
Affinity deserialize_affinity(const store::Json& value);
store::Json profile_to_json(const Profile& profile);
Profile profile_from_json(const store::Json& value);

} // namespace varnowlet
