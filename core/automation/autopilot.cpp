/*
 * Chooses a scene (idle, desktop or game) from each probe, looks up the power position set for
 * that scene and asks the power seam to switch, recording each switch or refusal as an event. tick
 * drives everything. It first detects a position changed by hand since our last switch and holds
 * off. It then advances the scene through next_scene, stops while a hold, journal retry wait or
 * anti-cheat window is active, and only then calls switch_to. Settings and the newest-first log
 * round-trip through autopilot.json. Scene, holds, last_set_mode and the grace timer live only in
 * memory.
 */
#include "automation/autopilot.h"

#include <algorithm>
#include <array>

#include "common/util.h"
#include "games/matching.h"
#include "platform/data_folder.h"
#include "tweaks/catalogue.h"

namespace varnowlet {

namespace {

// Indexed by PowerMode: set_mode_for_scene stores mode_ids[mode] for values below 5, and switch_to
// logs mode_ids[target] as the event's mode.
constexpr std::array<const char*, 5> mode_ids{"mode.super-save", "mode.save", "mode.balanced",
                                              "mode.full", "mode.super"};
// Indexed by the Scene value (Idle 0, Desktop 1, Game 2) both when reading and when writing, so
// this order must match the enum.
constexpr std::array<const char*, 3> scene_names{"Idle", "Desktop", "Game"};

std::string mode_name(PowerMode mode) { return std::string(power_mode_name(mode)); }

// Lowers only A to Z, byte by byte, and passes every other byte through unchanged, so
// "Administrator" still matches the search in switch_to.
std::string ascii_lower(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

Scene scene_from_json(const store::Json& value) {
    const auto name = store::to_string(value);
    for (std::size_t i = 0; i < scene_names.size(); ++i) {
        if (name == scene_names[i]) {
            return static_cast<Scene>(i);
        }
    }
    throw store::FormatError("unknown variant `" + name +
                             "`, expected one of `Idle`, `Desktop`, `Game`");
}

// A key that optional_member does not find gives nullopt rather than the field's default, so
// settings without idle_mode leave the idle scene untouched instead of using mode.super-save.
std::optional<std::string> optional_text(const store::Json& json, std::string_view key) {
    if (const auto* value = store::optional_member(json, key)) {
        return store::to_string(*value);
    }
    return std::nullopt;
}

store::Json text_or_null(const std::optional<std::string>& text) {
    return store::from_optional(text, [](const std::string& t) { return store::Json(t); });
}

// The four scalar keys throw when absent and the three mode keys are optional; values are taken as
// read, and Autopilot::load clamps them afterwards.
AutopilotSettings settings_from_json(const store::Json& json) {
    AutopilotSettings settings;
    // Required keys are checked in this order, so the first missing one is named.
    settings.enabled = store::to_bool(store::member(json, "enabled"));
    settings.idle_after = store::to_u64(store::member(json, "idle_after"));
    settings.game_grace = store::to_u64(store::member(json, "game_grace"));
    settings.hold_minutes = store::to_u64(store::member(json, "hold_minutes"));
    settings.idle_mode = optional_text(json, "idle_mode");
    settings.game_mode = optional_text(json, "game_mode");
    settings.desktop_mode = optional_text(json, "desktop_mode");
    return settings;
}

// Writes every field, with null for an absent mode, so settings_from_json can read the result
// back.
store::Json settings_to_json(const AutopilotSettings& settings) {
    store::Json json = store::Json::object();
    json["enabled"] = settings.enabled;
    json["idle_after"] = settings.idle_after;
    json["game_grace"] = settings.game_grace;
    json["idle_mode"] = text_or_null(settings.idle_mode);
    json["game_mode"] = text_or_null(settings.game_mode);
    json["desktop_mode"] = text_or_null(settings.desktop_mode);
    json["hold_minutes"] = settings.hold_minutes;
    return json;
}

// at, scene and detail are required; mode may be absent, as it is in events for refused switches
// and pauses.
Event event_from_json(const store::Json& json) {
    Event event;
    event.at = store::to_u64(store::member(json, "at"));
    event.scene = scene_from_json(store::member(json, "scene"));
    event.mode = optional_text(json, "mode");
    event.detail = store::to_string(store::member(json, "detail"));
    return event;
}

store::Json event_to_json(const Event& event) {
    store::Json json = store::Json::object();
    json["at"] = event.at;
    // The cast indexes scene_names, so event.scene must hold one of the three enum values.
    json["scene"] = scene_names[static_cast<std::size_t>(event.scene)];
    json["mode"] = text_or_null(event.mode);
    json["detail"] = event.detail;
    return json;
}

// With these limits an idle_after of 30 becomes 60 and a hold_minutes of 0 becomes 1, so a change
// by hand always pauses the autopilot for at least a minute.
void clamp_settings(AutopilotSettings& settings) {
    settings.idle_after = std::clamp<std::uint64_t>(settings.idle_after, 60, 21600);
    settings.game_grace = std::min<std::uint64_t>(settings.game_grace, 300);
    settings.hold_minutes = std::clamp<std::uint64_t>(settings.hold_minutes, 1, 720);
}

// Returns a reference into settings, valid only while settings lives; Desktop and any value
// outside the listed cases both give desktop_mode.
const std::optional<std::string>& id_for(const AutopilotSettings& settings, Scene scene) {
    switch (scene) {
    case Scene::Idle:
        return settings.idle_mode;
    case Scene::Game:
        return settings.game_mode;
    case Scene::Desktop:
        break;
    }
    return settings.desktop_mode;
}

// Idle minutes are whole and at least 1: idle_secs 90 gives 90 / 60 = 1, and idle_secs 30 gives 0,
// which is raised to 1.
std::string reason_for(Scene scene, const SceneProbe& probe) {
    switch (scene) {
    case Scene::Idle:
        return "no input for " + std::to_string(std::max<std::uint64_t>(1, probe.idle_secs / 60)) +
               "m";
    case Scene::Game:
        return probe.game ? *probe.game + " running" : std::string("game running");
    case Scene::Desktop:
        break;
    }
    return "back at the desktop";
}

} // namespace

// With idle_after 300 the label reads "idle 5m"; a scene whose mode comes out as no_power_mode
// reads "untouched".
std::string AutopilotSettings::summary() const {
    const auto part = [&](const std::string& label, Scene scene) {
        const auto mode = mode_for_scene(scene);
        return label + " -> " +
               (mode == no_power_mode ? std::string("untouched") : mode_name(mode));
    };
    const auto idle_label =
        "idle " + std::to_string(std::max<std::uint64_t>(1, idle_after / 60)) + "m";
    return part(idle_label, Scene::Idle) + "; " + part("gaming", Scene::Game) + "; " +
           part("desktop", Scene::Desktop);
}

// nullopt maps to no_power_mode, which tick treats as leaving that scene's position alone.
PowerMode AutopilotSettings::mode_for_scene(Scene scene) const {
    const auto& id = id_for(*this, scene);
    return id ? parse_power_mode_id(*id) : no_power_mode;
}

// A mode value of 5 or more has no id and clears the scene's id, so that scene becomes untouched.
void AutopilotSettings::set_mode_for_scene(Scene scene, PowerMode mode) {
    std::optional<std::string> id;
    if (mode < mode_ids.size()) {
        id = mode_ids[mode];
    }
    switch (scene) {
    case Scene::Idle:
        idle_mode = std::move(id);
        break;
    case Scene::Game:
        game_mode = std::move(id);
        break;
    case Scene::Desktop:
        desktop_mode = std::move(id);
        break;
    }
}

// Only settings and the log are stored, so each load starts with no hold and no last switch.
store::Json autopilot_to_json(const AutopilotSaved& saved) {
    store::Json json = store::Json::object();
    json["settings"] = settings_to_json(saved.settings);
    json["log"] = store::from_list(saved.log, event_to_json);
    return json;
}

// A missing settings or log key keeps the AutopilotSaved default; a settings object that is
// present must still carry its four required keys.
AutopilotSaved autopilot_from_json(const store::Json& json) {
    AutopilotSaved saved;
    if (const auto* settings = store::defaulted_member(json, "settings")) {
        saved.settings = settings_from_json(*settings);
    }
    if (const auto* log = store::defaulted_member(json, "log")) {
        saved.log = store::to_list(*log, event_from_json);
    }
    return saved;
}

std::filesystem::path autopilot_path() { return data_file("autopilot.json"); }

// Clamping after parsing brings out-of-range values from the file into range before any tick; the
// clamped values are written on the next save.
Autopilot Autopilot::load() {
    auto saved = store::load_value(autopilot_path(), AutopilotSaved{}, autopilot_from_json);
    Autopilot autopilot;
    autopilot.settings = std::move(saved.settings);
    clamp_settings(autopilot.settings);
    autopilot.log = std::move(saved.log);
    return autopilot;
}

// The message is both returned and kept in save_error_, so callers that drop the result, such as
// tick, still let the shell show it; a later successful save clears it.
std::expected<void, std::string> Autopilot::save() {
    if (auto written = store::save_document(autopilot_path(), autopilot_to_json({settings, log}));
        !written) {
        std::string message = "could not save autopilot.json: " + written.error().message();
        save_error_ = message;
        return std::unexpected(std::move(message));
    }
    save_error_.reset();
    return {};
}

// The reset is needed because a moved-from optional still holds a value; without it the same error
// would be handed out again.
std::optional<std::string> Autopilot::take_save_error() {
    auto error = std::move(save_error_);
    save_error_.reset();
    return error;
}

// Each event goes to the front in turn, so a batch [a, b] leaves the log starting b, a. The cut to
// log_cap (40) then drops the oldest entries.
void Autopilot::log_events(const std::vector<Event>& events) {
    for (const auto& event : events) {
        log.insert(log.begin(), event);
    }
    if (log.size() > log_cap) {
        log.resize(log_cap);
    }
}

Scene Autopilot::next_scene(const SceneProbe& probe, std::uint64_t now) {
    const Scene old = scene;
    // While an anti-cheat process is in front the scene stays put, but the grace timer still
    // starts when a game scene loses its game, so the grace can run out behind that window.
    if (probe.anticheat_in_front) {
        if (probe.game) {
            game_gone_since.reset();
        } else if (old == Scene::Game && !game_gone_since) {
            game_gone_since = now;
        }
        return old;
    }
    if (probe.game) {
        game_gone_since.reset();
        return Scene::Game;
    }
    // With game_grace 20 and the game gone at 100, ticks at 100 and 115 stay Game (elapsed 0 and
    // 15); at 120 the elapsed 20 is not below 20, so the scene falls through. A game_grace of 0
    // leaves at once. A clock that ran back counts as 0 elapsed.
    if (old == Scene::Game) {
        const std::uint64_t since = game_gone_since.value_or(now);
        const std::uint64_t elapsed = now >= since ? now - since : 0;
        if (elapsed < settings.game_grace) {
            if (!game_gone_since) {
                game_gone_since = now;
            }
            return Scene::Game;
        }
    }
    // With idle_after 300, idle_secs 299 gives Desktop and 300 gives Idle.
    return probe.idle_secs < settings.idle_after ? Scene::Desktop : Scene::Idle;
}

std::vector<Event> Autopilot::tick(const SceneProbe& probe, Journal& journal,
                                   const JournalWriter& write_ahead) {
    // Counted on every call, including while disabled.
    ++ticks;
    std::vector<Event> events;
    if (!settings.enabled) {
        return events;
    }
    const auto now = clock();

    // A position changed by someone else since we set ours: step back for a while.
    if (last_set_mode != no_power_mode) {
        const auto current = power.current();
        if (current != last_set_mode) {
            events.push_back(Event{clock(), scene, std::nullopt,
                                   mode_name(last_set_mode) + " was replaced by " +
                                       mode_name(current) + " by hand, pausing for " +
                                       std::to_string(settings.hold_minutes) + " minutes"});
            // Clearing it makes one change by hand be reported once. With hold_minutes 30 the hold
            // lasts 1800 s from now.
            last_set_mode = no_power_mode;
            hold_until = now + settings.hold_minutes * 60;
        }
    }

    const Scene old = scene;
    const Scene next = next_scene(probe, now);
    // A new scene resets the grace timer and lifts the journal retry wait, so the scene change
    // brings the next try at once.
    if (next != old) {
        scene = next;
        game_gone_since.reset();
        journal_retry_at = 0;
    }

    // A hold, a retry wait or an anti-cheat window ends the tick here, before the log is touched
    // or anything is saved.
    if (now < hold_until || now < journal_retry_at || probe.anticheat_in_front) {
        return events;
    }
    const auto target = settings.mode_for_scene(scene);
    if (target == no_power_mode || target == last_set_mode) {
        return events;
    }
    // Already at the target by other means: it is adopted with no switch, event or save, so a
    // later difference counts as a change by hand.
    if (power.current() == target) {
        last_set_mode = target;
        return events;
    }
    if (auto event = switch_to(target, probe, now, journal, write_ahead)) {
        events.push_back(std::move(*event));
    }
    log_events(events);
    (void)save();
    return events;
}

std::optional<Event> Autopilot::switch_to(PowerMode target, const SceneProbe& probe,
                                          std::uint64_t now, Journal& journal,
                                          const JournalWriter& write_ahead) {
    const auto reason = reason_for(scene, probe);
    bool journal_refused = false;
    // noting_writer forwards each record to write_ahead and notes any refusal, which lets a
    // journal failure be told apart from other errors. It captures journal_refused by reference
    // and is used only inside power.apply below. With no write_ahead it stays empty.
    JournalWriter noting_writer;
    if (write_ahead) {
        noting_writer = [&](const Journal& written) {
            auto saved = write_ahead(written);
            journal_refused = journal_refused || !saved;
            return saved;
        };
    }
    auto applied = power.apply(target, journal, noting_writer);
    if (!applied) {
        // A refusal that mentions administrator rights holds every scene for admin_hold_secs (300
        // s). A refused journal write only sets journal_retry_at, which the next scene change
        // lifts.
        if (ascii_lower(applied.error()).find("administrator") != std::string::npos) {
            hold_until = now + admin_hold_secs;
        } else if (journal_refused) {
            // Every tick would write again and fail again: the scene's next change or the
            // end of the hold brings the next try.
            journal_retry_at = now + admin_hold_secs;
        }
        // last_set_mode is left as it was, so the next tick that is allowed to switch tries the
        // same target again.
        return Event{clock(), scene, std::nullopt,
                     "could not take " + mode_name(target) + ": " + applied.error()};
    }
    last_set_mode = target;
    // 0 lines gives "…, already at X", 1 gives "1 change" and 3 gives "3 changes".
    const auto changes = applied->mode_lines.size();
    std::string detail = changes == 0 ? reason + ", already at " + mode_name(target)
                                      : reason + ", " + std::to_string(changes) + " change" +
                                            (changes == 1 ? "" : "s");
    return Event{clock(), scene, std::string(mode_ids[target]), std::move(detail)};
}

// Switching off drops holds, the retry wait and last_set_mode, so switching on again starts
// without a stale pause and without reading changes made while off as changes by hand.
std::expected<void, std::string> Autopilot::set_enabled(bool on) {
    settings.enabled = on;
    if (!on) {
        hold_until = 0;
        journal_retry_at = 0;
        last_set_mode = no_power_mode;
    }
    return save();
}

// Clearing last_set_mode keeps the next tick's check from reporting this same change again and
// starting a second hold.
std::expected<void, std::string> Autopilot::pause_for_manual_change() {
    last_set_mode = no_power_mode;
    hold_until = clock() + settings.hold_minutes * 60;
    log_events({Event{clock(), scene, std::nullopt,
                      "set by hand, autopilot pausing for " +
                          std::to_string(settings.hold_minutes) + " minutes"}});
    return save();
}

std::string Autopilot::status_text() const {
    if (!settings.enabled) {
        return "the machine keeps whatever position it is at";
    }
    const auto now = clock();
    if (now >= hold_until) {
        return settings.summary();
    }
    // Minutes are rounded up: 61 s left gives (61 + 59) / 60 = 2, and 60 s gives 1.
    const auto minutes = (hold_until - now + 59) / 60;
    return "paused - a change was made by hand, back in " + std::to_string(minutes) + "m";
}

} // namespace varnowlet
