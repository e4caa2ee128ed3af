// The dispatcher: the busy guard, the journalled job's start and adoption, and the commands
// carried out at once on the screens' own state, startup entries and the window.
#include <algorithm>
#include <thread>

#include "common/util.h"
#include "platform/api.h"
#include "platform/data_folder.h"
#include "shell/action_runner.h"
#include "shell/worker.h"
#include "storage/recycle.h"
#include "storage/recycle_bin.h"
#include "tweaks/catalogue.h"
#include "tweaks/engine.h"
#include "tweaks/power_modes.h"
#include "tweaks/templates.h"

namespace varnowlet::gui {
namespace {

// What may run while the journal belongs to a job or a proof run: nothing here writes it.
bool always_allowed(const Action& action) {
    // Each listed action changes only the screens' state, reads the machine, or opens something
    // outside the program. Any action not named here, StopProof included, goes through
    // run_action's busy check.
    return action.is<Action::ShowScreen>() || action.is<Action::ToggleStartingPointCard>() ||
           action.is<Action::ToggleTweakSelection>() || action.is<Action::SelectAllVisible>() ||
           action.is<Action::ClearSelection>() || action.is<Action::RereadMachine>() ||
           action.is<Action::RescanGames>() || action.is<Action::SelectGame>() ||
           action.is<Action::RefreshProcesses>() || action.is<Action::ToggleTweakDetails>() ||
           action.is<Action::SetTweakFilter>() || action.is<Action::ScanDrive>() ||
           action.is<Action::StopDriveScan>() || action.is<Action::RefreshCleanupSizes>() ||
           action.is<Action::ShowInExplorer>() || action.is<Action::OpenCommandPalette>() ||
           action.is<Action::ToggleAmbientMotion>() || action.is<Action::OpenDataFolder>();
}

// Clicking the open id again closes it, and any other id becomes the open one. The id is moved
// from in that case, so the caller's action no longer holds it.
void toggle_id(std::optional<std::string>& open, std::string& id) {
    if (open && *open == id) {
        open.reset();
    } else {
        open = std::move(id);
    }
}

// Formats with two decimals, so 0.5 gives "0.50". snprintf stops at the buffer's size.
std::string two_decimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

// A running job wins over a proof run, so the label names the job when both are running. nullopt
// means the journal is free.
std::optional<std::string> App::busy_label() const {
    if (running_job) return running_job->label;
    if (proof_running()) return std::string("The proof run");
    return std::nullopt;
}

void App::run_action(Action action) {
    // Actions that leave the journal alone skip the check. Any other action is refused with a
    // neutral notice while something runs.
    if (const auto label = busy_label(); label && !always_allowed(action)) {
        // The proof run can only be stopped by its own button.
        const bool stopping_proof = !running_job && action.is<Action::StopProof>();
        // While a job is running even StopProof is refused, because the job's label is the busy
        // one.
        if (!stopping_proof) {
            notify(*label + " is still running - one moment", NoticeLevel::Neutral);
            return;
        }
    }
    // ActionRunner has one operator() for each alternative. It receives the action by reference,
    // so handlers may move strings out of it.
    std::visit(ActionRunner{*this}, action.value);
}

// ---- the journalled job

void App::start_job(std::string label, std::uint8_t kind, JobBody job) {
    // This second guard stops callers other than run_action from starting a job over a busy
    // journal.
    if (const auto busy = busy_label()) {
        notify(*busy + " is still running - one moment", NoticeLevel::Neutral);
        return;
    }
    // The job thread sends its one outcome through this channel. The receiver is kept in
    // running_job, where adopt_job_outcome polls it.
    auto [sender, receiver] = make_channel<JobOutcome>();
    // The file is created before the thread starts. The thread gets its writer and the App keeps
    // the file, so take_over_owned_journal can read what was last written if no outcome ever
    // arrives.
    auto file = OwnedJournalFile::create(journal);
    // The thread works on a copy of the journal. The App's journal stays unchanged until the
    // outcome is adopted.
    auto started = workers.start([sender = std::move(sender), copy = journal, job = std::move(job),
                                  write = file->writer()]() mutable {
        run_job_thread(std::move(sender), std::move(copy), std::move(job), std::move(write));
    });
    // When the thread cannot start, running_job and journal_file stay as they were, so the App is
    // not marked busy.
    if (!started) {
        notify("Could not start " + label + ": " + started.error(), NoticeLevel::Failure);
        return;
    }
    notify(label + "...", NoticeLevel::Neutral);
    // running_job is set only after a successful start, and that is what makes busy_label report
    // the job.
    running_job = RunningJob{std::move(receiver), std::move(label), kind};
    journal_file = std::move(file);
}

void App::start_job_str(std::string_view label, JobBody job) {
    start_job(std::string(label), job_kind_other, std::move(job));
}

// journal_unsaved records a failed write so that a later adopted job can try again. A successful
// write clears it.
void App::save_journal_or_notify() {
    if (auto saved = save_journal(journal); !saved) {
        journal_unsaved = true;
        notify("Could not write the journal: " + saved.error().message(), NoticeLevel::Failure);
        return;
    }
    journal_unsaved = false;
}

// Takes the job's one outcome. When it carries a journal, that journal replaces the App's, and the
// statuses, findings and power mode are read again because the job may have changed the machine.
void App::adopt_job_result(JobOutcome outcome) {
    if (outcome.journal) {
        journal = std::move(*outcome.journal);
        // The thread has already tried to write this journal, so a write error leaves it marked
        // unsaved.
        journal_unsaved = outcome.write_error.has_value();
        statuses = tweak_statuses(facts);
        findings = build_findings(facts, statuses, journal);
        power_mode = current_power_mode();
    }
    // A failure from the job's own write is reported as it is, with no retry here.
    if (outcome.write_error) {
        notify("Could not write the journal: " + *outcome.write_error, NoticeLevel::Failure);
    } else if (journal_unsaved) {
        // An earlier write failed and this job changed nothing: try again now.
        save_journal_or_notify();
    }
    // A failed result becomes a warning. Any journal the outcome carried has already been adopted
    // above.
    if (!outcome.result) {
        notify(std::move(outcome.result.error()), NoticeLevel::Warning);
        return;
    }
    // The summary comes first, then each detail line as a neutral notice.
    notify(std::move(outcome.result->summary), NoticeLevel::Success);
    for (auto& line : outcome.result->lines)
        notify(std::move(line), NoticeLevel::Neutral);
}

void App::adopt_proof_journal(Journal proof_journal, std::optional<std::string> journal_error) {
    // The run wrote journal.json after each of its steps; its last journal is the truth.
    journal = std::move(proof_journal);
    if (journal_error) {
        // The file is older than the run's journal: written again at the next change and at exit.
        journal_unsaved = true;
        notify("Could not write the journal: " + *journal_error, NoticeLevel::Failure);
    }
}

void App::take_over_owned_journal() {
    // The owner ended without handing its journal back: what it last wrote is the journal now,
    // taken before anything else writes journal.json. Before its first write the App's stands.
    if (!journal_file) return;
    // last_written is empty until the owner's first write. on_disk false means that write failed,
    // so the journal is marked unsaved.
    auto written = journal_file->last_written();
    if (!written) return;
    journal = std::move(written->journal);
    journal_unsaved = !written->on_disk;
}

// The owned file is handed out only while journal_busy() holds. Otherwise callers get null.
std::shared_ptr<OwnedJournalFile> App::journal_owner() const {
    return journal_busy() ? journal_file : nullptr;
}

void App::wait_for_job_at_exit() {
    // The real clock: the wait is for another thread, whatever the App's clock says.
    const auto until = std::chrono::steady_clock::now() + exit_wait;
    // Polls every 5 ms. The loop ends once adopt_job_outcome has cleared running_job or the
    // exit_wait deadline has passed; on timeout the job stays in place.
    while (running_job) {
        adopt_job_outcome();
        if (!running_job || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Asks the proof run to stop through its shared flag, then drains its messages until the channel
// closes or exit_wait runs out.
void App::stop_proof_at_exit() {
    if (!proof_running()) return;
    proof_run->stop->store(true);
    const auto until = std::chrono::steady_clock::now() + exit_wait;
    while (proof_running()) {
        auto received = proof_run->receiver.try_recv();
        if (received.state == RecvState::Message) {
            if (auto* done = std::get_if<ProofFinished>(&*received.message)) {
                adopt_proof_journal(std::move(done->journal), std::move(done->journal_error));
                proof_run->result = std::move(done->proof);
            }
            // After a message the loop tries again at once, without sleeping, so queued messages
            // drain quickly.
            continue;
        }
        // When the channel closes, the run is dropped and the last journal recorded by the owned
        // file becomes the App's.
        if (received.state == RecvState::Disconnected) {
            proof_run.reset();
            take_over_owned_journal();
            break;
        }
        // On timeout the proof run is left as it is.
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---- screens and the Tweaks list

void ActionRunner::operator()(Action::ShowScreen& action) {
    // Changing screens also closes any open tweak detail.
    app.screen = action.screen;
    app.open_tweak.reset();
}

void ActionRunner::operator()(Action::ToggleStartingPointCard& action) {
    toggle_id(app.open_starting_point, action.id);
}

void ActionRunner::operator()(Action::ToggleTweakDetails& action) {
    toggle_id(app.open_tweak, action.id);
}

void ActionRunner::operator()(Action::SetTweakFilter& action) {
    app.tweak_category_filter = action.category;
}

// The selection is an ordered list without duplicates: toggling the same id a second time removes
// it.
void ActionRunner::operator()(Action::ToggleTweakSelection& action) {
    auto& selected = app.selected_tweaks;
    if (const auto found = std::find(selected.begin(), selected.end(), action.id);
        found != selected.end()) {
        selected.erase(found);
    } else {
        selected.push_back(std::move(action.id));
    }
}

// Replaces any earlier selection with the ids open_row_ids picks from the statuses, given whether
// the process is elevated.
void ActionRunner::operator()(Action::SelectAllVisible&) {
    app.selected_tweaks = open_row_ids(app.statuses, app.facts.elevated);
    app.notify(std::to_string(app.selected_tweaks.size()) + " rows selected", NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::ClearSelection&) { app.selected_tweaks.clear(); }

void ActionRunner::operator()(Action::RereadMachine&) {
    app.reread_machine();
    app.notify_str("Re-read the machine", NoticeLevel::Neutral);
}

// ---- commands that start the journalled job

void ActionRunner::operator()(Action::ApplyTweak& action) {
    // An unknown id does nothing. The job captures the row pointer that tweak_by_id returned.
    const Tweak* row = tweak_by_id(action.id);
    if (!row) return;
    app.start_job("Apply " + std::string(row->title), job_kind_other,
                  [row](Journal& journal, const JournalWriter& write) {
                      return job_apply_tweak(*row, journal, write);
                  });
}

void ActionRunner::operator()(Action::RevertChangeSet& action) {
    // The id is copied into the lambda. A revert job takes no writer.
    app.start_job("Revert " + action.id, job_kind_other,
                  [id = action.id](Journal& journal, const JournalWriter&) {
                      return job_revert_change_set(id, journal);
                  });
}

void ActionRunner::operator()(Action::ApplySafeVisible&) {
    // The ids are chosen now from the current statuses, so the job applies what was safe and open
    // at the click. With no ids the job still starts.
    auto ids = safe_open_ids(app.statuses);
    const auto count = ids.size();
    app.start_job("Apply " + std::to_string(count) + " safe change" + plural_s(count),
                  job_kind_other,
                  [ids = std::move(ids)](Journal& journal, const JournalWriter& write) {
                      return job_apply_safe(ids, journal, write);
                  });
}

void ActionRunner::operator()(Action::ApplyStartingPoint& action) {
    const TweakTemplate* tmpl = template_by_id(action.id);
    if (!tmpl) return;
    // The template is planned against the current facts, and only its pending entries become the
    // job's ids. When none are pending nothing starts, and the machine is read again so the
    // screens match it.
    auto ids = pending_plan_ids(plan_template(*tmpl, app.facts, app.facts.elevated));
    std::string name(tmpl->name);
    if (ids.empty()) {
        app.notify(name + " is already in force here", NoticeLevel::Neutral);
        app.reread_machine();
        return;
    }
    app.start_job(name, job_kind_other,
                  [ids = std::move(ids), name](Journal& journal, const JournalWriter& write) {
                      return job_apply_starting_point(ids, name, journal, write);
                  });
}

void ActionRunner::operator()(Action::ApplySelected&) {
    if (app.selected_tweaks.empty()) {
        app.notify_str("Nothing is selected", NoticeLevel::Neutral);
        return;
    }
    // std::exchange empties the selection now, so it is cleared even when no job ends up starting.
    auto ids = std::exchange(app.selected_tweaks, {});
    // A ticked row that is already on would only be written again.
    std::erase_if(ids, [&](const std::string& id) {
        const auto row =
            std::find_if(app.statuses.begin(), app.statuses.end(),
                         [&](const TweakStatus& s) { return s.tweak && s.tweak->id == id; });
        // A row missing from the statuses is kept and passed to the job.
        return row != app.statuses.end() && row->state == TweakState::Applied;
    });
    if (ids.empty()) {
        app.notify_str("Every selected change is already in force", NoticeLevel::Neutral);
        return;
    }
    const auto count = ids.size();
    app.start_job("Apply " + std::to_string(count) + " selected change" + plural_s(count),
                  job_kind_other,
                  [ids = std::move(ids)](Journal& journal, const JournalWriter& write) {
                      return job_apply_selected(ids, journal, write);
                  });
}

void ActionRunner::operator()(Action::RevertEverything&) {
    app.start_job_str("Revert everything", [](Journal& journal, const JournalWriter&) {
        return job_revert_everything(journal);
    });
}

void ActionRunner::operator()(Action::SetPowerMode& action) {
    const PowerMode mode = action.mode;
    // A mode with an empty name is ignored before autopilot is paused.
    if (power_mode_name(mode).empty()) return;
    pause_autopilot_for_manual_change(app);
    // The mode itself becomes the job's kind, where the other jobs use job_kind_other.
    app.start_job(std::string(power_mode_name(mode)), mode,
                  [mode](Journal& journal, const JournalWriter& write) {
                      return job_set_power_mode(mode, journal, write);
                  });
}

void ActionRunner::operator()(Action::BoostNow&) {
    // The ids are the recommended tweaks still pending for the current facts, chosen at the click.
    auto ids = pending_recommended_ids(recommended_tweaks(app.facts));
    app.start_job_str("Boost",
                      [ids = std::move(ids)](Journal& journal, const JournalWriter& write) {
                          return job_boost(ids, journal, write);
                      });
}

// ---- startup entries

void ActionRunner::operator()(Action::ToggleStartupEntry& action) {
    const auto found =
        std::find_if(app.startup_entries.begin(), app.startup_entries.end(),
                     [&](const StartupEntry& entry) { return entry.id == action.id; });
    // An id that is no longer in the list does nothing.
    if (found == app.startup_entries.end()) return;
    // A copy is taken because startup_entries is replaced below, while the entry's name and old
    // state are still needed for the notice.
    const StartupEntry entry = *found;
    // Switching an entry back on may find it written again by its program: that is said instead.
    std::optional<std::string> note;
    if (entry.enabled) {
        // Its record is saved before the entry is touched, and that save holds the whole journal.
        auto changed = disable_startup_entry(entry, app.journal, app.journal_writer());
        if (!changed) {
            app.notify(std::move(changed.error()), NoticeLevel::Failure);
            return;
        }
    } else {
        // On success, enabling returns an optional note, which is kept to replace the plain
        // notice.
        auto changed = enable_startup_entry(entry, app.journal);
        if (!changed) {
            app.notify(std::move(changed.error()), NoticeLevel::Failure);
            return;
        }
        note = std::move(*changed);
        // The record leaves journal.json only now that the entry is back.
        app.save_journal_or_notify();
    }
    // The list is rebuilt from the journal so the toggled entry shows its new state.
    app.startup_entries = list_startup_entries(app.journal);
    app.reread_machine();
    if (note) {
        app.notify(std::move(*note), NoticeLevel::Neutral);
        return;
    }
    // entry holds the state from before the toggle, so an entry that was enabled is reported as
    // disabled.
    app.notify(entry.name + (entry.enabled ? " disabled" : " enabled"), NoticeLevel::Success);
}

// ---- machine and window

void ActionRunner::operator()(Action::TogglePrecisionTimer&) {
    // Any state other than off counts as on, refused included, so a click after a refusal goes
    // back to off without trying again.
    if (app.precision_timer != precision_timer_state::off) {
        app.precision_hold.reset(); // gives the shared request back when it was the last hold
        app.precision_timer = precision_timer_state::off;
        app.notify_str("Timer returned to the Windows default", NoticeLevel::Neutral);
        return;
    }
    auto hold = platform::hold_precise_timer();
    if (!hold) {
        app.precision_timer = precision_timer_state::refused;
        app.notify(hold.error().message(), NoticeLevel::Failure);
        return;
    }
    app.precision_hold = std::move(*hold);
    app.precision_timer = precision_timer_state::held;
    // When the resolution cannot be read, the notice shows 0.00 ms.
    const double ms = platform::timer_resolution_ms().value_or(0.0f);
    app.notify("Precision timer held at " + two_decimals(ms) + " ms while Varnowlet is open",
               NoticeLevel::Success);
}

void ActionRunner::operator()(Action::RestartElevated&) {
    if (!platform::restart_elevated()) {
        app.notify_str("Windows refused to elevate", NoticeLevel::Failure);
        return;
    }
    app.notify_str("Waiting for the administrator prompt", NoticeLevel::Neutral);
    // The elevated copy waits for this one's lock, which goes with this process. It closes as
    // a closed window does: the frame loop ends, the exit steps run (boosts released, the
    // recording stored, the timer given back and the journal written), the threads are joined,
    // and only then does the process end, so the new copy never reads a journal still being
    // written.
    app.request_close();
}

void ActionRunner::operator()(Action::ShowInExplorer& action) {
    // The native path is used when present. Only when it is empty is the UTF-8 path converted.
    const auto native = action.native.empty() ? path_from_utf8(action.path) : action.native;
    if (auto shown = show_in_explorer(native); !shown)
        app.notify(std::move(shown.error()), NoticeLevel::Failure);
}

void ActionRunner::operator()(Action::OpenCommandPalette&) {
    app.palette_open = true;
    app.palette_focus = true;
    app.palette_query.clear();
    app.palette_index = 0;
}

void ActionRunner::operator()(Action::ToggleAmbientMotion&) {
    // If saving fails the result is ignored, and the setting still changes for this session.
    app.ambient_motion = !app.ambient_motion;
    (void)save_ambient_setting(app.ambient_motion);
    app.notify_str(app.ambient_motion ? "Ambient motion on - the grid has a scan band again"
                                      : "Ambient motion off - the plates stay still",
                   NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::OpenDataFolder&) {
    const auto folder = data_dir();
    const auto text = path_to_utf8(folder);
    if (auto opened = platform::open_folder(folder); !opened) {
        app.notify("Could not open " + text + ": " + opened.error(), NoticeLevel::Warning);
        return;
    }
    app.notify("Opened " + text, NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::ForgetSessions&) {
    // Two clicks are needed: the first only arms, the second deletes.
    if (!app.forget_armed) {
        app.forget_armed = true;
        app.notify_str("Click forget history again to delete every recorded session",
                       NoticeLevel::Warning);
        return;
    }
    // The flag is reset before deleting, so after a failure two clicks are needed again.
    app.forget_armed = false;
    if (auto cleared = clear_sessions(); !cleared) {
        app.notify(std::move(cleared.error()), NoticeLevel::Failure);
        return;
    }
    // The in-memory list is cleared only after the stored sessions are gone.
    app.sessions.clear();
    app.notify_str("Recorded sessions deleted", NoticeLevel::Neutral);
}

} // namespace varnowlet::gui
