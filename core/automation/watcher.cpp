/*
 * Watches running processes for games from the library, applies a game's profile while it runs and
 * undoes the temporary parts when it exits. Each tick first releases boosts whose process is gone.
 * It then matches the games not yet boosted against a snapshot by file name and runs the full
 * is_game_process check only on those candidates. boost_game applies priority, core pinning,
 * graphics flags, a precise timer and the high performance plan, and records the boost in active
 * under the game's id. release drops the timer and, unless another active boost switched it, gives
 * back the power plan through the shared Journal; events are kept newest first, and only the
 * enabled switch is stored in watch.json.
 */
#include "automation/watcher.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "automation/rules.h"
#include "games/graphics_flags.h"
#include "games/matching.h"
#include "games/profiles.h"
#include "platform/data_folder.h"
#include "platform/process_probe.h"
#include "tweaks/engine.h"

namespace varnowlet {

namespace {

// The id of the tweak that switches to the high performance plan, looked up with tweak_by_id
// whenever a profile asks for it.
constexpr std::string_view high_plan_id = "power.scheme-high";

// An empty list gives an empty string, which callers replace with their own fallback text.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) {
            text += ", ";
        }
        text += line;
    }
    return text;
}

std::string milliseconds(float ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(ms));
    return text;
}

// The part of a folded path after its last '\'.
std::string folded_file_name(std::string_view path) {
    auto folded = fold_game_path(path);
    const auto slash = folded.rfind('\\');
    return slash == std::string::npos ? folded : folded.substr(slash + 1);
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// folded_file_name without folding the whole text: the same result for ASCII ends, which is
// nearly every path; anything else takes the full fold.
std::string quick_file_name(std::string_view text) {
    // Trailing whitespace and quotes are stripped first, so a quoted path like "C:\Games\Foo.EXE"
    // ends in its file name and gives foo.exe.
    while (!text.empty() && ascii_space(text.back())) {
        text.remove_suffix(1);
    }
    while (!text.empty() && text.back() == '"') {
        text.remove_suffix(1);
    }
    // Both separators count, so C:/Games/Foo.exe and C:\Games\Foo.exe give the same key.
    const auto slash = text.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    // Leading spaces and quotes need trimming only when there is no directory part; otherwise the
    // cut at the slash has already removed them.
    if (slash == std::string_view::npos) {
        while (!name.empty() && ascii_space(name.front())) {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.front() == '"') {
            name.remove_prefix(1);
        }
    }
    // Only the first and last bytes are checked. An empty text takes the ASCII path and gives an
    // empty key.
    const bool plain_ends = text.empty() || (static_cast<unsigned char>(text.back()) < 0x80 &&
                                             static_cast<unsigned char>(text.front()) < 0x80);
    if (!plain_ends) {
        return folded_file_name(text);
    }
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// The file name a process can be recognised by: its path's when known, else its name's.
std::string process_key(const ProcessInfo& process) {
    // The name is used only when the path's quick key and its full fold are both empty.
    if (process.path) {
        if (auto key = quick_file_name(*process.path);
            !key.empty() || !fold_game_path(*process.path).empty()) {
            return key;
        }
    }
    return quick_file_name(process.name);
}

// The file name a process goes by. Wine lists a process that is still starting with its path
// but an empty name; the path's file name stands in, so the name does not seem to change under
// a boost (which would release the game and boost it again).
std::string exe_name_of(const ProcessInfo& process) {
    if (!process.name.empty() || !process.path) {
        return process.name;
    }
    const auto slash = process.path->find_last_of("\\/");
    return slash == std::string::npos ? *process.path : process.path->substr(slash + 1);
}

// The list can be seconds old, and Windows soon gives a freed pid to another process: only the
// process that was listed is changed. Its start time is read on the opened handle, which keeps
// naming one process, when there is one.
bool is_listed_process(const ProcessInfo& listed, const std::optional<ProcessHandle>& handle,
                       const WatchSystem& system) {
    // A listed process with no start time can't be checked and is accepted.
    if (listed.creation_time == 0) {
        return true;
    }
    std::optional<std::uint64_t> started;
    if (handle) {
        // Reading through the handle ties the check to the process that was opened. If the read
        // fails, the start time stays unknown and the process is accepted.
        if (const auto who = process_probe::identity(*handle)) {
            started = who->creation_time;
        }
    } else {
        started = system.started_at(listed.pid);
    }
    // Only a known start time that differs rejects the process. Example: listed at 1000 but now
    // started at 2000 means the pid now belongs to another process.
    return !started || *started == listed.creation_time;
}

} // namespace

WatchSystem WatchSystem::platform() {
    return WatchSystem{[] { return platform::list_processes(); },
                       [](std::uint32_t pid) -> std::optional<std::uint64_t> {
                           const auto counters = process_probe::read_counters(pid);
                           // A creation time of 0 is reported as unknown, so callers accept the
                           // process instead of comparing against 0.
                           if (!counters || counters->creation_time == 0) {
                               return std::nullopt;
                           }
                           return counters->creation_time;
                       },
                       [] { return process_probe::own_pid(); }};
}

std::filesystem::path watch_path() { return data_file("watch.json"); }

Watcher Watcher::load(const MachineFacts& facts, const std::vector<GameEntry>& library) {
    Watcher watcher;
    watcher.facts = facts;
    // tick and boost_game dereference each game's exe, so every game kept here must have one.
    watcher.games = games_with_exe(library);
    watcher.enabled = store::load_value(watch_path(), false, [](const store::Json& json) {
        return store::to_bool(store::member(json, "enabled"));
    });
    return watcher;
}

std::expected<void, std::string> Watcher::save() const {
    store::Json json = store::Json::object();
    json["enabled"] = enabled;
    if (auto written = store::save_document(watch_path(), json); !written) {
        return std::unexpected("could not save watch.json: " + written.error().message());
    }
    return {};
}

void Watcher::set_games(const std::vector<GameEntry>& library) { games = games_with_exe(library); }

// Turning auto-boost on boosts nothing by itself; matching waits for the next tick.
std::vector<WatchEvent> Watcher::set_enabled(bool on, Journal& journal) {
    enabled = on;
    std::vector<WatchEvent> released;
    if (on) {
        return released;
    }
    // The ids are copied first because release extracts from active, which would break a loop over
    // it.
    std::vector<std::string> ids;
    for (const auto& [id, boost] : active) {
        ids.push_back(id);
    }
    for (const auto& id : ids) {
        if (auto event = release(id, journal)) {
            push_event(*event);
            released.push_back(std::move(*event));
        }
    }
    return released;
}

bool Watcher::still_running(const ActiveBoost& boost,
                            const std::vector<ProcessInfo>& processes) const {
    // The pid alone is not enough: once the game is gone Windows may give its pid to another
    // process, which must not keep the timer and the plan.
    const auto same = std::find_if(processes.begin(), processes.end(), [&](const ProcessInfo& p) {
        return p.pid == boost.pid && same_exe_name(exe_name_of(p), boost.process_name);
    });
    // With no process that has the boosted pid and the same folded name, the game counts as gone.
    if (same == processes.end()) {
        return false;
    }
    if (!boost.started_at) {
        return true;
    }
    const auto started = system.started_at(boost.pid);
    // A start time that can't be read now keeps the boost, so a failed probe doesn't release a
    // running game.
    return !started || *started == *boost.started_at;
}

std::vector<WatchEvent> Watcher::tick(Journal& journal, const JournalWriter& write_ahead) {
    if (!enabled) {
        return {};
    }
    return tick(journal, system.list_processes(), write_ahead);
}

std::vector<WatchEvent> Watcher::tick(Journal& journal, const std::vector<ProcessInfo>& processes,
                                      const JournalWriter& write_ahead) {
    std::vector<WatchEvent> made;
    if (!enabled) {
        return made;
    }

    // Releases come before matching, so a game whose process ended leaves active here. It can then
    // be boosted again in the same tick if a new process of it is already listed.
    std::vector<std::string> gone;
    for (const auto& [id, boost] : active) {
        if (!still_running(boost, processes)) {
            gone.push_back(id);
        }
    }
    for (const auto& id : gone) {
        if (auto event = release(id, journal)) {
            made.push_back(std::move(*event));
        }
    }

    // The processes by file name, made once, so a game costs one lookup and the full match
    // runs only on processes whose file name agrees, in snapshot order.
    std::unordered_multimap<std::string, std::size_t> by_name;
    const auto own = system.own_pid();
    for (const auto& game : games) {
        if (active.contains(game.id)) {
            continue;
        }
        const auto wanted = folded_file_name(*game.exe);
        if (wanted.empty()) {
            continue;
        }
        // The map is built at most once per tick, and only when some game needs a lookup.
        if (by_name.empty()) {
            by_name.reserve(processes.size());
            for (std::size_t i = 0; i < processes.size(); ++i) {
                by_name.emplace(process_key(processes[i]), i);
            }
        }
        std::vector<std::size_t> candidates;
        const auto [first, last] = by_name.equal_range(wanted);
        for (auto it = first; it != last; ++it) {
            candidates.push_back(it->second);
        }
        // Sorting the indices puts the candidates back in snapshot order, which equal_range
        // doesn't promise, so the first listed process wins.
        std::sort(candidates.begin(), candidates.end());
        for (const auto i : candidates) {
            const auto& process = processes[i];
            // The watcher's own process is skipped. The file-name match only prefilters; the full
            // check looks at both path and name.
            if (process.pid == own ||
                !is_game_process(game, process.path.value_or(""), process.name)) {
                continue;
            }
            if (auto event = boost_game(game, process, journal, write_ahead)) {
                made.push_back(std::move(*event));
                // One process is boosted per game per tick. A candidate that boost_game turns down
                // lets the next one be tried.
                break;
            }
        }
    }
    for (const auto& event : made) {
        push_event(event);
    }
    return made;
}

std::optional<WatchEvent> Watcher::boost_game(const GameEntry& game, const ProcessInfo& process,
                                              Journal& journal, const JournalWriter& write_ahead) {
    const Profile profile = profile_for_game(game);
    const std::string& exe = *game.exe;
    std::vector<std::string> lines;
    bool any_applied = false;
    const auto applied = [&](std::string line) {
        lines.push_back(std::move(line));
        any_applied = true;
    };

    ActiveBoost boost;
    boost.game = game.name;
    boost.pid = process.pid;
    boost.process_name = exe_name_of(process);
    // The start time is taken here so still_running can later tell whether the pid still names
    // this process.
    boost.started_at = system.started_at(process.pid);

    const auto handle = platform::open_process(
        process.pid, process_access::set_information | process_access::query_limited_information);
    // If the pid was reused since the snapshot, no event is made and no boost is recorded, so the
    // game stays free to match.
    if (!is_listed_process(process, handle, system)) {
        return std::nullopt;
    }
    if (handle) {
        if (const auto wanted = priority_class_of(profile.priority);
            wanted && platform::set_priority_class(*handle, *wanted)) {
            applied("priority " + std::string(priority_display(profile.priority)));
        }
        // Pinning needs both the profile's request and a known performance mask; otherwise the
        // step adds nothing.
        if (profile.affinity == Affinity::PerformanceCores && facts.performance_mask != 0 &&
            platform::set_process_affinity(*handle, facts.performance_mask)) {
            applied("pinned to performance cores");
        }
    } else {
        // Without a handle this step is reported, but the remaining steps still run and the boost
        // is still recorded.
        lines.push_back("could not open the process to set priority");
    }

    // A watch-only entry names a shared runtime: flags on it would reach every program it runs.
    if (profile.disable_fullscreen_optimizations && !is_watch_only(game) &&
        !fullscreen_optimizations_off(exe)) {
        if (auto set = set_fullscreen_optimizations(exe, true, journal, write_ahead)) {
            applied("fullscreen optimizations off");
        } else {
            lines.push_back("fullscreen optimizations unchanged: " + set.error());
        }
    }
    if (profile.gpu_preference && !is_watch_only(game) && !gpu_preference_is_high(exe)) {
        if (auto set = set_gpu_preference(exe, true, journal, write_ahead)) {
            applied("high performance graphics adapter");
        } else {
            lines.push_back("graphics preference unchanged: " + set.error());
        }
    }

    if (profile.precision_timer) {
        if (auto hold = platform::hold_precise_timer()) {
            boost.timer_hold = std::move(*hold);
            boost.timer = TimerRequest::Held;
            applied(milliseconds(platform::timer_resolution_ms().value_or(0.0f)) + " ms timer");
        } else {
            // A refused hold marks the timer Released, so release neither frees nor reports a
            // timer.
            boost.timer = TimerRequest::Released;
        }
    }

    // Skipped while power_plan_by_autopilot is set. When the high plan already shows as applied,
    // nothing is switched and nothing will be given back.
    if (profile.switch_power_plan && !power_plan_by_autopilot) {
        const Tweak* row = tweak_by_id(high_plan_id);
        if (row && check_tweak(*row).state != TweakState::Applied) {
            if (auto done = apply_tweak(*row, journal, "watch:" + game.id, false, write_ahead)) {
                boost.power_plan_switched = true;
                // A copy of the entry that apply_tweak added last; give_back_power_plan finds it
                // again by equality.
                boost.power_change = journal.entries.back();
                applied("high performance plan on");
            } else {
                lines.push_back("power plan unchanged: " + done.error());
            }
        }
    }

    const auto now = clock();
    boost.boosted_at = now;
    // Example: with pinning and the flag done, the detail reads "pid 4242: pinned to performance
    // cores, fullscreen optimizations off".
    const std::string detail =
        "pid " + std::to_string(process.pid) + ": " +
        (lines.empty() ? std::string("nothing could be applied to this process") : joined(lines));
    // The boost is recorded even when nothing applied, so the game isn't retried each tick while
    // this process runs.
    active.emplace(game.id, std::move(boost));
    // Only a step that took effect makes a boost; failures alone are a warning.
    return WatchEvent{game.name, detail, profile_summary(profile), now,
                      any_applied ? WatchEventKind::Boosted : WatchEventKind::NothingApplied};
}

std::string Watcher::give_back_power_plan(ActiveBoost& boost, Journal& journal) const {
    auto& entries = journal.entries;
    // Not finding the copy means the change was already undone.
    const auto mine = std::find(entries.rbegin(), entries.rend(), *boost.power_change);
    if (mine == entries.rend()) {
        return "power plan left as it was: its change was already undone";
    }
    // Turns the reverse iterator into a forward index. With 5 entries and the match on the last,
    // base() is end(), the distance is 5 and the index is 4.
    const auto index = static_cast<std::size_t>(std::distance(entries.begin(), mine.base()) - 1);
    // A newer entry that changed the same setting wins, so the plan it set isn't overwritten.
    if (const auto newer = newer_overlapping_entry(journal, index)) {
        return "power plan left as it was: " + entries[*newer].name + " changed it since";
    }
    if (auto restored = restore_entry(entries[index]); !restored) {
        return "power plan left as it was: " + restored.error();
    }
    // The entry is erased only after a successful restore; a failed restore leaves it in the
    // journal.
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    return "power plan restored";
}

std::optional<WatchEvent> Watcher::release(const std::string& game_id, Journal& journal) {
    // Extracting first removes this boost from active, so the check below sees only the other
    // boosts.
    auto node = active.extract(game_id);
    if (!node) {
        return std::nullopt;
    }
    ActiveBoost& boost = node.mapped();
    std::vector<std::string> lines;
    if (boost.timer == TimerRequest::Held) {
        boost.timer_hold.release();
        boost.timer = TimerRequest::NotAsked;
        lines.push_back("timer released");
    }
    if (boost.power_plan_switched && boost.power_change) {
        const bool another_switched =
            std::any_of(active.begin(), active.end(),
                        [](const auto& item) { return item.second.power_plan_switched; });
        // While another active boost has switched the plan, the plan stays and this change stays
        // in the journal.
        if (!another_switched) {
            lines.push_back(give_back_power_plan(boost, journal));
        }
    }
    return WatchEvent{boost.game,
                      lines.empty() ? std::string("exited, nothing temporary to undo")
                                    : joined(lines),
                      std::nullopt, clock(), WatchEventKind::Released};
}

void Watcher::push_event(WatchEvent event) {
    // Newest first; once the list passes event_cap, the oldest events are cut.
    events.insert(events.begin(), std::move(event));
    if (events.size() > event_cap) {
        events.resize(event_cap);
    }
}

std::vector<ActiveBoostRow> Watcher::active_boosts() const {
    const auto now = clock();
    std::vector<ActiveBoostRow> rows;
    for (const auto& [id, boost] : active) {
        // Elapsed time is clamped to 0 when the clock reads earlier than boosted_at, instead of
        // wrapping the unsigned subtraction.
        rows.push_back(ActiveBoostRow{boost.game, boost.pid,
                                      now >= boost.boosted_at ? now - boost.boosted_at : 0});
    }
    return rows;
}

std::string Watcher::status_line() const {
    const auto watched = std::to_string(games.size());
    if (!enabled) {
        return watched + " games watched, auto-boost off";
    }
    if (active.empty()) {
        return watched + " games watched, waiting for a launch";
    }
    // Example: 3 games with two of them boosted gives "3 games watched, 2 running boosted".
    return watched + " games watched, " + std::to_string(active.size()) + " running boosted";
}

} // namespace varnowlet
