// journal.json while a job or a proof run owns it. Their writes go through here; the App does
// not write the file meanwhile. What the App still has to record while the owner runs on (the
// watcher's release at exit) is handed in as a change and merged into what the owner wrote:
// at once, and into every write of the owner from then on.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "tweaks/journal.h"

namespace varnowlet::gui {

// What one copy of the journal gained and lost against another.
struct JournalChange {
    std::vector<JournalEntry> removed;
    std::vector<JournalEntry> added;
    bool empty() const { return removed.empty() && added.empty(); }
};

JournalChange journal_change(const Journal& before, const Journal& after);
// Drops the newest equal entry for each removed one (one that is not there is passed over) and
// appends the added ones.
void apply_change(Journal& journal, const JournalChange& change);

class OwnedJournalFile : public std::enable_shared_from_this<OwnedJournalFile> {
  public:
    static std::shared_ptr<OwnedJournalFile> create();

    // The owner's writer; it keeps this file alive.
    JournalWriter writer();
    // The App's change to the journal since it handed a copy to the owner; `app_journal` is the
    // App's journal with the change. Written at once into what the owner last wrote, or as the
    // App's journal when the owner has written nothing yet.
    OsResult<void> merge(const JournalChange& change, const Journal& app_journal);

  private:
    OwnedJournalFile() = default;
    OsResult<void> write(const Journal& journal);

    std::mutex mutex_;
    bool owner_wrote_ = false;
    JournalChange merged_;
};

} // namespace varnowlet::gui
