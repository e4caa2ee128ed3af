/*
 * Lets the App keep changing journal.json while a job or proof run owns it. The owner's writes
 * pass through write, which lays the App's accumulated changes over them before saving, while edit
 * applies an App change to the owner's last journal under the same mutex, so neither interleaves
 * with the other. Changes are kept as differences found by journal_change and replayed by
 * apply_change. The owner's writer holds a shared_ptr, so objects come only from create and stay
 * alive as long as any writer does.
 */
#include "shell/owned_journal_file.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace varnowlet::gui {

namespace {

using EntryKey = std::tuple<std::string, std::uint64_t, std::string>;

EntryKey key_of(const JournalEntry& entry) { return {entry.id, entry.at, entry.origin}; }

} // namespace

JournalChange journal_change(const Journal& before, const Journal& after) {
    // Entries are matched by value, each at most once; the key only narrows the search.
    std::map<EntryKey, std::vector<std::size_t>> unmatched;
    for (std::size_t i = 0; i < before.entries.size(); ++i) {
        unmatched[key_of(before.entries[i])].push_back(i);
    }
    JournalChange change;
    for (const auto& entry : after.entries) {
        auto& candidates = unmatched[key_of(entry)];
        const auto same = std::find_if(candidates.begin(), candidates.end(),
                                       [&](std::size_t i) { return before.entries[i] == entry; });
        if (same == candidates.end()) {
            change.added.push_back(entry);
        } else {
            candidates.erase(same);
        }
    }
    std::vector<std::size_t> gone;
    for (const auto& [key, indexes] : unmatched) {
        gone.insert(gone.end(), indexes.begin(), indexes.end());
    }
    // Sorting the leftover indexes reports removals in before's order rather than in key order.
    std::sort(gone.begin(), gone.end());
    for (const auto i : gone) {
        change.removed.push_back(before.entries[i]);
    }
    return change;
}

void apply_change(Journal& journal, const JournalChange& change) {
    auto& entries = journal.entries;
    for (const auto& removed : change.removed) {
        const auto found = std::find(entries.rbegin(), entries.rend(), removed);
        if (found != entries.rend()) {
            // next(found).base() is the forward iterator to the same element, so the newest equal
            // entry is the one erased.
            entries.erase(std::next(found).base());
        }
    }
    entries.insert(entries.end(), change.added.begin(), change.added.end());
}

std::shared_ptr<OwnedJournalFile> OwnedJournalFile::create(Journal handed_over) {
    // The constructor is private, so make_shared cannot reach it and new is wrapped directly.
    return std::shared_ptr<OwnedJournalFile>(new OwnedJournalFile(std::move(handed_over)));
}

JournalWriter OwnedJournalFile::writer() {
    // Capturing shared_from_this ties the file's lifetime to every copy of the writer.
    return [file = shared_from_this()](const Journal& journal) { return file->write(journal); };
}

Journal OwnedJournalFile::with_app_changes(const Journal& owners) const {
    Journal journal = owners;
    apply_change(journal, app_changes_);
    return journal;
}

OsResult<void> OwnedJournalFile::write(const Journal& journal) {
    const std::lock_guard guard(mutex_);
    auto written =
        app_changes_.empty() ? save_journal(journal) : save_journal(with_app_changes(journal));
    if (written) {
        // owners_ keeps the owner's journal without the App's changes, so later edits and reads
        // reapply them on top.
        owners_ = journal;
        any_written_ = true;
        on_disk_ = true;
    }
    return written;
}

OwnedJournalFile::Edited OwnedJournalFile::edit(const std::function<void(Journal&)>& change) {
    const std::lock_guard guard(mutex_);
    const Journal before = with_app_changes(owners_);
    Journal after = before;
    change(after);
    const JournalChange made = journal_change(before, after);
    // The change is recorded even if the save below fails, so the owner's next write carries it to
    // the file.
    app_changes_.removed.insert(app_changes_.removed.end(), made.removed.begin(),
                                made.removed.end());
    app_changes_.added.insert(app_changes_.added.end(), made.added.begin(), made.added.end());
    auto saved = save_journal(after);
    any_written_ = any_written_ || saved.has_value();
    // A failed save marks the file behind until a later write of the owner succeeds.
    on_disk_ = saved.has_value();
    return {std::move(after), std::move(saved)};
}

std::optional<OwnedJournalFile::Written> OwnedJournalFile::last_written() const {
    const std::lock_guard guard(mutex_);
    if (!any_written_) return std::nullopt;
    return Written{with_app_changes(owners_), on_disk_};
}

} // namespace varnowlet::gui
