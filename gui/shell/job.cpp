/*
 * Runs the journalled commands on the job thread. run_job_thread calls a JobBody over its own copy
 * of the journal, turns any throw into a failed result, writes the journal only when the body
 * changed it, and sends exactly one JobOutcome. Each job_* function turns tweak-engine calls into
 * a JobReport, which is a headline plus detail lines, or into an error. Rows already in force are
 * checked before any apply. The apply jobs hand the write-ahead writer on to the engine.
 */
#include "shell/job.h"

#include <utility>

#include "kit/text.h"
#include "shell/worker.h"
#include "tweaks/catalogue.h"
#include "tweaks/engine.h"
#include "tweaks/power_modes.h"

namespace varnowlet::gui {

namespace {

// A row already in force is never applied again: the engine would record the tweaked value as
// the one to restore, and undoing would then keep the tweak.
bool already_applied(const Tweak& row) { return check_tweak(row).state == TweakState::Applied; }

} // namespace

std::string plural_s(std::uint64_t count) { return count == 1 ? "" : "s"; }

// The inner try turns a throwing job into a failed result while keeping the journal changes it
// made first. The outer catch covers a write or send that throws, which leaves the channel to
// close unsent.
void run_job_thread(Sender<JobOutcome> sender, Journal journal, JobBody job, JournalWriter write) {
    try {
        // This snapshot is compared after the job. An unchanged journal is neither written nor
        // sent back, so outcome.journal stays empty and the UI keeps its own copy.
        const Journal before = journal;
        JobOutcome outcome;
        try {
            outcome.result = job(journal, write);
        } catch (...) {
            outcome.result = std::unexpected(current_exception_text());
        }
        if (journal != before) {
            // A failed final write is reported beside the job's result in write_error and does not
            // replace it.
            if (auto written = write(journal); !written) {
                outcome.write_error = written.error().message();
            }
            outcome.journal = std::move(journal);
        }
        sender.send(std::move(outcome));
    } catch (...) {
        // Nothing left to send with; the closing channel tells the shell.
    }
}

JobResult job_apply_tweak(const Tweak& row, Journal& journal, const JournalWriter& write_ahead) {
    if (already_applied(row)) {
        // Nothing to do still counts as success: the report carries a headline and no detail
        // lines.
        return JobReport{std::string(row.title) + " is already in force - nothing changed", {}};
    }
    auto applied = apply_tweak(row, journal, "gui", false, write_ahead);
    if (!applied) return std::unexpected(applied.error());
    auto lines = std::move(applied->lines);
    // The count is taken before the restart note is added. For example, two engine lines on a row
    // that needs a restart give "applied (2 changes)" with three detail lines.
    const auto changes = lines.size();
    if (row.needs_restart) lines.emplace_back("Takes effect after a restart");
    return JobReport{std::string(row.title) + " applied (" + std::to_string(changes) + " change" +
                         plural_s(changes) + ")",
                     std::move(lines)};
}

JobResult job_revert_change_set(const std::string& id, Journal& journal) {
    auto reverted = revert_tweak(id, journal, false);
    if (!reverted) return std::unexpected(reverted.error());
    return JobReport{"Reverted to the previous setting", std::move(reverted->done)};
}

JobResult job_apply_safe(const std::vector<std::string>& ids, Journal& journal,
                         const JournalWriter& write_ahead) {
    // Ids with no catalogue row fall in neither count, and skipped covers both rows already in
    // force and failed applies. For example, one unknown id, one row in force and one applied row
    // give "1 applied, 1 skipped".
    std::uint64_t applied = 0;
    std::uint64_t skipped = 0;
    for (const auto& id : ids) {
        const Tweak* row = tweak_by_id(id);
        if (!row) continue;
        if (!already_applied(*row) && apply_tweak(*row, journal, "gui", false, write_ahead)) {
            ++applied;
        } else {
            ++skipped;
        }
    }
    return JobReport{std::to_string(applied) + " applied, " + std::to_string(skipped) + " skipped",
                     {}};
}

JobResult job_apply_starting_point(const std::vector<std::string>& ids, const std::string& name,
                                   Journal& journal, const JournalWriter& write_ahead) {
    const auto report = apply_tweaks(ids, journal, "template", false, write_ahead);
    JobReport job{name + ": " + batch_summary(report), {}};
    // The first skip reason becomes a detail line only for a partial batch; an all-applied or
    // all-skipped batch shows just the summary.
    if (!report.applied.empty() && !report.skipped.empty()) {
        job.lines.push_back(report.skipped.front().second);
    }
    return job;
}

JobResult job_apply_selected(const std::vector<std::string>& ids, Journal& journal,
                             const JournalWriter& write_ahead) {
    return JobReport{batch_summary(apply_tweaks(ids, journal, "selection", false, write_ahead)),
                     {}};
}

JobResult job_set_power_mode(PowerMode mode, Journal& journal, const JournalWriter& write_ahead) {
    auto applied = apply_power_mode(mode, journal, false, write_ahead);
    if (!applied) return std::unexpected(applied.error());
    const auto& rows = power_mode_rows();
    // The mode indexes power_mode_rows directly, and a mode past its end gives an empty summary
    // after "in force: ".
    const std::string summary = mode < rows.size() ? std::string(rows[mode].summary) : "";
    return JobReport{std::string(power_mode_name(mode)) + " in force: " + summary,
                     std::move(applied->vendor_lines)};
}

JobResult job_boost(const std::vector<std::string>& ids, Journal& journal,
                    const JournalWriter& write_ahead) {
    std::uint64_t applied = 0;
    std::uint64_t refused_rights = 0;
    std::uint64_t failed = 0;
    // Elevation is read once for the whole batch, not per row.
    const bool elevated = platform::is_elevated();
    for (const auto& id : ids) {
        const Tweak* row = tweak_by_id(id);
        // Unknown ids and rows already in force are not counted at all. A row that needs elevation
        // is refused without any attempt when the program is not elevated.
        if (!row || already_applied(*row)) continue;
        if (needs_elevation(*row) && !elevated) {
            ++refused_rights;
        } else if (apply_tweak(*row, journal, "boost", false, write_ahead)) {
            ++applied;
        } else {
            ++failed;
        }
    }
    // Only applied rows reach the headline, for example "Boost applied 1 change"; refusals and
    // failures become detail lines.
    JobReport report{"Boost applied " + std::to_string(applied) + " change" + plural_s(applied),
                     {}};
    if (refused_rights > 0) {
        report.lines.push_back(std::to_string(refused_rights) + " needed administrator rights");
    }
    if (failed > 0) {
        report.lines.push_back(std::to_string(failed) + " could not be applied");
    }
    return report;
}

JobResult job_revert_everything(Journal& journal) {
    const auto report = revert_everything(journal);
    if (!report.failures.empty()) {
        // The journal already holds only what was not undone; the runner keeps and writes it.
        return std::unexpected("Revert stopped: " + join(report.failures, "; "));
    }
    // The count is the number of change sets undone, taken from the report's done list.
    return JobReport{"Reverted " + std::to_string(report.done.size()) + " change set(s)", {}};
}

} // namespace varnowlet::gui
