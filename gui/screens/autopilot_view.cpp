// What the Autopilot screen derives from the App: plain values, no toolkit calls.
#include <algorithm>
#include <array>

#include "screens/autopilot.h"
#include "tweaks/engine.h"
#include "tweaks/power_modes.h"

namespace varnowlet::gui {

using namespace theme;

// Desktop breaks out of the switch to the shared return below it, so Desktop and any Scene value
// the switch does not list all read as "Desktop".
std::string_view scene_title(Scene scene) {
    switch (scene) {
    case Scene::Idle:
        return "Idle";
    case Scene::Game:
        return "Gaming";
    case Scene::Desktop:
        break;
    }
    return "Desktop";
}

std::string_view scene_word(Scene scene) {
    switch (scene) {
    case Scene::Idle:
        return "idle";
    case Scene::Game:
        return "gaming";
    case Scene::Desktop:
        break;
    }
    return "desktop";
}

// Only Game gets LIME; Idle and Desktop share BLUE.
Rgba scene_dot_colour(Scene scene) { return scene == Scene::Game ? LIME : BLUE; }

std::optional<std::string_view> position_name(PowerMode mode) {
    static constexpr std::array<std::string_view, 5> names{"Super save", "Power save", "Balanced",
                                                           "Full speed", "Super speed"};
    // PowerMode is compared directly with the table size, so any value of 5 or more, including the
    // absent marker, yields none instead of indexing past the table.
    if (mode >= names.size()) return std::nullopt;
    return names[mode];
}

PowerMode situation_position(const std::optional<std::string>& mode_id) {
    // An absent id maps to no_power_mode without parsing; a present id goes through
    // parse_power_mode_id, which decides what an unknown id becomes.
    return mode_id ? parse_power_mode_id(*mode_id) : no_power_mode;
}

std::string input_age_text(std::uint64_t idle_secs) {
    if (idle_secs < 60) return std::to_string(idle_secs) + "s since the last one";
    // Seconds are not zero-padded: 125 gives "2m 5s since the last one".
    return std::to_string(idle_secs / 60) + "m " + std::to_string(idle_secs % 60) +
           "s since the last one";
}

// Lines come in a fixed order (Now, Owns, Input, Game), with Focus added only while an anti-cheat
// component is in front, so the result has four or five entries.
std::vector<KeyValueLine> autopilot_lines(const Autopilot& autopilot, const SceneProbe& probe) {
    std::vector<KeyValueLine> lines;
    const bool gaming = autopilot.scene == Scene::Game;
    lines.push_back({"Now", std::string(scene_title(autopilot.scene)), gaming ? LIME : TEXT});
    const auto owns = position_name(autopilot.last_set_mode);
    lines.push_back({"Owns", owns ? std::string(*owns) : "nothing", owns ? LIME : MUTED});
    lines.push_back({"Input", input_age_text(probe.idle_secs), TEXT_DIM});
    lines.push_back(
        {"Game", probe.game.value_or("none from the library"), probe.game ? LIME : MUTED});
    if (probe.anticheat_in_front)
        lines.push_back({"Focus", "an anti-cheat component, left alone", AMBER});
    return lines;
}

std::uint64_t idle_after_minus(std::uint64_t seconds) {
    // Values of 60 or less are returned unchanged: 120 steps to 60 and then stays there, while 61
    // would step to 1.
    return seconds > 60 ? seconds - 60 : seconds;
}

std::uint64_t idle_after_plus(std::uint64_t seconds) {
    // 3599 still steps to 3659, and 3600 or more stays put; from whole minutes the highest value
    // reachable is 3600.
    return seconds <= 3599 ? seconds + 60 : seconds;
}

// Integer division drops the remainder, so 90 seconds shows "1m".
std::string idle_after_text(std::uint64_t seconds) { return std::to_string(seconds / 60) + "m"; }

bool starts_at_sign_in(const InstallStatus& status) { return status.run_entry || status.task; }

// Not installed gives only the install button. Installed without the task gives the administrator
// task button, plus the limited-rights button when there is also no run entry. The remove button
// is added whenever a run entry or task exists, so installed with a task shows only remove.
std::vector<InstallButton> install_buttons(const InstallStatus& status) {
    std::vector<InstallButton> buttons;
    if (!status.installed) {
        buttons.push_back({"Install and start with Windows", 0, Action::InstallForSignIn{}});
    } else if (!status.task) {
        buttons.push_back({"Start at sign-in as administrator", 0, Action::RegisterLogonTask{}});
        if (!status.run_entry)
            buttons.push_back({"Start at sign-in, limited rights", 3, Action::StartWithWindows{}});
    }
    if (starts_at_sign_in(status))
        buttons.push_back({"Remove from startup", 3, Action::RemoveFromStartup{}});
    return buttons;
}

bool not_elevated_warning(bool autopilot_enabled, const InstallStatus& status) {
    return autopilot_enabled && !status.elevated;
}

std::span<const Event> recent_decisions(const std::vector<Event>& log) {
    // The span covers the first eight entries as stored, or fewer. It points into the vector, so
    // it becomes invalid once the log reallocates or is destroyed.
    return std::span<const Event>(log.data(), std::min<std::size_t>(log.size(), 8));
}

std::string checks_subtitle(std::uint64_t passes) { return std::to_string(passes) + " checks"; }

} // namespace varnowlet::gui
