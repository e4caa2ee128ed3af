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
            entries.erase(std::next(found).base());
        }
    }
    entries.insert(entries.end(), change.added.begin(), change.added.end());
}

std::shared_ptr<OwnedJournalFile> OwnedJournalFile::create() {
    return std::shared_ptr<OwnedJournalFile>(new OwnedJournalFile());
}

JournalWriter OwnedJournalFile::writer() {
    return [file = shared_from_this()](const Journal& journal) { return file->write(journal); };
}

OsResult<void> OwnedJournalFile::write(const Journal& journal) {
    const std::lock_guard guard(mutex_);
    OsResult<void> written;
    if (merged_.empty()) {
        written = save_journal(journal);
    } else {
        Journal with_app = journal;
        apply_change(with_app, merged_);
        written = save_journal(with_app);
    }
    owner_wrote_ = owner_wrote_ || written.has_value();
    return written;
}

OsResult<void> OwnedJournalFile::merge(const JournalChange& change, const Journal& app_journal) {
    const std::lock_guard guard(mutex_);
    merged_.removed.insert(merged_.removed.end(), change.removed.begin(), change.removed.end());
    merged_.added.insert(merged_.added.end(), change.added.begin(), change.added.end());
    if (!owner_wrote_) {
        return save_journal(app_journal);
    }
    // The owner's last write is what journal.json holds now.
    Journal on_disk = load_journal();
    apply_change(on_disk, change);
    return save_journal(on_disk);
}

} // namespace varnowlet::gui
