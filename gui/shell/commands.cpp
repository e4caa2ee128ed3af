// Commands carried out at once on processes and start with Windows.
#include <algorithm>
#include <array>

#include "common/util.h"
#include "platform/api.h"
#include "shell/action_runner.h"
#include "shell/leftovers.h"
#include "tweaks/install.h"

namespace varnowlet::gui {
namespace {

// Pairs a display name with the priority class handed to the platform; a level number from a
// priority action indexes the table below.
struct PriorityLevel {
    std::string_view name;
    std::uint32_t priority_class;
};

// The index is the level, 0 Idle up to 4 High, so both callers reject any level of 5 or more
// before indexing.
constexpr std::array<PriorityLevel, 5> priority_levels{{
    {"Idle", priority_class::idle},
    {"Low", priority_class::below_normal},
    {"Normal", priority_class::normal},
    {"Above normal", priority_class::above_normal},
    {"High", priority_class::high},
}};

// Same order as the masks array in SetProcessCores: choice 0 is both core sets, 1 the performance
// set, 2 the efficiency set.
constexpr std::array<std::string_view, 3> core_choice_names{"Every core", "Performance cores",
                                                            "Efficiency cores"};

// Linear search by pid; the pointer goes into process_rows and stops pointing into the table once
// refresh_processes replaces it.
ProcessRow* row_of(App& app, std::uint32_t pid) {
    const auto found = std::find_if(app.process_rows.begin(), app.process_rows.end(),
                                    [pid](const ProcessRow& row) { return row.pid == pid; });
    return found == app.process_rows.end() ? nullptr : &*found;
}

// An empty name when the pid is gone from the table, so the notices then simply carry no name.
std::string name_of(App& app, std::uint32_t pid) {
    const ProcessRow* row = row_of(app, pid);
    return row ? row->name : std::string();
}

// Replaces the whole table with a fresh sample, so a ProcessRow pointer taken earlier no longer
// points into it.
void refresh_processes(App& app) { app.process_rows = sample_processes(app.process_cpu_history); }

// Both steps of start with Windows switch the autopilot on, and the watcher leaves the power
// plan to it from then on.
void autopilot_on(App& app) { set_autopilot_enabled(app, true); }

} // namespace

// An out-of-range level or invalid handle returns false without calling the platform; otherwise
// the platform call's result is returned.
bool set_priority_level(std::uint8_t level, const ProcessHandle& process) {
    if (level >= priority_levels.size() || !process.valid()) return false;
    return platform::set_priority_class(process, priority_levels[level].priority_class);
}

// ---- processes

void ActionRunner::operator()(Action::RefreshProcesses&) { refresh_processes(app); }

// Samples first when the table is empty, so trimming works before the list was ever filled, and
// resamples afterwards so the shown working sets reflect the trim.
void ActionRunner::operator()(Action::TrimAllProcesses&) {
    if (app.process_rows.empty()) refresh_processes(app);
    // Success is reported only when at least one process was trimmed; a count of zero gives a
    // neutral notice.
    const auto [count, bytes] = trim_working_sets(app.process_rows);
    app.notify("Trimmed " + std::to_string(count) + " processes, " + format_bytes(bytes) +
                   " returned to standby",
               count >= 1 ? NoticeLevel::Success : NoticeLevel::Neutral);
    refresh_processes(app);
}

// An out-of-range level returns silently, with no notice and no process opened.
void ActionRunner::operator()(Action::SetProcessPriority& action) {
    if (action.level >= priority_levels.size()) return;
    const std::string name = name_of(app, action.pid);
    const auto process = platform::open_process(action.pid, process_access::set_information);
    if (!process || !set_priority_level(action.level, *process)) {
        app.notify("Windows refused the priority change for " + name, NoticeLevel::Failure);
        return;
    }
    // On success only the cached row is patched, with no resample; a pid that left the table is
    // skipped.
    if (ProcessRow* row = row_of(app, action.pid))
        row->priority_class = priority_levels[action.level].priority_class;
    app.notify(name + " is at " + std::string(priority_levels[action.level].name),
               NoticeLevel::Neutral);
}

// Pinning needs both masks non-zero; a machine lacking either core set gets a neutral notice and
// no process is opened.
void ActionRunner::operator()(Action::SetProcessCores& action) {
    const auto& facts = app.facts;
    if (facts.performance_mask == 0 || facts.efficiency_mask == 0) {
        app.notify_str("This machine has no separate core sets to pin to", NoticeLevel::Neutral);
        return;
    }
    // Checked after the mask test, so a bad choice on a machine with both core sets returns with
    // no notice.
    if (action.choice >= core_choice_names.size()) return;
    // Every core: both core sets together, which on such a machine is every logical processor.
    const std::uint64_t masks[] = {facts.performance_mask | facts.efficiency_mask,
                                   facts.performance_mask, facts.efficiency_mask};
    // Example: performance 0x0F and efficiency 0xF0 give 0xFF for choice 0, 0x0F for choice 1 and
    // 0xF0 for choice 2.
    const std::uint64_t mask = masks[action.choice];
    const std::string name = name_of(app, action.pid);
    const auto process = platform::open_process(action.pid, process_access::set_information);
    if (!process || !platform::set_process_affinity(*process, mask)) {
        app.notify("Windows refused the core change for " + name, NoticeLevel::Failure);
        return;
    }
    if (ProcessRow* row = row_of(app, action.pid)) row->affinity = mask;
    app.notify(name + " on " + std::string(core_choice_names[action.choice]), NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::TrimProcess& action) {
    const std::string name = name_of(app, action.pid);
    const std::uint64_t bytes = trim_working_set(action.pid);
    // Zero bytes back is reported as nothing to give, not as a failure.
    if (bytes == 0) {
        app.notify(name + " has nothing to give back right now", NoticeLevel::Neutral);
        return;
    }
    if (ProcessRow* row = row_of(app, action.pid))
        row->working_set = row->working_set > bytes ? row->working_set - bytes : 0;
    app.notify(name + " returned " + format_bytes(bytes) + " to standby", NoticeLevel::Success);
}

// The process must still be in the cached table, because close_process works from its row; the
// resample after success drops the closed process from the list.
void ActionRunner::operator()(Action::CloseProcess& action) {
    const ProcessRow* row = row_of(app, action.pid);
    if (!row) {
        app.notify("Process " + std::to_string(action.pid) +
                       " is not in the list any more - refresh it",
                   NoticeLevel::Failure);
        return;
    }
    if (auto closed = close_process(*row); !closed) {
        app.notify(std::move(closed.error()), NoticeLevel::Failure);
        return;
    }
    app.notify("Closed process " + std::to_string(action.pid), NoticeLevel::Success);
    refresh_processes(app);
}

// Two clicks: the first names the leftovers and arms them, the second closes them; while a close
// is still running, further clicks do nothing.
void ActionRunner::operator()(Action::CloseLeftovers&) {
    if (app.leftover_closing) return;
    // Always from a fresh table: the shown one may be seconds old and a pid may be reused.
    refresh_processes(app);
    auto leftovers = closable_leftovers(app.process_rows);
    if (!app.leftovers_armed) {
        if (leftovers.empty()) {
            app.notify_str("No leftover processes to close", NoticeLevel::Neutral);
            return;
        }
        std::string names;
        for (const auto& leftover : leftovers)
            names += (names.empty() ? "" : ", ") + leftover.name;
        app.notify("Close " + std::to_string(leftovers.size()) + " leftover process" +
                       (leftovers.size() == 1 ? "" : "es") + " (" + names +
                       ")? Click close leftovers again to close them",
                   NoticeLevel::Warning);
        // The armed list holds exactly the processes named in the warning.
        app.leftovers_armed = std::move(leftovers);
        return;
    }
    // Only what the user saw and confirmed, and only if it is still that very process.
    const auto confirmed = *std::exchange(app.leftovers_armed, std::nullopt);
    // Keeps only fresh leftovers equal to an armed one: processes that appeared since the first
    // click are dropped, and armed ones no longer present are not in the fresh list at all.
    std::erase_if(leftovers, [&](const Leftover& leftover) {
        return std::find(confirmed.begin(), confirmed.end(), leftover) == confirmed.end();
    });
    if (leftovers.empty()) {
        app.notify_str("The leftovers are gone already - nothing to close", NoticeLevel::Neutral);
        return;
    }
    app.close_confirmed_leftovers(std::move(leftovers));
}

// Checked again here since this is a member in its own right; the list moves into the worker, and
// the handle kept in leftover_closing is what adopt_leftover_closing polls.
void App::close_confirmed_leftovers(std::vector<Leftover> leftovers) {
    if (leftover_closing) return;
    // The wait for the polite close runs on a worker, so the window keeps drawing meanwhile.
    auto started =
        start_worker<LeftoverClosing>(workers, [leftovers = std::move(leftovers)](auto sender) {
            sender.send(close_leftovers(leftovers));
        });
    if (!started) {
        notify("Could not start closing the leftovers: " + started.error(), NoticeLevel::Failure);
        return;
    }
    leftover_closing = std::move(*started);
}

// Polled each pass: returns at once while no message waits; a message or a disconnect clears
// leftover_closing, which lets a new close start.
void App::adopt_leftover_closing() {
    if (!leftover_closing) return;
    auto received = leftover_closing->try_recv();
    if (received.state == RecvState::Empty) return;
    leftover_closing.reset();
    // The worker ended without sending; the table is resampled since some leftovers may have
    // closed all the same.
    if (received.state == RecvState::Disconnected) {
        notify_str("Closing the leftovers stopped before it reported back", NoticeLevel::Failure);
        refresh_processes(*this);
        return;
    }
    report_leftover_closing(*received.message);
}

// Example: closed 2 and refused_rights 1 gives "Closed 2 leftover processes, 1 refused (rights)"
// and a resample; with none closed, refusals decide between the two warnings.
void App::report_leftover_closing(const LeftoverClosing& result) {
    App& app = *this;
    if (result.closed >= 1) {
        std::string text = "Closed " + std::to_string(result.closed) + " leftover process" +
                           (result.closed == 1 ? "" : "es");
        if (result.refused_rights >= 1)
            text += ", " + std::to_string(result.refused_rights) + " refused (rights)";
        app.notify(std::move(text), NoticeLevel::Success);
        refresh_processes(app);
    } else if (result.refused_rights >= 1) {
        app.notify_str("Nothing could be closed - the leftovers need administrator rights",
                       NoticeLevel::Warning);
    } else {
        app.notify_str("Nothing was closed - the leftovers changed or would not close",
                       NoticeLevel::Warning);
    }
}

// ---- start with Windows

void ActionRunner::operator()(Action::InstallForSignIn&) {
    // The autopilot is switched on before the new install state is stored, and the stored state's
    // task decides which notice follows.
    auto installed = install_and_enable();
    if (!installed) {
        app.notify("Install failed: " + installed.error(), NoticeLevel::Failure);
        return;
    }
    autopilot_on(app);
    app.install_state = std::move(*installed);
    app.install_state_at = app.now();
    if (app.install_state.task) {
        app.notify_str("Installed: starts at sign-in as administrator, autopilot on",
                       NoticeLevel::Success);
    } else {
        app.notify_str("Installed, but no logon task: it starts at sign-in without rights, so "
                       "the autopilot cannot switch a position",
                       NoticeLevel::Neutral);
    }
}

void ActionRunner::operator()(Action::StartWithWindows&) {
    // On success the autopilot goes on and the returned state replaces install_state.
    auto added = add_run_entry();
    if (!added) {
        app.notify(std::move(added.error()), NoticeLevel::Failure);
        return;
    }
    autopilot_on(app);
    app.install_state = std::move(*added);
    app.install_state_at = app.now();
    app.notify_str("Starts with Windows; autopilot on", NoticeLevel::Success);
}

void ActionRunner::operator()(Action::RegisterLogonTask&) {
    auto created = create_logon_task();
    if (!created) {
        app.notify("Task not created: " + created.error(), NoticeLevel::Failure);
        return;
    }
    // Only the timestamp changes here, set ten seconds back; install_state itself is left as it
    // was.
    app.install_state_at = app.now() - std::chrono::seconds(10);
    // True means the task exists now and the autopilot goes on; false leaves it as it was while
    // the Windows prompt is pending.
    if (*created) {
        autopilot_on(app);
        app.notify_str("Logon task registered: the autopilot can act from sign-in",
                       NoticeLevel::Success);
    } else {
        app.notify_str("Accept the Windows prompt; the state here updates when the task exists",
                       NoticeLevel::Neutral);
    }
}

void ActionRunner::operator()(Action::RemoveFromStartup&) {
    // On failure the error text is shown as it stands and the stored state is kept; on success the
    // returned state replaces it.
    auto removed = remove_from_startup();
    if (!removed) {
        app.notify(std::move(removed.error()), NoticeLevel::Failure);
        return;
    }
    app.install_state = std::move(*removed);
    app.install_state_at = app.now();
    app.notify_str("Removed from startup. The files stay where they are.", NoticeLevel::Neutral);
}

} // namespace varnowlet::gui
