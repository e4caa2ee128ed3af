// Per-executable graphics preference and fullscreen-optimizations flag, journalled before every
// write. Both values are merged into what the user already has there: other compatibility
// layers and other preference pairs stay.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tweaks/engine.h"
#include "tweaks/journal.h"

namespace varnowlet {

inline constexpr std::string_view gpu_preferences_key =
    "SOFTWARE\\Microsoft\\DirectX\\UserGpuPreferences";
inline constexpr std::string_view compat_layers_key =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
inline constexpr std::string_view fso_layer = "DISABLEDXMAXIMIZEDWINDOWEDMODE";

// Records the old value in the journal (origin "game") and writes the journal ahead, then
// writes the value; when the journal cannot be written nothing is changed. high: the high
// performance adapter; otherwise our preference goes and Windows decides.
Outcome<void> set_gpu_preference(std::string_view exe, bool high, Journal& journal,
                                 const JournalWriter& write_ahead);
// disable: turn fullscreen optimizations off; otherwise take our layer out again.
Outcome<void> set_fullscreen_optimizations(std::string_view exe, bool disable, Journal& journal,
                                           const JournalWriter& write_ahead);

// Whether the current value already says what a game profile wants.
bool gpu_preference_is_high(std::string_view exe);
bool fullscreen_optimizations_off(std::string_view exe);

// The merged texts; none means the value is to be deleted. existing is none when the value is
// absent or not text (then our value replaces it whole).
std::optional<std::string> merge_gpu_preference(const std::optional<std::string>& existing,
                                                bool high);
std::optional<std::string> merge_compat_layers(const std::optional<std::string>& existing,
                                               bool disable);

} // namespace varnowlet
