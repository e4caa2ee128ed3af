/*
 * Lists what Windows starts at sign-in from the four Run keys (HKCU and HKLM, native and
 * WOW6432Node views) and from the user and common Startup folders, and switches entries off and on
 * through the journal. A listed entry counts as off when the journal holds a record with its id
 * or, for a folder file, when its name ends in startup_off_suffix. Disabling saves a restore
 * record through record_ahead before it deletes the Run value or renames the file, and drops that
 * record again if the change fails. Enabling finds the newest record with the entry's id, restores
 * it or notes that the program wrote it again, and then removes the record. The id from entry_id
 * links listing, records and enabling, so all three depend on the same tag and lowercasing.
 */
#include "tweaks/startup.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/unicode.h"
#include "common/util.h"
#include "platform/registry.h"
#include "tweaks/engine.h"

namespace varnowlet {

namespace {

// A hive and a key path; key views one of the string constants below, so it stays valid for the
// whole program.
struct RegistryPlace {
    Hive hive;
    std::string_view key;
};

constexpr std::string_view run_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view run32_key =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";

// HkcuRun and both folder locations fall to the default HKCU native Run key, so callers test
// is_folder_location before they use the result for a folder entry.
RegistryPlace registry_place(StartupLocation location) {
    switch (location) {
    case StartupLocation::HklmRun:
        return {Hive::Hklm, run_key};
    case StartupLocation::HkcuRun32:
        return {Hive::Hkcu, run32_key};
    case StartupLocation::HklmRun32:
        return {Hive::Hklm, run32_key};
    default:
        return {Hive::Hkcu, run_key};
    }
}

bool is_folder_location(StartupLocation location) {
    return location == StartupLocation::UserFolder || location == StartupLocation::CommonFolder;
}

// Any data of at least two bytes is read as UTF-16 little-endian text, whatever its vtype, up to
// the first zero unit; an odd trailing byte is dropped. Example: bytes 61 00 62 00 00 00 give
// "ab". Shorter data goes to describe_reg_data.
std::string registry_command(const RegValue& value) {
    if (value.data.size() >= 2) {
        std::u16string text;
        for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
            const auto unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
            if (unit == 0) {
                break;
            }
            text.push_back(unit);
        }
        return utf16_to_utf8(text);
    }
    return describe_reg_data(RegData{value.vtype, value.data});
}

// A linear scan over every record; any record with the same id counts.
bool journal_has(const Journal& journal, std::string_view id) {
    return std::any_of(journal.entries.begin(), journal.entries.end(),
                       [&](const JournalEntry& entry) { return entry.id == id; });
}

// Example: HklmRun and "MyApp" give "startup:hklm-run/myapp", so names that differ only in case
// share one id. enable_startup_entry searches the journal for exactly this string.
std::string entry_id(StartupLocation location, std::string_view name) {
    return "startup:" + std::string(startup_location_tag(location)) + "/" + unicode::to_lower(name);
}

void list_registry(StartupLocation location, const Journal& journal,
                   std::vector<StartupEntry>& entries) {
    const auto place = registry_place(location);
    for (const auto& value : reg_list_values(place.hive, place.key)) {
        // The unnamed default value of the key is not a startup entry.
        if (value.name.empty()) {
            continue;
        }
        StartupEntry entry;
        entry.id = entry_id(location, value.name);
        entry.name = value.name;
        entry.command = registry_command(value);
        // Any record with this id marks the value as off, even though the value itself is present.
        entry.enabled = !journal_has(journal, entry.id);
        entry.location = location;
        entries.push_back(std::move(entry));
    }
}

// Uses APPDATA for UserFolder and ProgramData for every other location. When the variable is
// missing, that folder is left out of the list.
std::optional<std::filesystem::path> folder_of(StartupLocation location) {
    const auto base =
        platform::env_var(location == StartupLocation::UserFolder ? "APPDATA" : "ProgramData");
    if (!base) {
        return std::nullopt;
    }
    return path_from_utf8(*base) / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
}

bool ends_with_suffix(std::string_view name) {
    return name.size() >= startup_off_suffix.size() && name.ends_with(startup_off_suffix);
}

// Names that are not valid UTF-8, and desktop.ini in any case, are left out. Every trailing suffix
// is stripped, so "app.lnk.varnowlet-off.varnowlet-off" lists as "app.lnk" and counts as off. The
// on file and the off file therefore share one id, while command keeps the full path with any
// suffix.
void list_folder_entry(StartupLocation location, const std::filesystem::path& path,
                       const Journal& journal, std::vector<StartupEntry>& entries) {
    const std::string file_name = path_to_utf8(path.filename());
    if (!is_valid_utf8(file_name) || unicode::to_lower(file_name) == "desktop.ini") {
        return;
    }
    std::string name = file_name;
    const bool disabled = ends_with_suffix(name);
    while (ends_with_suffix(name)) {
        name.resize(name.size() - startup_off_suffix.size());
    }
    StartupEntry entry;
    entry.id = entry_id(location, name);
    entry.name = name;
    entry.command = path_to_utf8(path);
    entry.enabled = !disabled && !journal_has(journal, entry.id);
    entry.location = location;
    entries.push_back(std::move(entry));
}

void list_folder(StartupLocation location, const Journal& journal,
                 std::vector<StartupEntry>& entries) {
    const auto folder = folder_of(location);
    if (!folder) {
        return;
    }
    // The error_code overloads end the loop on an open or advance failure instead of throwing; a
    // missing folder lists nothing.
    std::error_code error;
    std::filesystem::directory_iterator it(*folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // One entry whose name cannot be converted is skipped; the rest are still listed.
        try {
            list_folder_entry(location, it->path(), journal, entries);
        } catch (const std::exception&) {
            continue;
        }
    }
}

// Each name is lowercased once, not once per comparison.
std::vector<StartupEntry> sorted_by_lowercase_name(std::vector<StartupEntry> entries) {
    // Each key pairs a lowercased name with its index. stable_sort keeps the scan order (Run keys
    // first, then the user folder, then the common folder) among equal names. The entries are then
    // moved out by index, which leaves the argument moved-from.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keys.emplace_back(unicode::to_lower(entries[i].name), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StartupEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(entries[key.second]));
    }
    return sorted;
}

// The entry's program wrote it again after it was switched off: the Run value exists again, or
// a file stands again where the switched-off one is to be renamed back.
bool was_written_again(const StartupEntry& entry, const JournalEntry& record) {
    // A disable record holds FileMove{off_path, original path}, so its to is the original path.
    // Any file there means the program put one back. An exists error counts as no file.
    if (is_folder_location(entry.location)) {
        for (const auto& op : record.restore) {
            if (const auto* move = std::get_if<restore::FileMove>(&op)) {
                std::error_code error;
                if (std::filesystem::exists(path_from_utf8(move->to), error)) {
                    return true;
                }
            }
        }
        return false;
    }
    // True only when the read succeeds and finds the value; a read error counts as not written
    // again.
    const auto place = registry_place(entry.location);
    const auto now = reg_read_value(place.hive, place.key, entry.name);
    return now && *now;
}

JournalEntry startup_journal_entry(const StartupEntry& entry, RestoreOp op) {
    // One record holding the entry's id, a "Startup: " label, the current Unix time, the "startup"
    // tag and a single restore op.
    return JournalEntry{entry.id, "Startup: " + entry.name, now_unix(), "startup", {std::move(op)}};
}

} // namespace

std::string_view startup_location_tag(StartupLocation location) {
    switch (location) {
    case StartupLocation::HkcuRun:
        return "hkcu-run";
    case StartupLocation::HklmRun:
        return "hklm-run";
    case StartupLocation::HkcuRun32:
        return "hkcu-run32";
    case StartupLocation::HklmRun32:
        return "hklm-run32";
    case StartupLocation::UserFolder:
        return "user-folder";
    case StartupLocation::CommonFolder:
        return "common-folder";
    }
    // Reached only for a value outside the enum.
    return "hkcu-run";
}

std::vector<StartupEntry> list_startup_entries(const Journal& journal) {
    std::vector<StartupEntry> entries;
    // Registry locations first, then the two folders. The order matters only for names that tie in
    // the sort.
    for (auto location : {StartupLocation::HkcuRun, StartupLocation::HklmRun,
                          StartupLocation::HkcuRun32, StartupLocation::HklmRun32}) {
        list_registry(location, journal, entries);
    }
    list_folder(StartupLocation::UserFolder, journal, entries);
    list_folder(StartupLocation::CommonFolder, journal, entries);
    return sorted_by_lowercase_name(std::move(entries));
}

std::expected<void, std::string> disable_startup_entry(const StartupEntry& entry, Journal& journal,
                                                       const JournalWriter& write_ahead) {
    // The record goes to journal.json before anything changes: a Run value's command line has
    // no other copy once it is deleted.
    const auto change_failed = [&](std::string message) {
        // Removes the newest record, the one just saved for this change, before the error returns.
        journal.entries.pop_back();
        if (write_ahead) {
            (void)write_ahead(journal); // else the record keeps an untouched entry listed as off
        }
        return std::unexpected(std::move(message));
    };
    if (is_folder_location(entry.location)) {
        // The restore op moves off_path back to the original path.
        const std::string off_path = entry.command + std::string(startup_off_suffix);
        if (auto recorded = record_ahead(
                startup_journal_entry(entry, restore::FileMove{off_path, entry.command}), journal,
                write_ahead);
            !recorded) {
            return std::unexpected(std::move(recorded.error()));
        }
        // Never over an existing file: a second disabled copy of the same name stays intact.
        const auto moved =
            platform::move_file_no_replace(path_from_utf8(entry.command), path_from_utf8(off_path));
        if (!moved) {
            return change_failed(entry.name + ": " + moved.error().message());
        }
        return {};
    }
    const auto place = registry_place(entry.location);
    // The current data is read first so that the record holds the exact value to write back. If
    // the value is gone or unreadable, nothing is recorded.
    const auto read = reg_read_value(place.hive, place.key, entry.name);
    if (!read) {
        return std::unexpected(read.error().message());
    }
    if (!*read) {
        return std::unexpected(entry.name + " is no longer present");
    }
    if (auto recorded = record_ahead(
            startup_journal_entry(
                entry, restore::Reg{place.hive, std::string(place.key), entry.name, **read}),
            journal, write_ahead);
        !recorded) {
        return std::unexpected(std::move(recorded.error()));
    }
    // Deletion comes only after the record is saved; if it fails, change_failed withdraws the
    // record.
    const auto deleted = reg_delete_value(place.hive, place.key, entry.name);
    if (!deleted) {
        return change_failed(deleted.error().message());
    }
    return {};
}

std::expected<std::optional<std::string>, std::string>
enable_startup_entry(const StartupEntry& entry, Journal& journal) {
    auto& entries = journal.entries;
    // Searching from the back finds the newest record with this id when several exist.
    const auto found = std::find_if(entries.rbegin(), entries.rend(),
                                    [&](const JournalEntry& e) { return e.id == entry.id; });
    if (found == entries.rend()) {
        return std::unexpected(entry.name + " was not disabled by Varnowlet");
    }
    // base() is one past the match. Example: three records with the match last gives base() at
    // end, a distance of 3 and index 2.
    const auto index = static_cast<std::size_t>(std::distance(entries.begin(), found.base()) - 1);
    if (was_written_again(entry, entries[index])) {
        // The program's own entry stands; the record would only keep it listed as switched off.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
        return entry.name + " was added again by its program since it was switched off; "
                            "Varnowlet left the program's entry as it is";
    }
    // If restore fails, the record stays where it was and the error is returned.
    const auto restored = restore_entry(entries[index]);
    if (!restored) {
        return std::unexpected(restored.error());
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    return std::nullopt;
}

} // namespace varnowlet
