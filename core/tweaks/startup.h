// Startup entries: what Windows starts at sign-in from the Run keys of both roots and views and
// from the user's and the common Startup folders, switched off and on through the journal.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tweaks/journal.h"

namespace varnowlet {

enum class StartupLocation : std::uint8_t {
    HkcuRun = 0,
    HklmRun = 1,
    HkcuRun32 = 2,
    HklmRun32 = 3,
    UserFolder = 4,
    CommonFolder = 5,
};

struct StartupEntry {
    std::string id; // "startup:{tag}/{lowercased name}", also the id of its journal entry
    std::string name;
    std::string command;
    bool enabled = true;
    StartupLocation location = StartupLocation::HkcuRun;
    bool operator==(const StartupEntry&) const = default;
};

// A file in a Startup folder is switched off by giving it this suffix.
inline constexpr std::string_view startup_off_suffix = ".varnowlet-off";

std::string_view startup_location_tag(StartupLocation location);

// Never fails: unreadable keys, folders and entries are left out.
std::vector<StartupEntry> list_startup_entries(const Journal& journal);
// Records how to undo the change and has the writer save it before the Run value is deleted or
// the file renamed; when the record cannot be saved nothing is changed and the message says why.
std::expected<void, std::string> disable_startup_entry(const StartupEntry& entry, Journal& journal,
                                                       const JournalWriter& write_ahead);
// Puts a switched-off entry back; its record leaves the journal only once that is done (the
// caller then saves the journal). An entry that its program wrote again meanwhile is left as it
// is: its journal entry goes, and the note saying so is the result. On any failure the journal
// keeps the entry where it was.
std::expected<std::optional<std::string>, std::string>
enable_startup_entry(const StartupEntry& entry, Journal& journal);

} // namespace varnowlet
