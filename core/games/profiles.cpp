/*
 * Per-game tuning profiles: a fixed table of presets, JSON conversion, and a store in
 * profiles.json keyed by the game's id. Every lookup reads the whole file again, and every save
 * rewrites the whole list, replacing the entry with the same key or appending a new one. Presets
 * set six settings, and matching_preset compares those same six, so gpu_preference and key never
 * decide a preset. Priority and affinity are stored by their enum names, and an unknown name is
 * rejected with a format error.
 */
#include "games/profiles.h"

#include <algorithm>

#include "common/util.h"
#include "platform/api.h"
#include "platform/data_folder.h"

namespace varnowlet {

using store::Json;

// Every preset uses AllCores. Balanced and streaming carry the same settings and differ only in
// id, label and description.
const std::array<Preset, 6> profile_presets = {{
    {"competitive", "Competitive", "Shooters and anything with a rank on the line: latency first.",
     Priority::High, Affinity::AllCores, true, true, true, true},
    {"balanced", "Balanced", "The everyday choice for single-player and co-op.",
     Priority::AboveNormal, Affinity::AllCores, true, true, false, true},
    {"cinematic", "Cinematic", "Story games: keep the desktop compositor so alt-tab stays smooth.",
     Priority::Default, Affinity::AllCores, false, false, false, true},
    {"streaming", "Streaming", "Leaves the encoder alive instead of closing background apps.",
     Priority::AboveNormal, Affinity::AllCores, true, true, false, true},
    {"laptop", "Laptop", "Runs on the plugged-in power plan without pinning the CPU high.",
     Priority::Default, Affinity::AllCores, false, false, true, true},
    {"veteran", "Older hardware", "For machines that need the desktop kept out of the way.",
     Priority::Default, Affinity::AllCores, true, false, true, true},
}};

// Only the key is set; every setting keeps Profile's member default.
Profile default_profile(std::string_view key) {
    Profile profile;
    profile.key = std::string(key);
    return profile;
}

// ---- JSON

std::string_view priority_name(Priority priority) {
    switch (priority) {
    case Priority::Default:
        return "Default";
    case Priority::AboveNormal:
        return "AboveNormal";
    case Priority::High:
        return "High";
    }
    // Reached only for a value outside the three enumerators.
    return "Default";
}

std::string_view affinity_name(Affinity affinity) {
    // Any value other than PerformanceCores is written as "AllCores".
    return affinity == Affinity::PerformanceCores ? "PerformanceCores" : "AllCores";
}

// Names are compared exactly, so "high" is rejected while "High" is accepted.
Priority deserialize_priority(const Json& value) {
    const std::string name = store::to_string(value);
    for (const auto priority : {Priority::Default, Priority::AboveNormal, Priority::High}) {
        if (name == priority_name(priority)) {
            return priority;
        }
    }
    throw store::FormatError("unknown variant `" + name +
                             "`, expected one of `Default`, `AboveNormal`, `High`");
}

Affinity deserialize_affinity(const Json& value) {
    const std::string name = store::to_string(value);
    for (const auto affinity : {Affinity::AllCores, Affinity::PerformanceCores}) {
        if (name == affinity_name(affinity)) {
            return affinity;
        }
    }
    throw store::FormatError("unknown variant `" + name +
                             "`, expected `AllCores` or `PerformanceCores`");
}

// The names come from the same functions the readers compare against, so a written file reads back
// the same enum values.
Json profile_to_json(const Profile& profile) {
    return Json{{"key", profile.key},
                {"priority", priority_name(profile.priority)},
                {"affinity", affinity_name(profile.affinity)},
                {"disable_fullscreen_optimizations", profile.disable_fullscreen_optimizations},
                {"precision_timer", profile.precision_timer},
                {"close_background", profile.close_background},
                {"switch_power_plan", profile.switch_power_plan},
                {"gpu_preference", profile.gpu_preference}};
}

Profile profile_from_json(const Json& value) {
    Profile profile;
    // Every member except gpu_preference is read with store::member; only gpu_preference goes
    // through defaulted_member, where an absent value gives false.
    profile.key = store::to_string(store::member(value, "key"));
    profile.priority = deserialize_priority(store::member(value, "priority"));
    profile.affinity = deserialize_affinity(store::member(value, "affinity"));
    profile.disable_fullscreen_optimizations =
        store::to_bool(store::member(value, "disable_fullscreen_optimizations"));
    profile.precision_timer = store::to_bool(store::member(value, "precision_timer"));
    profile.close_background = store::to_bool(store::member(value, "close_background"));
    profile.switch_power_plan = store::to_bool(store::member(value, "switch_power_plan"));
    // Written by later versions only; older files lack it.
    const Json* gpu = store::defaulted_member(value, "gpu_preference");
    profile.gpu_preference = gpu ? store::to_bool(*gpu) : false;
    return profile;
}

// ---- the store

std::filesystem::path profiles_path() { return data_file("profiles.json"); }

std::vector<Profile> load_profiles() {
    // The empty list is handed to load_value as its default value.
    return store::load_value(profiles_path(), std::vector<Profile>{}, [](const Json& json) {
        return store::to_list(json, profile_from_json);
    });
}

Profile profile_for_game(const GameEntry& game) {
    const auto profiles = load_profiles();
    // The first profile whose key equals the game id exactly is used; with none, a default profile
    // under that id is returned, which is not written to the file.
    const auto found = std::ranges::find(profiles, game.id, &Profile::key);
    return found != profiles.end() ? *found : default_profile(game.id);
}

// Returns nothing on success, or the error message of the step that failed. The file is read
// before the data folder is ensured, and a failure to create the folder stops before anything is
// written.
std::optional<std::string> save_profile(const Profile& profile) {
    auto profiles = load_profiles();
    const auto found = std::ranges::find(profiles, profile.key, &Profile::key);
    if (found != profiles.end()) {
        *found = profile;
    } else {
        profiles.push_back(profile);
    }
    if (auto created = ensure_data_dir(); !created) {
        return created.error().message();
    }
    if (auto saved =
            store::save_document(profiles_path(), store::from_list(profiles, profile_to_json));
        !saved) {
        return saved.error().message();
    }
    return std::nullopt;
}

// ---- presets

const Preset* preset_by_id(std::string_view id) {
    const auto found = std::ranges::find(profile_presets, id, &Preset::id);
    // The pointer refers into the static table, so it stays valid for the whole run.
    return found != profile_presets.end() ? &*found : nullptr;
}

// An unknown id returns false and leaves the profile untouched. A known id overwrites the six
// preset settings but keeps key and gpu_preference.
bool apply_preset(Profile& profile, std::string_view id) {
    const Preset* preset = preset_by_id(id);
    if (!preset) {
        return false;
    }
    profile.priority = preset->priority;
    profile.affinity = preset->affinity;
    profile.disable_fullscreen_optimizations = preset->disable_fullscreen_optimizations;
    profile.precision_timer = preset->precision_timer;
    profile.close_background = preset->close_background;
    profile.switch_power_plan = preset->switch_power_plan;
    return true;
}

// The first preset in table order wins, so a profile with the streaming values is reported as
// balanced, which comes earlier with the same values.
const Preset* matching_preset(const Profile& profile) {
    for (const auto& preset : profile_presets) {
        if (preset.priority == profile.priority && preset.affinity == profile.affinity &&
            preset.disable_fullscreen_optimizations == profile.disable_fullscreen_optimizations &&
            preset.precision_timer == profile.precision_timer &&
            preset.close_background == profile.close_background &&
            preset.switch_power_plan == profile.switch_power_plan) {
            return &preset;
        }
    }
    return nullptr;
}

// The words follow a fixed order, with power before close bg. For example, High priority, all
// cores, fso off and timer gives "prio high, all cores, fso off, timer".
std::string profile_summary(const Profile& profile) {
    std::vector<std::string_view> words;
    switch (profile.priority) {
    case Priority::Default:
        words.push_back("prio default");
        break;
    case Priority::AboveNormal:
        words.push_back("prio above");
        break;
    case Priority::High:
        words.push_back("prio high");
        break;
    }
    // Any affinity other than AllCores is shown as "p-cores".
    words.push_back(profile.affinity == Affinity::AllCores ? "all cores" : "p-cores");
    if (profile.disable_fullscreen_optimizations) {
        words.push_back("fso off");
    }
    if (profile.precision_timer) {
        words.push_back("timer");
    }
    if (profile.switch_power_plan) {
        words.push_back("power high");
    }
    if (profile.close_background) {
        words.push_back("close bg");
    }
    if (profile.gpu_preference) {
        words.push_back("gpu high");
    }
    std::string summary;
    for (const auto word : words) {
        if (!summary.empty()) {
            summary += ", ";
        }
        summary += word;
    }
    return summary;
}

std::string_view priority_display(Priority priority) {
    switch (priority) {
    case Priority::AboveNormal:
        return "Above normal";
    case Priority::High:
        return "High";
    case Priority::Default:
        break;
    }
    // Default has no display text and gives an empty view.
    return {};
}

std::optional<std::uint32_t> priority_class_of(Priority priority) {
    switch (priority) {
    case Priority::AboveNormal:
        return priority_class::above_normal;
    case Priority::High:
        return priority_class::high;
    case Priority::Default:
        break;
    }
    // Default maps to no priority class, so nothing is set for it.
    return std::nullopt;
}

} // namespace varnowlet
