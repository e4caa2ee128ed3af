// journal.json while a job or a proof run owns it. Their writes go through here; the App does
// not write the file meanwhile. What the App still has to change while the owner runs on (the
// watcher's release at exit) is made on what the owner last wrote, written at once and laid
// over every write of the owner from then on. What the file holds is kept in memory: nothing is
// ever built on a read of journal.json, which can fail or find the file spoiled.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
    // `handed_over` is the copy of the journal the owner starts from.
    static std::shared_ptr<OwnedJournalFile> create(Journal handed_over);

    // The owner's writer; it keeps this file alive.
    JournalWriter writer();

    struct Edited {
        Journal journal;      // what journal.json is to hold now
        OsResult<void> saved; // a failed save leaves the change laid over the owner's writes
    };
    // The App's change while the owner runs: `change` edits the journal as the owner last
    // wrote it (the handed-over copy before its first write) with the App's earlier changes,
    // under the lock, so no write of the owner comes between. The result is written at once and
    // laid over every later write of the owner. An empty change writes the file again.
    Edited edit(const std::function<void(Journal&)>& change);

    struct Written {
        Journal journal; // the owner's last journal that reached the file, with the App's changes
        bool on_disk;    // false while an App's change laid over it could not be written yet
    };
    // What the writes made here left; none before the first one succeeded.
    std::optional<Written> last_written() const;

  private:
    explicit OwnedJournalFile(Journal handed_over) : owners_(std::move(handed_over)) {}
    OsResult<void> write(const Journal& journal);
    Journal with_app_changes(const Journal& owners) const;

    mutable std::mutex mutex_;
    Journal owners_; // the owner's last journal that reached the file, or the handed-over copy
    JournalChange app_changes_;
    bool any_written_ = false;
    bool on_disk_ = true;
};

} // namespace varnowlet::gui
