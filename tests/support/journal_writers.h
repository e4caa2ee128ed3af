// Journal writers for tests of the code that writes its undo records ahead of a change.
#pragma once

#include <string>

#include "tweaks/journal.h"

namespace varnowlet::testing {

// Refuses every write, as a full disk would.
inline JournalWriter full_disk_writer() {
    return [](const Journal&) -> OsResult<void> {
        return std::unexpected(OsError{112, "There is not enough space on the disk."});
    };
}

// What the writers say when full_disk_writer refused their record.
inline std::string full_disk_message() {
    return "could not write the journal: There is not enough space on the disk. (os error 112)";
}

} // namespace varnowlet::testing
