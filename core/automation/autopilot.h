// The autopilot: moves the machine between the power positions by scene (idle, desktop, game),
// through the tweak engine so that every switch is an ordinary journal entry. It pauses after a
// change by hand, stands still while an anti-cheat process is in front, and does not retry a
// switch refused for want of administrator rights for 300 s, nor one whose journal record could
// not be written (that one until the scene changes, at the latest). Settings and log:
// autopilot.json.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/clock.h"
#include "platform/store.h"
#include "tweaks/engine.h"
#include "tweaks/journal.h"
#include "tweaks/power_modes.h"
#include "tweaks/tweak.h"

namespace varnowlet {

struct SceneProbe;

enum class Scene : std::uint8_t { Idle = 0, Desktop = 1, Game = 2 };

struct AutopilotSettings {
    bool enabled = false;
    std::uint64_t idle_after = 300;
    std::uint64_t game_grace = 20;
    std::optional<std::string> idle_mode = "mode.super-save";
    std::optional<std::string> game_mode = "mode.super";
    std::optional<std::string> desktop_mode = "mode.balanced";
    std::uint64_t hold_minutes = 30;

    static AutopilotSettings defaults() { return {}; }
    std::string summary() const;
    PowerMode mode_for_scene(Scene scene) const;
    void set_mode_for_scene(Scene scene, PowerMode mode);
    bool operator==(const AutopilotSettings&) const = default;
};

struct Event {
    std::uint64_t at = 0;
    Scene scene = Scene::Desktop;
    std::optional<std::string> mode;
    std::string detail;
    bool operator==(const Event&) const = default;
};

struct AutopilotSaved {
    AutopilotSettings settings;
    std::vector<Event> log;
};

store::Json autopilot_to_json(const AutopilotSaved& saved);
AutopilotSaved autopilot_from_json(const store::Json& json);
std::filesystem::path autopilot_path();

// What the autopilot does to the machine's power position; the engine by default, so tests
// run the real switches on the simulated machine and may swap in failures.
struct PowerSeam {
    std::function<PowerMode()> current = [] { return current_power_mode(); };
    std::function<Outcome<ModeReport>(PowerMode, Journal&, const JournalWriter&)> apply =
        [](PowerMode mode, Journal& journal, const JournalWriter& write_ahead) {
            return apply_power_mode(mode, journal, false, write_ahead);
        };
};

class Autopilot {
  public:
    static constexpr std::size_t log_cap = 40;
    static constexpr std::uint64_t admin_hold_secs = 300;

    AutopilotSettings settings;
    std::vector<Event> log; // newest first
    Scene scene = Scene::Desktop;
    PowerMode last_set_mode = no_power_mode;
    std::uint64_t hold_until = 0;
    // After a switch whose journal record could not be written: no new try before this time,
    // unless the scene changes first.
    std::uint64_t journal_retry_at = 0;
    std::optional<std::uint64_t> game_gone_since;
    std::uint64_t ticks = 0;
    UnixClock clock = system_clock();
    PowerSeam power;

    static Autopilot load();
    // Writes autopilot.json; the error text when that failed.
    std::expected<void, std::string> save();
    // The error of the last save that failed and was not yet taken; the shell shows it.
    std::optional<std::string> take_save_error();

    // A switch writes each record ahead through write_ahead and is refused when it cannot;
    // the caller writes the journal when the tick returned events.
    std::vector<Event> tick(const SceneProbe& probe, Journal& journal,
                            const JournalWriter& write_ahead);
    std::expected<void, std::string> set_enabled(bool on);
    std::expected<void, std::string> pause_for_manual_change();
    std::string status_text() const;

  private:
    void log_events(const std::vector<Event>& events);
    Scene next_scene(const SceneProbe& probe, std::uint64_t now);
    std::optional<Event> switch_to(PowerMode target, const SceneProbe& probe, std::uint64_t now,
                                   Journal& journal, const JournalWriter& write_ahead);

    std::optional<std::string> save_error_;
};

} // namespace varnowlet
