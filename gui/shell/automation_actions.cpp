// Rule and automation switch commands.
#include "automation/probalance.h"
#include "automation/rules.h"
#include "shell/action_runner.h"

namespace varnowlet::gui {
namespace {

// The level a rule keeps for a running process's priority class.
RuleLevel level_of_class(std::uint32_t priority_class) {
    // Indexed by bit position minus 6, so entry 0 is bit 6 and entry 9 is bit 15; for example a
    // class of 0x80 has bit 7 set and maps to by_bit[1], High.
    static constexpr RuleLevel by_bit[] = {RuleLevel::Idle,   RuleLevel::High,   RuleLevel::High,
                                           RuleLevel::Normal, RuleLevel::Normal, RuleLevel::Normal,
                                           RuleLevel::Normal, RuleLevel::Normal, RuleLevel::Low,
                                           RuleLevel::Above};
    // Only a value with exactly one bit set is looked up; zero or a mix such as 0x60 falls back to
    // Normal.
    const bool one_bit = priority_class != 0 && (priority_class & (priority_class - 1)) == 0;
    if (!one_bit) return RuleLevel::Normal;
    // The shift loop ends because exactly one bit is set, which leaves bit at that bit's index.
    int bit = 0;
    while ((priority_class >> bit) != 1)
        ++bit;
    // Bits below 6, such as 0x20 at bit 5, and bits above 15 have no entry and give Normal.
    return bit >= 6 && bit <= 15 ? by_bit[bit - 6] : RuleLevel::Normal;
}

// Names a core set only when the affinity exactly equals the performance or efficiency mask; a
// zero affinity, a machine with no efficiency mask, or any partial mix gives Everywhere.
CoreSet cores_of(std::uint64_t affinity, const MachineFacts& facts) {
    if (affinity == 0 || facts.efficiency_mask == 0) return CoreSet::Everywhere;
    if (affinity == facts.performance_mask) return CoreSet::Performance;
    if (affinity == facts.efficiency_mask) return CoreSet::Efficiency;
    return CoreSet::Everywhere;
}

// Saves the rule list and turns a failure into a Failure notice; a successful save shows nothing.
void save_rules_or_notify(App& app) {
    if (auto saved = save_rules(app.rules); !saved)
        app.notify(std::move(saved.error()), NoticeLevel::Failure);
}

} // namespace

// Checks both automations on every call, so a pending autopilot error does not hide a ProBalance
// one; each error gets its own message prefix.
void report_automation_save_errors(App& app) {
    if (auto failed = app.autopilot.take_save_error())
        app.notify("Could not save the autopilot settings: " + *failed, NoticeLevel::Failure);
    if (auto failed = app.probalance.take_save_error())
        app.notify("Could not save the ProBalance settings: " + *failed, NoticeLevel::Failure);
}

// The result of set_enabled is ignored; save problems are reported through
// report_automation_save_errors instead.
void set_autopilot_enabled(App& app, bool on) {
    (void)app.autopilot.set_enabled(on);
    // Copies the setting as it stands after the call rather than on, so the watcher follows
    // whatever state set_enabled actually left.
    app.watcher.power_plan_by_autopilot = app.autopilot.settings.enabled;
    report_automation_save_errors(app);
}

void pause_autopilot_for_manual_change(App& app) {
    (void)app.autopilot.pause_for_manual_change();
    report_automation_save_errors(app);
}

// Turns the running priority and core placement of an executable into a stored rule.
void ActionRunner::operator()(Action::KeepRule& action) {
    const Rule* existing = find_rule(app.rules, action.exe);
    // An existing rule is copied and then edited, so its other fields such as enabled are kept; a
    // new rule starts from Rule::new_rule.
    Rule rule = existing ? *existing : Rule::new_rule(action.exe);
    // Only the first process row with a matching name is read; if none is running, the rule keeps
    // its previous or default level and cores.
    for (const auto& row : app.process_rows) {
        if (!same_exe_name(row.name, action.exe)) continue;
        rule.level = level_of_class(row.priority_class);
        rule.cores = cores_of(row.affinity, app.facts);
        break;
    }
    upsert_rule(app.rules, std::move(rule));
    // When the save fails, the in-memory rule stays updated but the success notice is skipped.
    if (auto saved = save_rules(app.rules); !saved) {
        app.notify(std::move(saved.error()), NoticeLevel::Failure);
        return;
    }
    app.notify("Rule kept for " + action.exe + " - it is applied again every time it starts",
               NoticeLevel::Success);
}

// A missing rule gets no notice, but the rule list is still saved.
void ActionRunner::operator()(Action::ToggleRule& action) {
    if (Rule* rule = find_rule(app.rules, action.exe)) {
        rule->enabled = !rule->enabled;
        app.notify("Rule for " + action.exe + " is " + (rule->enabled ? "on" : "off"),
                   NoticeLevel::Neutral);
    }
    save_rules_or_notify(app);
}

// Removing a rule that is not there is silent; the list is saved either way.
void ActionRunner::operator()(Action::ForgetRule& action) {
    if (remove_rule(app.rules, action.exe))
        app.notify("Rule for " + action.exe + " removed - it keeps whatever Windows gives it",
                   NoticeLevel::Neutral);
    save_rules_or_notify(app);
}

void ActionRunner::operator()(Action::ToggleAutoBoost&) {
    // The state is read before toggling so that the notice describes the switch just made.
    const bool was_on = app.watcher.enabled;
    const auto released = app.watcher.set_enabled(!was_on, app.journal);
    // Watcher and journal are saved separately and each failure gets its own notice; the machine
    // is reread after both saves.
    if (auto saved = app.watcher.save(); !saved)
        app.notify("Could not save the auto-boost switch: " + saved.error(), NoticeLevel::Failure);
    app.save_journal_or_notify();
    app.reread_machine();
    app.watcher_at = app.now();
    if (was_on) {
        app.notify("Auto-boost off, " + std::to_string(released.size()) + " boost(s) released",
                   NoticeLevel::Neutral);
    } else {
        app.notify("Auto-boost on for " + std::to_string(app.watcher.games.size()) +
                       " games - launches from any launcher are picked up",
                   NoticeLevel::Success);
    }
}

void ActionRunner::operator()(Action::ToggleProBalance&) {
    const bool was_on = app.probalance.enabled;
    WinPriorityControl control;
    (void)app.probalance.set_enabled(!was_on, control);
    (void)app.probalance.save(); // switching on changes nothing else, but the file must say so
    report_automation_save_errors(app);
    // Moves processes_at three seconds into the past, so any elapsed-time check against it sees
    // the last process sample as that much older.
    app.processes_at = app.now() - std::chrono::seconds(3);
    app.notify_str(was_on ? "ProBalance off, every held process is back to its own priority"
                          : "ProBalance on: a background process that takes the machine gets "
                            "demoted",
                   NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::ToggleAutopilot&) {
    set_autopilot_enabled(app, !app.autopilot.settings.enabled);
    // autopilot_at is moved ten seconds back in the same way; the notice reads the setting as it
    // is after the change.
    app.autopilot_at = app.now() - std::chrono::seconds(10);
    app.notify_str(app.autopilot.settings.enabled
                       ? "Autopilot on: idle saves power, a library game gets the full machine"
                       : "Autopilot off; the current position stays until something changes it",
                   NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::ExcludeFromProBalance& action) {
    // add_exclusion reports whether the name was new, which picks one of the two messages; a
    // notice is shown in both cases.
    const bool added = app.probalance.add_exclusion(action.exe);
    app.notify(added ? "ProBalance will never act on " + action.exe
                     : action.exe + " was already excluded",
               NoticeLevel::Neutral);
    report_automation_save_errors(app);
    app.processes_at = app.now() - std::chrono::seconds(3);
}

void ActionRunner::operator()(Action::AllowProBalance& action) {
    // Only an actual removal produces a notice; the save-error check and the processes_at change
    // happen regardless.
    if (app.probalance.remove_exclusion(action.exe))
        app.notify("ProBalance may balance " + action.exe + " again", NoticeLevel::Neutral);
    report_automation_save_errors(app);
    app.processes_at = app.now() - std::chrono::seconds(3);
}

} // namespace varnowlet::gui
