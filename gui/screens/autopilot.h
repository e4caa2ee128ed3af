// The Autopilot screen: what it derives from the App each frame, and its drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/autopilot.h"
#include "games/matching.h"
#include "kit/theme.h"
#include "shell/action.h"
#include "shell/app.h"
#include "tweaks/install.h"

namespace varnowlet::gui {

std::string_view scene_title(Scene scene); // "Idle", "Desktop", "Gaming"
std::string_view scene_word(Scene scene);  // "idle", "desktop", "gaming"
Rgba scene_dot_colour(Scene scene);
// "Super save" ... "Super speed"; none for no position.
std::optional<std::string_view> position_name(PowerMode mode);
// A situation's position: its mode id as 0..4, or 255 when absent or not one of the five.
PowerMode situation_position(const std::optional<std::string>& mode_id);

// "{}s since the last one" or "{}m {}s since the last one".
std::string input_age_text(std::uint64_t idle_secs);

struct KeyValueLine {
    std::string_view key;
    std::string value;
    Rgba colour;
    bool operator==(const KeyValueLine&) const = default;
};
std::vector<KeyValueLine> autopilot_lines(const Autopilot& autopilot, const SceneProbe& probe);

// The idle-delay stepper: "-1m" above 60 s, "+1m" up to 3599 s; otherwise unchanged.
std::uint64_t idle_after_minus(std::uint64_t seconds);
std::uint64_t idle_after_plus(std::uint64_t seconds);
std::string idle_after_text(std::uint64_t seconds); // "{}m"

struct InstallButton {
    std::string_view label;
    std::uint8_t style = 0;
    Action action;
};
std::vector<InstallButton> install_buttons(const InstallStatus& status);
bool starts_at_sign_in(const InstallStatus& status);
bool not_elevated_warning(bool autopilot_enabled, const InstallStatus& status);

// The newest decisions shown, at most eight.
std::span<const Event> recent_decisions(const std::vector<Event>& log);
std::string checks_subtitle(std::uint64_t passes);

// The screen's two direct changes, each written to autopilot.json at once; a failed write is
// shown as a failure notice.
void set_situation_position(App& app, Scene scene, PowerMode mode);
void set_idle_after(App& app, std::uint64_t seconds);

} // namespace varnowlet::gui
