// The change journal: every value the program overwrites is recorded here before the write, so
// each change set can be undone, also after a restart. Stored whole in journal.json.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/api.h"
#include "platform/registry.h"
#include "platform/store.h"

namespace varnowlet {

namespace restore {

// A registry value as it was; no previous value means undo deletes it.
struct Reg {
    Hive hive = Hive::Hkcu;
    std::string path;
    std::string name;
    std::optional<RegData> previous;
    bool operator==(const Reg&) const = default;
};

// A power setting's value index on mains power; GUIDs as upper-case 8-4-4-4-12 text. The plan
// that was written is recorded so the value goes back there even after a plan switch; journals
// written before it was recorded restore into the active plan.
struct PowerAc {
    std::string subgroup;
    std::string setting;
    std::uint32_t previous = 0;
    std::optional<std::string> scheme;
    bool operator==(const PowerAc&) const = default;
};

// The same on battery power.
struct PowerDc {
    std::string subgroup;
    std::string setting;
    std::uint32_t previous = 0;
    std::optional<std::string> scheme;
    bool operator==(const PowerDc&) const = default;
};

// The power plan that was active before a switch.
struct Scheme {
    std::string previous;
    bool operator==(const Scheme&) const = default;
};

// Undoing a rename: move the file from where the change left it back to where it was.
struct FileMove {
    std::string from;
    std::string to;
    bool operator==(const FileMove&) const = default;
};

} // namespace restore

using RestoreOp = std::variant<restore::Reg, restore::PowerAc, restore::PowerDc, restore::Scheme,
                               restore::FileMove>;

// One change set: its writes in the order they were made.
struct JournalEntry {
    std::string id;
    std::string name;
    std::uint64_t at = 0;
    std::string origin;
    std::vector<RestoreOp> restore;
    bool operator==(const JournalEntry&) const = default;
};

// Oldest first, never trimmed.
struct Journal {
    std::vector<JournalEntry> entries;
    bool operator==(const Journal&) const = default;
};

store::Json journal_to_json(const Journal& journal);
// Throws store::FormatError (or the reader's exception) on any fault.
Journal journal_from_json(const store::Json& json);

// The same document as text and back, without building it first: the paths load_journal and
// save_journal take, as a long-used journal holds tens of thousands of change sets. Reading
// throws store::FormatError on the same faults as journal_from_json over store::parse_strict.
std::expected<std::string, std::string> journal_text(const Journal& journal);
Journal journal_from_text(std::string_view text);

std::filesystem::path journal_path();
// Never fails: a missing file gives an empty journal; an unreadable one is moved aside.
Journal load_journal();
OsResult<void> save_journal(const Journal& journal);

// Writes a journal durably: save_journal, or a test's replacement.
using JournalWriter = std::function<OsResult<void>(const Journal&)>;

} // namespace varnowlet
