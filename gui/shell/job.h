// The journalled job: one command that changes the machine through the change journal, run on
// its own thread over a copy of the journal. The thread writes journal.json and hands the
// journal back; the UI thread adopts it. At most one job (or proof run) owns the journal.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/api.h"
#include "shell/channel.h"
#include "shell/work.h"
#include "tweaks/journal.h"
#include "tweaks/tweak.h"

namespace varnowlet::gui {

using JobBody = std::function<JobResult(Journal&)>;
using JournalWriter = std::function<OsResult<void>(const Journal&)>;

// Runs the job over the journal, writes the journal when it changed and sends one outcome.
// A job that throws is reported as failed; what it changed before is kept.
void run_job_thread(Sender<JobOutcome> sender, Journal journal, JobBody job,
                    JournalWriter write = save_journal);

// The work of each job-starting command, run on the job thread.
JobResult job_apply_tweak(const Tweak& row, Journal& journal);
JobResult job_revert_change_set(const std::string& id, Journal& journal);
JobResult job_apply_safe(const std::vector<std::string>& ids, Journal& journal);
JobResult job_apply_starting_point(const std::vector<std::string>& ids, const std::string& name,
                                   Journal& journal);
JobResult job_apply_selected(const std::vector<std::string>& ids, Journal& journal);
JobResult job_set_power_mode(PowerMode mode, Journal& journal);
JobResult job_boost(const std::vector<std::string>& ids, Journal& journal);
JobResult job_revert_everything(Journal& journal);

// "s" unless exactly one.
std::string plural_s(std::uint64_t count);

} // namespace varnowlet::gui
