// The tweak engine: the only code that changes Windows settings on behalf of a tweak. Every old
// value is recorded in the journal before it is overwritten, and change sets are undone newest
// first. It keeps no state: each call works on the journal its caller passes in, and the caller
// writes journal.json.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tweaks/journal.h"
#include "tweaks/tweak.h"

namespace varnowlet {

// A result, or a message for the user.
template <class T> using Outcome = std::expected<T, std::string>;

struct ApplyOutcome {
    std::vector<std::string> lines;
    bool preview = false;
};

struct BatchReport {
    std::vector<std::string> applied;
    std::vector<std::pair<std::string, std::string>> skipped; // id and reason
    bool preview = false;
};

struct RevertReport {
    std::vector<std::string> done;
    std::vector<std::string> failures;
};

CheckResult evaluate_check(const TweakCheck& check);
CheckResult check_tweak(const Tweak& tweak);
// One status per catalogue row, in catalogue order.
std::vector<TweakStatus> tweak_statuses(const MachineFacts& facts);
const Tweak* tweak_by_id(std::string_view id);
// Safe rows that need no restart and fit this machine, in catalogue order.
std::vector<const Tweak*> recommended_tweaks(const MachineFacts& facts);
// The vendor's display-adapter key below HKLM; none when no adapter of that vendor is listed.
std::optional<std::string> gpu_class_key(GpuVendor vendor);
std::string describe_action(const TweakAction& step);

// Appends a change set and writes the journal with it, before the change it undoes is made: a
// kill right after the change then still finds the record in journal.json. When the write fails
// the entry is taken off again and the message says why; the caller must then change nothing.
// An empty writer only appends (previews and tests that do not write the file).
Outcome<void> record_ahead(JournalEntry entry, Journal& journal, const JournalWriter& write_ahead);

// With a write-ahead writer, every write is preceded by writing the journal as it would stand
// with the change set recorded so far, so a kill at any point leaves each changed value covered
// by journal.json. A failed write-ahead stops the change before that write. A failed apply puts
// back what it wrote; a value that cannot be put back keeps its operation in the journal, under
// the row's id, so the caller's next save still holds it.
Outcome<ApplyOutcome> apply_tweak(const Tweak& tweak, Journal& journal, std::string_view origin,
                                  bool preview, const JournalWriter& write_ahead = {});
BatchReport apply_tweaks(const std::vector<std::string>& ids, Journal& journal,
                         std::string_view origin, bool preview,
                         const JournalWriter& write_ahead = {});
std::string batch_summary(const BatchReport& report);

// Undoes the newest entry with this id. An entry that a newer change set wrote over is refused
// (naming that change set); a failed revert leaves the entry where it was.
Outcome<RevertReport> revert_tweak(std::string_view id, Journal& journal, bool preview);
// Undoes entries newest first until one fails; the journal keeps exactly the entries that were
// not undone, so the caller can save it also when the report holds a failure.
RevertReport revert_everything(Journal& journal);
// Carries out an entry's restore operations, last first; stops at the first failure.
Outcome<std::vector<std::string>> restore_entry(const JournalEntry& entry);
// The newest change set after the given entry that wrote something the entry also wrote.
std::optional<std::size_t> newer_overlapping_entry(const Journal& journal, std::size_t index);

} // namespace varnowlet
