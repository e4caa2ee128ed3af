// Game library and profile commands, the library scan worker and the launched-game exit watch.
#include <algorithm>

#include "common/util.h"
#include "games/launch.h"
#include "games/profiles.h"
#include "shell/action_runner.h"

namespace varnowlet::gui {

// Runs the library scan on a worker thread and passes its result to send_result, which delivers it
// to games_rx.
void scan_games_thread(Sender<WorkerResult<std::vector<GameEntry>>> sender) {
    send_result<std::vector<GameEntry>>(sender, [] { return scan_game_library(); });
}

// The catch-all keeps any exception inside the thread, as noexcept requires.
void game_exit_watch_thread(LaunchedGame launched) noexcept {
    try {
        // A failed wait still gives the timer share back at once; dropping the record closes
        // its handles.
        (void)wait_launched_game(launched);
        launched.release_timer(TimerRequest::NotAsked);
    } catch (...) {
        // The record's own destructor releases a share still held.
    }
}

void App::start_game_scan() {
    auto started = start_worker<WorkerResult<std::vector<GameEntry>>>(
        workers, [](auto sender) { scan_games_thread(std::move(sender)); });
    // When no thread starts, the scan flag is cleared and the failure is shown; games_rx is left
    // as it was.
    if (!started) {
        games_scanning = false;
        notify("Could not read the game library: " + started.error(), NoticeLevel::Failure);
        return;
    }
    games_rx = std::move(*started);
    games_scanning = true;
}

void App::poll_game_library() {
    if (!games_rx) return;
    auto received = games_rx->try_recv();
    // Empty means the worker is still busy, so this is polled again on a later frame.
    if (received.state == RecvState::Empty) return;
    // Any other state ends the scan: the receiver is dropped and the flag cleared before the
    // result is looked at.
    games_rx.reset();
    games_scanning = false;
    // Disconnected means the worker's sender closed without sending anything.
    if (received.state == RecvState::Disconnected || !*received.message) {
        const std::string why = received.state == RecvState::Disconnected
                                    ? "it stopped before it reported back"
                                    : received.message->error();
        notify("Could not read the game library: " + why, NoticeLevel::Failure);
        return;
    }
    auto& list = **received.message;
    // The watcher is given the list before it is moved into games.
    watcher.set_games(list);
    games = std::move(list);
    // A non-empty list selects the first game and loads its profile. An empty list leaves
    // selected_game and profile_editor as they were.
    if (!games.empty()) {
        selected_game = 0;
        profile_editor = profile_for_game(games.front());
    }
}

void ActionRunner::operator()(Action::RescanGames&) { app.start_game_scan(); }

void ActionRunner::operator()(Action::SelectGame& action) {
    // The index is stored even when it is out of range; the profile editor changes only for a
    // valid index.
    app.selected_game = action.index;
    if (action.index < app.games.size())
        app.profile_editor = profile_for_game(app.games[action.index]);
}

void ActionRunner::operator()(Action::SaveProfile&) {
    if (!app.profile_editor) return;
    if (auto failed = save_profile(*app.profile_editor)) {
        app.notify(std::move(*failed), NoticeLevel::Failure);
        return;
    }
    app.notify_str("Profile saved", NoticeLevel::Success);
}

void ActionRunner::operator()(Action::ApplyProfileTemplate& action) {
    // Nothing happens when no profile is open or apply_preset reports failure for the id.
    if (!app.profile_editor || !apply_preset(*app.profile_editor, action.id)) return;
    // A copy is saved, so the editor keeps its own value either way.
    if (auto failed = save_profile(Profile(*app.profile_editor))) {
        app.notify(std::move(*failed), NoticeLevel::Failure);
        return;
    }
    const Preset* preset = preset_by_id(action.id);
    // An id with no preset falls back to the raw id in the message.
    const std::string name = preset ? std::string(preset->name) : action.id;
    app.notify(name + " template applied to this profile", NoticeLevel::Success);
}

void ActionRunner::operator()(Action::LaunchBoosted&) {
    if (!app.profile_editor) return;
    // selected_game must name an existing game. The profile is copied so edits made during the
    // launch do not reach it.
    if (!app.selected_game || *app.selected_game >= app.games.size()) return;
    const GameEntry& game = app.games[*app.selected_game];
    const Profile profile = *app.profile_editor;
    auto launched = launch_boosted(game, profile, app.facts, app.journal, app.journal_writer());
    if (!launched) {
        app.notify(std::move(launched.error()), NoticeLevel::Failure);
        return;
    }
    // The journal is saved right after a successful launch, before any reports.
    app.save_journal_or_notify();
    std::string report;
    for (const auto& line : launched->lines)
        report += (report.empty() ? "" : " | ") + line;
    app.notify("Launched " + launched->name + ": " + report, NoticeLevel::Success);
    if (profile.close_background) {
        const auto [count, bytes] = trim_working_sets(app.process_rows);
        app.notify("Trimmed " + std::to_string(count) + " processes, " + format_bytes(bytes) +
                       " freed",
                   NoticeLevel::Neutral);
    }
    // The launched record moves into the watch thread, which owns it until the game exits.
    auto watching = app.workers.start(
        [game = std::move(*launched)]() mutable { game_exit_watch_thread(std::move(game)); });
    if (!watching) {
        // The record was dropped with the refused thread, which gave its timer share back.
        app.notify("The game runs, but its exit cannot be watched: " + watching.error(),
                   NoticeLevel::Warning);
    }
}

} // namespace varnowlet::gui
