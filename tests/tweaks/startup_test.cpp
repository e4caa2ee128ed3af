/*
 * Tests how startup entries are listed, switched off and switched back on across the HKCU and HKLM
 * Run keys and the user and common Startup folders, using the registry of the standin machine and
 * temporary folders. Each disable adds a record to a Journal, optionally passing it first to a
 * JournalWriter; each enable removes that record again. The write-ahead fixture checks the order
 * of journal write and machine change, and checks rollback when either step fails.
 */
#include "tweaks/startup.h"

#include "common/util.h"
#include "platform/standin.h"
#include "support/support.h"
#include "tweaks/engine.h"

namespace varnowlet {
namespace {

// The same key path is used under both hives.
constexpr std::string_view run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class StartupTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // The common Startup folder is resolved through ProgramData, so pointing ProgramData at
        // common_ keeps the all-users location inside a temporary folder.
        testing::set_env("ProgramData", path_to_utf8(common_.path()));
    }
    std::filesystem::path user_folder() const {
        return temp_.path() / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
    }
    std::filesystem::path common_folder() const {
        return common_.path() / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
    }
    // Seeds raw bytes and a raw type rather than a string, so tests can plant values such as
    // REG_BINARY that a plain string writer could not make.
    static void seed(Hive hive, std::string_view name, RegData data) {
        standin::machine().seed_raw_value(hive, run,
                                          RegValue{std::string(name), data.bytes, data.vtype});
    }
    // On a miss it records a failure and returns a default entry instead of aborting, so the
    // remaining expectations in the test still run.
    static StartupEntry find(const std::vector<StartupEntry>& entries, std::string_view id) {
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const StartupEntry& e) { return e.id == id; });
        if (it == entries.end()) {
            ADD_FAILURE() << "no entry " << id;
            return {};
        }
        return *it;
    }
    testing::TempFolder common_;
};

// Ids are lowercased and prefixed with their location. The list is sorted by name across all
// locations, so alpha, app, beta, discord, discord, shout and then the non-ASCII name. The two
// discord entries are ordered by location, hkcu before hklm.
TEST_F(StartupTest, ListsAllLocationsAsOneSortedList) {
    seed(Hive::Hkcu, "Discord", reg_sz_data("C:\\Discord\\Update.exe"));
    seed(Hive::Hklm, "Discord", reg_sz_data("C:\\Other.exe"));
    // The unnamed default value is expected to be left out of the listing.
    seed(Hive::Hkcu, "", reg_sz_data("default"));
    // Binary data is read as UTF-16 up to the first zero unit, so the command comes out as bin and
    // the trailing x is dropped.
    seed(Hive::Hkcu, "Beta", RegData{reg_type::binary, {'b', 0, 'i', 0, 'n', 0, 0, 0, 'x', 0}});
    seed(Hive::Hkcu,
         "\xC3\x96"
         "d\xC3\xB6n",
         reg_sz_data("x"));
    testing::write_text(user_folder() / "App.lnk.varnowlet-off", "");
    // The off suffix is matched with its exact case. This upper-case variant is therefore listed
    // as an enabled entry whose id keeps the whole file name.
    testing::write_text(user_folder() / "Shout.lnk.VARNOWLET-OFF", "");
    // Desktop.INI does not appear in the expected ids, so it is not listed as an entry.
    testing::write_text(user_folder() / "Desktop.INI", "");
    testing::write_text(common_folder() / "alpha.lnk", "");

    const auto entries = list_startup_entries(Journal{});
    std::vector<std::string> ids;
    for (const auto& entry : entries) {
        ids.push_back(entry.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"startup:common-folder/alpha.lnk",
                                             "startup:user-folder/app.lnk", "startup:hkcu-run/beta",
                                             "startup:hkcu-run/discord", "startup:hklm-run/discord",
                                             "startup:user-folder/shout.lnk.varnowlet-off",
                                             "startup:hkcu-run/\xC3\xB6"
                                             "d\xC3\xB6n"}));
    EXPECT_EQ(find(entries, "startup:hkcu-run/beta").command, "bin");
    const auto app = find(entries, "startup:user-folder/app.lnk");
    EXPECT_FALSE(app.enabled);
    // For a switched-off file the listed name drops the suffix, while command still points at the
    // renamed file.
    EXPECT_EQ(app.name, "App.lnk");
    EXPECT_TRUE(app.command.ends_with("App.lnk.varnowlet-off"));
    EXPECT_TRUE(find(entries, "startup:user-folder/shout.lnk.varnowlet-off").enabled);
}

TEST_F(StartupTest, IdsAndOrderUseFullUnicodeLowercasing) {
    // U+0130 lowercases to i and a combining dot; a capital sigma ending a word to the final form,
    // but not before ".lnk": the dot is skipped and letters follow.
    seed(Hive::Hkcu, "\u0130MAGE \u039F\u0394\u039F\u03A3", reg_sz_data("C:\\image.exe"));
    seed(Hive::Hkcu, "Jump", reg_sz_data("C:\\jump.exe"));
    testing::write_text(user_folder() / "\u03A3\u0399\u03A3\u03A5\u03A6\u039F\u03A3.lnk", "");

    Journal journal;
    const auto entries = list_startup_entries(journal);
    std::vector<std::string> ids;
    for (const auto& entry : entries) {
        ids.push_back(entry.id);
    }
    EXPECT_EQ(ids,
              (std::vector<std::string>{
                  "startup:hkcu-run/i\u0307mage \u03BF\u03B4\u03BF\u03C2", "startup:hkcu-run/jump",
                  "startup:user-folder/\u03C3\u03B9\u03C3\u03C5\u03C6\u03BF\u03C3.lnk"}));

    // The id round-trips through the journal.
    ASSERT_TRUE(disable_startup_entry(entries.at(0), journal, {}));
    // The journal stores the same lowercased id that the listing produced, which is how enable
    // finds the record again.
    EXPECT_EQ(journal.entries.at(0).id, entries.at(0).id);
    ASSERT_TRUE(enable_startup_entry(entries.at(0), journal));
    EXPECT_TRUE(journal.entries.empty());
    // Relisting after enable shows the entry as enabled under the same id.
    EXPECT_TRUE(find(list_startup_entries(journal), entries.at(0).id).enabled);
}

TEST_F(StartupTest, RegistryEntrySwitchedOffAndOnAgain) {
    // REG_EXPAND_SZ is used so the test also checks that the value type survives the round trip,
    // not just the text.
    const RegData data{reg_type::expand_sz, reg_sz_data("%ProgramFiles%\\Tool.exe").bytes};
    seed(Hive::Hkcu, "Tool", data);
    Journal journal;
    const auto entry = list_startup_entries(journal).at(0);
    ASSERT_TRUE(disable_startup_entry(entry, journal, {}));
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_EQ(journal.entries[0].name, "Startup: Tool");
    EXPECT_EQ(journal.entries[0].origin, "startup");
    // A deleted Run value is not listed at all while its record sits in the journal.
    EXPECT_TRUE(list_startup_entries(journal).empty());

    const auto enabled = enable_startup_entry(entry, journal);
    ASSERT_TRUE(enabled.has_value());
    // The outer value means success, and the inner nullopt means no note: the value was simply put
    // back.
    EXPECT_EQ(*enabled, std::nullopt);
    EXPECT_TRUE(journal.entries.empty());
    // The restored value matches the seeded one in both bytes and type.
    EXPECT_EQ(reg_read_value(Hive::Hkcu, run, "Tool").value(), data);
    // A second enable fails because the journal no longer holds a record for Tool.
    EXPECT_EQ(enable_startup_entry(entry, journal).error(), "Tool was not disabled by Varnowlet");
}

TEST_F(StartupTest, DeniedDeleteLeavesEverythingAsItWas) {
    seed(Hive::Hklm, "Agent", reg_sz_data("agent.exe"));
    // Writes to HKLM Run are made to fail, so the delete of Agent is refused.
    standin::machine().fail_registry(Hive::Hklm, run, standin::RegAccess::write);
    Journal journal;
    const auto entry = list_startup_entries(journal).at(0);
    const auto failed = disable_startup_entry(entry, journal, {});
    ASSERT_FALSE(failed.has_value());
    // The OS error message is passed through unchanged.
    EXPECT_EQ(failed.error(), os_error(os_code::access_denied).message());
    EXPECT_TRUE(journal.entries.empty());
    // A failed disable adds no record, and the machine still lists the very same entry.
    EXPECT_EQ(list_startup_entries(journal), std::vector<StartupEntry>{entry});
}

// One Run value and one Startup-folder file, each switched off with a writer that records what
// it was handed and what stood on the machine at that moment.
class StartupWriteAheadTest : public StartupTest {
  protected:
    void SetUp() override {
        StartupTest::SetUp();
        seed(Hive::Hkcu, "Tool", reg_sz_data("tool.exe"));
        testing::write_text(user_folder() / "App.lnk", "link");
        entries = list_startup_entries(Journal{});
        ASSERT_EQ(entries.size(), 2u);
    }
    // True only when the Run value still holds tool.exe, App.lnk exists, and no switched-off copy
    // of it exists.
    bool untouched() const {
        return reg_read_string(Hive::Hkcu, run, "Tool") == "tool.exe" &&
               std::filesystem::exists(user_folder() / "App.lnk") &&
               !std::filesystem::exists(user_folder() / "App.lnk.varnowlet-off");
    }
    // Each call stores a copy of the journal it was given and whether the machine was still
    // untouched at that moment. When failure is set, it returns that error after recording.
    JournalWriter writer(std::optional<OsError> failure = std::nullopt) {
        return [this, failure](const Journal& journal) -> OsResult<void> {
            written.push_back(journal);
            untouched_at_write.push_back(untouched());
            if (failure) return std::unexpected(*failure);
            return {};
        };
    }
    std::vector<StartupEntry> entries;
    std::vector<Journal> written;
    std::vector<bool> untouched_at_write;
};

TEST_F(StartupWriteAheadTest, TheRecordIsWrittenBeforeTheEntryIsTouched) {
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.id);
        written.clear();
        untouched_at_write.clear();
        Journal journal;
        // The loop covers one Run value and one folder file, so the write-ahead order is checked
        // for both kinds of entry.
        ASSERT_TRUE(disable_startup_entry(entry, journal, writer()));
        ASSERT_EQ(written.size(), 1u);
        // The single write happened before the entry was changed.
        EXPECT_TRUE(untouched_at_write[0]);
        // What was written equals the journal in memory afterwards.
        EXPECT_EQ(written[0], journal);
        ASSERT_EQ(journal.entries.size(), 1u);
        EXPECT_EQ(journal.entries[0].id, entry.id);
        EXPECT_FALSE(untouched());
        ASSERT_TRUE(enable_startup_entry(entry, journal));
        EXPECT_TRUE(untouched());
    }
}

TEST_F(StartupWriteAheadTest, ARecordThatCannotBeWrittenLeavesTheEntryAlone) {
    const OsError full{112, "There is not enough space on the disk."};
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.id);
        // The journal already holds an unrelated record. The failed disable must leave it exactly
        // as it was.
        Journal journal{{JournalEntry{"x", "Older", 1, "gui", {}}}};
        const Journal before = journal;
        const auto failed = disable_startup_entry(entry, journal, writer(full));
        ASSERT_FALSE(failed.has_value());
        // Journal write failures are reported with a fixed prefix, which tells them apart from OS
        // errors on the entry itself.
        EXPECT_EQ(failed.error(), "could not write the journal: " + full.message());
        EXPECT_EQ(journal, before);
        EXPECT_TRUE(untouched());
    }
}

TEST_F(StartupWriteAheadTest, AChangeThatFailsAfterItsRecordTakesTheRecordOffTheFileAgain) {
    // The registry entry fails on its delete.
    standin::machine().fail_registry(Hive::Hkcu, run, standin::RegAccess::write);
    // For the folder entry, a file already holds the switched-off name, so the rename cannot
    // complete and the change fails after its record is written.
    testing::write_text(user_folder() / "App.lnk.varnowlet-off", "an older copy");
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.id);
        written.clear();
        Journal journal;
        ASSERT_FALSE(disable_startup_entry(entry, journal, writer()).has_value());
        EXPECT_TRUE(journal.entries.empty());
        // Two writes happen: first with the new record, then with it taken out again, so the file
        // does not keep a record for a change that never happened.
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[0].entries.size(), 1u);
        EXPECT_TRUE(written[1].entries.empty());
    }
    EXPECT_EQ(reg_read_string(Hive::Hkcu, run, "Tool"), "tool.exe");
    // Neither the Run value nor App.lnk was changed.
    EXPECT_EQ(testing::read_text(user_folder() / "App.lnk"), "link");
}

TEST_F(StartupWriteAheadTest, ARecordWhoseChangeNeverHappenedRevertsHarmlessly) {
    // As journal.json holds it after a kill between the record's write and the change, or
    // between switching the entry back on and the journal's next write.
    Journal journal;
    for (const auto& entry : entries) {
        // An empty writer means disable only changes the journal in memory.
        ASSERT_TRUE(disable_startup_entry(entry, journal, {}));
    }
    Journal left_behind = journal;
    for (const auto& entry : entries) {
        ASSERT_TRUE(enable_startup_entry(entry, journal));
    }
    ASSERT_TRUE(untouched());
    // left_behind still lists both entries as switched off, although the machine already has them
    // back on. Reverting must succeed and empty it without changing anything.
    const RevertReport report = revert_everything(left_behind);
    EXPECT_TRUE(report.failures.empty()) << report.failures.front();
    EXPECT_TRUE(left_behind.entries.empty());
    EXPECT_TRUE(untouched());
}

TEST_F(StartupTest, FolderEntrySwitchedOffAndOnAgain) {
    testing::write_text(user_folder() / "App.lnk", "link");
    Journal journal;
    const auto entry = list_startup_entries(journal).at(0);
    ASSERT_TRUE(disable_startup_entry(entry, journal, {}));
    EXPECT_TRUE(std::filesystem::exists(user_folder() / "App.lnk.varnowlet-off"));
    // Enable is given the freshly listed, switched-off entry rather than the one from before the
    // disable.
    ASSERT_TRUE(enable_startup_entry(list_startup_entries(journal).at(0), journal));
    EXPECT_EQ(testing::read_text(user_folder() / "App.lnk"), "link");
    EXPECT_FALSE(std::filesystem::exists(user_folder() / "App.lnk.varnowlet-off"));
    EXPECT_TRUE(journal.entries.empty());
}

TEST_F(StartupTest, EntriesWrittenAgainByTheirProgramStandAndLeaveTheJournal) {
    seed(Hive::Hkcu, "Updater", reg_sz_data("old.exe"));
    testing::write_text(user_folder() / "App.lnk", "old");
    // Record x before and y after the startup records check that enable removes only its own
    // record and keeps the others in order.
    Journal journal{{JournalEntry{"x", "Older", 1, "gui", {}}}};
    auto entries = list_startup_entries(journal);
    ASSERT_TRUE(disable_startup_entry(find(entries, "startup:hkcu-run/updater"), journal, {}));
    ASSERT_TRUE(disable_startup_entry(find(entries, "startup:user-folder/app.lnk"), journal, {}));
    journal.entries.push_back(JournalEntry{"y", "Newer", 2, "gui", {}});

    seed(Hive::Hkcu, "Updater", reg_sz_data("new.exe"));
    testing::write_text(user_folder() / "App.lnk", "new");
    entries = list_startup_entries(journal);
    // Running at sign-in again, yet listed as switched off while the journal holds them.
    EXPECT_FALSE(find(entries, "startup:hkcu-run/updater").enabled);

    const auto value = enable_startup_entry(find(entries, "startup:hkcu-run/updater"), journal);
    ASSERT_TRUE(value.has_value()) << value.error();
    // When the value was written again, enable returns a note instead of nullopt and keeps the
    // program's new command.
    EXPECT_EQ(*value, "Updater was added again by its program since it was switched off; "
                      "Varnowlet left the program's entry as it is");
    EXPECT_EQ(reg_read_string(Hive::Hkcu, run, "Updater"), "new.exe");

    const auto file = enable_startup_entry(find(entries, "startup:user-folder/app.lnk"), journal);
    ASSERT_TRUE(file.has_value()) << file.error();
    // The inner value holds a note for the file too.
    EXPECT_TRUE(file->has_value());
    EXPECT_EQ(testing::read_text(user_folder() / "App.lnk"), "new");
    // The newer file stays in place, and the switched-off old copy is left where it was rather
    // than overwriting it.
    EXPECT_EQ(testing::read_text(user_folder() / "App.lnk.varnowlet-off"), "old");

    std::vector<std::string> left;
    for (const auto& entry : journal.entries) {
        left.push_back(entry.id);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"x", "y"}));
    // With its record gone, the re-added Run value is listed as enabled again.
    EXPECT_TRUE(find(list_startup_entries(journal), "startup:hkcu-run/updater").enabled);
}

} // namespace
} // namespace varnowlet
