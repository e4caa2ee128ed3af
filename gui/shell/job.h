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

// A job gets the journal copy and the writer it must call before each change of the machine.
using JobBody = std::function<JobResult(Journal&, const JournalWriter&)>;

// Runs the job over the journal, writes the journal when it changed and sends one outcome.
// The job writes ahead through the same writer, so journal.json covers every change it has
// made even when the program is killed before the end. A job that throws is reported as
// failed; what it changed before is kept.
void run_job_thread(Sender<JobOutcome> sender, Journal journal, JobBody job,
                    JournalWriter write = save_journal);

// The work of each job-starting command, run on the job thread.
// The writer is the write-ahead of the tweak engine; the reverts need none, because the
// runner's final write is the one that drops an entry, after its restore was carried out.
JobResult job_apply_tweak(const Tweak& row, Journal& journal, const JournalWriter& write_ahead);
JobResult job_revert_change_set(const std::string& id, Journal& journal);
JobResult job_apply_safe(const std::vector<std::string>& ids, Journal& journal,
                         const JournalWriter& write_ahead);
JobResult job_apply_starting_point(const std::vector<std::string>& ids, const std::string& name,
                                   Journal& journal, const JournalWriter& write_ahead);
JobResult job_apply_selected(const std::vector<std::string>& ids, Journal& journal,
                             const JournalWriter& write_ahead);
JobResult job_set_power_mode(PowerMode mode, Journal& journal, const JournalWriter& write_ahead);
JobResult job_boost(const std::vector<std::string>& ids, Journal& journal,
                    const JournalWriter& write_ahead);
JobResult job_revert_everything(Journal& journal);

// "s" unless exactly one.
std::string plural_s(std::uint64_t count);

} // namespace varnowlet::gui
