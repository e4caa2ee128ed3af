/*
 * Runs a game's profile steps in a fixed order: power plan tweak, fullscreen-optimizations layer,
 * graphics preference, then precision timer. Each journalled step is recorded ahead of its change,
 * and then the executable starts from its install folder. If the start fails, the journal entries
 * added since the launch began are restored newest first, and the journal is written again. On
 * success, the priority and affinity choices go to the running child directly, outside the
 * journal. Every step adds a report line to lines. The timer share stays in LaunchedGame until
 * release_timer, which wait_launched_game calls once the game has exited.
 */
#include "games/launch.h"

#include <cstdio>

#include "games/game_files.h"
#include "games/graphics_flags.h"
#include "platform/host_path.h"

namespace varnowlet {

namespace {

// An unknown resolution is reported as 0.00 ms. The 64-byte buffer leaves room for any float
// printed with two decimals.
std::string timer_line() {
    const float current = platform::timer_resolution_ms().value_or(0.0f);
    char text[64];
    std::snprintf(text, sizeof(text), "Precision timer at %.2f ms", static_cast<double>(current));
    return text;
}

// Undoes the change sets a launch added, newest first, and drops them from the journal. True
// when all of them were undone; the ones that failed stay recorded.
bool undo_launch_changes(Journal& journal, std::size_t first_new) {
    bool all_undone = true;
    // Walks from the last entry down to first_new. Erasing at index shifts only the entries after
    // it, which were already handled, so the lower indices stay valid.
    for (std::size_t i = journal.entries.size(); i > first_new; --i) {
        const std::size_t index = i - 1;
        if (restore_entry(journal.entries[index])) {
            journal.entries.erase(journal.entries.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            all_undone = false;
        }
    }
    return all_undone;
}

// Opens the child with set-information access; when that fails, no priority or affinity is set,
// and no line is added.
void apply_process_choices(const LaunchedGame& launched, const Profile& profile,
                           const MachineFacts& facts, std::vector<std::string>& lines) {
    const auto process = platform::open_process(launched.pid, process_access::set_information);
    if (!process) {
        return;
    }
    // A priority that priority_class_of maps to nothing leaves the process priority as it is.
    if (const auto priority = priority_class_of(profile.priority)) {
        if (platform::set_priority_class(*process, *priority)) {
            lines.push_back("Priority: " + std::string(priority_display(profile.priority)));
        }
    }
    if (profile.affinity == Affinity::PerformanceCores) {
        // A zero mask goes to the single-core-class line, and so does a failed affinity call.
        const std::uint64_t mask = facts.performance_mask;
        if (mask != 0 && platform::set_process_affinity(*process, mask)) {
            lines.push_back("Pinned to performance cores");
        } else {
            lines.push_back("CPU has a single core class, affinity left alone");
        }
    }
}

} // namespace

// The share is released before the state changes, so Held never stays set after this call.
void LaunchedGame::release_timer(TimerRequest after) {
    timer_hold.release();
    timer = after;
}

// Matches the id that minecraft_games gives its entry.
bool is_watch_only(const GameEntry& game) { return game.id == "minecraft:java"; }

std::string launch_failure_text(std::string_view exe, const OsError& error) {
    std::string text = "could not start " + std::string(exe) + ": ";
    // Only the elevation code gets guidance text; every other error keeps the system's message
    // after the prefix.
    if (error.code == os_code::elevation_required) {
        return text + "the game asks for administrator rights. Start it from its own launcher, "
                      "or restart Varnowlet as administrator (ELEVATE, top right) and launch it "
                      "from here again";
    }
    return text + error.message();
}

Outcome<LaunchedGame> launch_boosted(const GameEntry& game, const Profile& profile,
                                     const MachineFacts& facts, Journal& journal,
                                     const JournalWriter& write_ahead) {
    // All refusals before first_new is taken happen before any change, so nothing needs undoing.
    if (!game.exe || game.exe->empty()) {
        return std::unexpected("could not find an executable for " + game.name);
    }
    if (is_watch_only(game)) {
        return std::unexpected(game.name +
                               " is only watched: its entry names the shared Java runtime, "
                               "not the game, so it is not launched from here");
    }
    const std::string& exe = *game.exe;
    // A path that is no regular file cannot start; say so before changing anything.
    if (!game_files::is_file(exe)) {
        return std::unexpected("could not start " + exe + ": " +
                               os_error(os_code::file_not_found).message());
    }

    LaunchedGame launched;
    launched.name = game.name;
    // Entries at and after this index belong to this launch; the undo path relies on it.
    const std::size_t first_new = journal.entries.size();
    std::vector<std::string> lines;

    if (profile.switch_power_plan) {
        const Tweak* tweak = tweak_by_id("power.scheme-high");
        // The tweak is applied with an origin of "game:" plus the game name. A missing tweak or a
        // failed apply only adds a line; the launch goes on.
        auto applied = tweak ? apply_tweak(*tweak, journal, "game:" + game.name, false, write_ahead)
                             : Outcome<ApplyOutcome>(std::unexpected("no such tweak"));
        lines.push_back(applied ? "High performance plan on"
                                : "Power plan unchanged: " + applied.error());
    }
    if (profile.disable_fullscreen_optimizations) {
        const auto set = set_fullscreen_optimizations(exe, true, journal, write_ahead);
        lines.push_back(set ? "Fullscreen optimizations off"
                            : "Could not change fullscreen optimizations: " + set.error());
    }
    // A preference that is already high is skipped, so no journal entry is made for it and nothing
    // is undone for it.
    if (profile.gpu_preference && !gpu_preference_is_high(exe)) {
        const auto set = set_gpu_preference(exe, true, journal, write_ahead);
        lines.push_back(set ? "High performance graphics adapter"
                            : "Graphics preference unchanged: " + set.error());
    }
    if (profile.precision_timer) {
        // A refused hold sets the state to Released, so the state shows the request was made.
        if (auto hold = platform::hold_precise_timer()) {
            launched.timer_hold = std::move(*hold);
            launched.timer = TimerRequest::Held;
            lines.push_back(timer_line());
        } else {
            launched.timer = TimerRequest::Released;
        }
    }

    auto child =
        platform::start_process(platform::host_path(exe), platform::host_path(game.install_dir));
    if (!child) {
        // The share is given back first, even when no journal entry was added.
        launched.release_timer(TimerRequest::Released);
        std::string message = launch_failure_text(exe, child.error());
        if (journal.entries.size() == first_new) {
            return std::unexpected(std::move(message));
        }
        // Leave the machine as it was. The records leave journal.json only now that their
        // changes are undone; what cannot be undone stays recorded, on disk too.
        const bool all_undone = undo_launch_changes(journal, first_new);
        // An empty writer counts as a successful save.
        const auto saved = write_ahead ? write_ahead(journal) : OsResult<void>{};
        if (!saved) {
            message += "; the journal could not be saved: " + saved.error().message();
        } else if (!all_undone) {
            message += "; the changes that could not be undone stay in the journal";
        }
        return std::unexpected(std::move(message));
    }
    launched.child = std::move(*child);
    launched.pid = launched.child.pid();
    // Priority and affinity are set only after pid is known, and they are not journalled because
    // they end with the process.
    apply_process_choices(launched, profile, facts, lines);
    launched.lines = std::move(lines);
    return launched;
}

OsResult<std::uint32_t> wait_launched_game(LaunchedGame& launched) {
    // The timer is released after the wait whatever the wait returned, so a failed wait also gives
    // the share back.
    auto result = platform::wait_for_exit(launched.child);
    launched.release_timer(TimerRequest::NotAsked);
    return result;
}

} // namespace varnowlet
