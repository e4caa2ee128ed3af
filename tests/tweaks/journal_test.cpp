/*
 * Tests the journal's file form, journal.json in each test's data folder. They cover the exact
 * text that save_journal writes and that a saved, reloaded and resaved journal is byte-identical.
 * They also check that unknown members are ignored on reading and that any single fault rejects
 * the whole document, with a message on stderr and the bad file moved off its name. The fast paths
 * journal_text and journal_from_text are checked against the general JSON writer and the strict
 * reader, case by case.
 */
#include <gtest/gtest.h>

#include "common/util.h"
#include "platform/store.h"
#include "support/support.h"
#include "tweaks/journal.h"

namespace varnowlet {
namespace {

using testing::read_text;
using testing::write_text;

// Covers every restore variant at least once: Reg with and without a previous value, Scheme,
// PowerAc, PowerDc and FileMove. It also has an entry whose restore list is empty, whose time is 0
// and whose name holds non-ASCII UTF-8.
Journal sample_journal() {
    JournalEntry tweak{"input.mouse-accel-off", "Mouse acceleration off", 1765500000, "gui", {}};
    tweak.restore.push_back(
        restore::Reg{Hive::Hkcu, "Control Panel\\Mouse", "MouseSpeed", reg_sz_data("1")});
    tweak.restore.push_back(restore::Reg{Hive::Hklm, "SYSTEM\\X", "New", std::nullopt});
    JournalEntry mode{"mode.speed", "Speed", 1765500100, "mode", {}};
    mode.restore.push_back(restore::Scheme{"381B4222-F694-41F0-9685-FF5BB260DF2E"});
    mode.restore.push_back(restore::PowerAc{"54533251-82BE-4824-96C1-47B60B740D00",
                                            "893DEE8E-2BEF-41E0-89C6-B55D0929964C", 5,
                                            std::nullopt});
    // 4294967295 is the largest 32-bit unsigned value, so the top of the power value's range must
    // survive a round trip.
    mode.restore.push_back(restore::PowerDc{"54533251-82BE-4824-96C1-47B60B740D00",
                                            "893DEE8E-2BEF-41E0-89C6-B55D0929964C", 4294967295u,
                                            std::nullopt});
    JournalEntry startup{"startup:hkcu-run/Tool", "Startup: Tool", 1765500200, "startup", {}};
    startup.restore.push_back(
        restore::FileMove{"C:\\S\\tool.lnk.varnowlet-off", "C:\\S\\tool.lnk"});
    JournalEntry empty{"x", "Nothing \xC3\xA9", 0, "gui", {}};
    return Journal{{tweak, mode, startup, empty}};
}

class JournalFile : public testing::DataFolderTest {
  protected:
    // Each test gets its own data folder from the fixture, so files never carry over between
    // tests.
    std::filesystem::path file() const { return data_folder() / "journal.json"; }
};

// Loading must be silent and must not create the data folder just to find the file absent.
TEST_F(JournalFile, MissingFileGivesAnEmptyJournalAndCreatesNothing) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_journal().entries.empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Checks the folder itself, not only the file.
    EXPECT_FALSE(std::filesystem::exists(data_folder()));
}

TEST_F(JournalFile, EmptyJournalLayout) {
    ASSERT_TRUE(save_journal(Journal{}));
    // Two-space indent and no trailing newline; an empty entry list is written as [] on one line.
    EXPECT_EQ(read_text(file()), "{\n  \"entries\": []\n}");
    EXPECT_TRUE(load_journal().entries.empty());
}

// Pins the layout: entry members in the order id, name, at, origin, restore, and each restore op
// as an object with one member named after its variant. A dword previous value appears as vtype 4
// with one number per byte, and a Reg with no previous value is written as null.
TEST_F(JournalFile, ExactLayoutOfAnEntry) {
    JournalEntry entry{"a", "A", 12, "gui", {}};
    entry.restore.push_back(restore::Reg{Hive::Hkcu, "Control Panel\\Mouse", "MouseSpeed",
                                         RegData{reg_type::dword, {1, 0}}});
    entry.restore.push_back(restore::Reg{Hive::Hklm, "K", "N", std::nullopt});
    entry.restore.push_back(restore::Scheme{"G"});
    ASSERT_TRUE(save_journal(Journal{{entry}}));
    EXPECT_EQ(read_text(file()), R"({
  "entries": [
    {
      "id": "a",
      "name": "A",
      "at": 12,
      "origin": "gui",
      "restore": [
        {
          "Reg": {
            "hive": "Hkcu",
            "path": "Control Panel\\Mouse",
            "name": "MouseSpeed",
            "previous": {
              "vtype": 4,
              "bytes": [
                1,
                0
              ]
            }
          }
        },
        {
          "Reg": {
            "hive": "Hklm",
            "path": "K",
            "name": "N",
            "previous": null
          }
        },
        {
          "Scheme": {
            "previous": "G"
          }
        }
      ]
    }
  ]
})");
}

// Equality after loading shows nothing is lost, and identical bytes on the second save show the
// writer's output depends only on the journal.
TEST_F(JournalFile, SavedReadBackAndSavedAgainIsByteIdentical) {
    const Journal journal = sample_journal();
    ASSERT_TRUE(save_journal(journal));
    const auto first = read_text(file());
    const Journal loaded = load_journal();
    EXPECT_EQ(loaded, journal);
    ASSERT_TRUE(save_journal(loaded));
    EXPECT_EQ(read_text(file()), first);
}

// Members come in an unusual order, with extra members at the top, in the entry and inside the Reg
// op. All are ignored, and a Reg with no previous member reads as one with no previous value.
TEST_F(JournalFile, RegWithoutPreviousAndUnknownMembers) {
    write_text(file(), R"({"entries": [{"extra": {"deep": [1]}, "restore": [{"Reg": {"name": "N",
        "path": "P", "hive": "Hklm", "future": true}}], "origin": "gui", "at": 1, "name": "n",
        "id": "i"}], "version": 2})");
    const Journal loaded = load_journal();
    ASSERT_EQ(loaded.entries.size(), 1u);
    ASSERT_EQ(loaded.entries[0].restore.size(), 1u);
    EXPECT_EQ(loaded.entries[0].restore[0],
              RestoreOp(restore::Reg{Hive::Hklm, "P", "N", std::nullopt}));
}

// Each case holds exactly one fault somewhere in an otherwise valid document. The rules here
// include 0 to 255 for bytes, 32 bits for vtype, a non-negative whole time, whole power values,
// exact hive spellings and one member per op. Duplicate members, trailing text and invalid UTF-8
// are also faults.
TEST_F(JournalFile, FaultsAnywhereRejectTheWholeDocument) {
    const std::string good_entry = R"("id": "i", "name": "n", "at": 1, "origin": "gui")";
    const std::pair<const char*, std::string> cases[] = {
        {"no entries", R"({})"},
        {"entry without origin",
         R"({"entries": [{"id": "i", "name": "n", "at": 1, "restore": []}]})"},
        {"unknown variant",
         R"({"entries": [{)" + good_entry + R"(, "restore": [{"Registry": {}}]}]})"},
        {"two members",
         R"({"entries": [{)" + good_entry +
             R"(, "restore": [{"Scheme": {"previous": "a"}, "FileMove": {"from": "a", "to": "b"}}]}]})"},
        {"bad hive",
         R"({"entries": [{)" + good_entry +
             R"(, "restore": [{"Reg": {"hive": "HKLM", "path": "p", "name": "n"}}]}]})"},
        {"byte above 255",
         R"({"entries": [{)" + good_entry +
             R"(, "restore": [{"Reg": {"hive": "Hklm", "path": "p", "name": "n", "previous": {"vtype": 4, "bytes": [256]}}}]}]})"},
        {"vtype above 32 bits",
         R"({"entries": [{)" + good_entry +
             R"(, "restore": [{"Reg": {"hive": "Hklm", "path": "p", "name": "n", "previous": {"vtype": 4294967296, "bytes": []}}}]}]})"},
        {"negative time",
         R"({"entries": [{"id": "i", "name": "n", "at": -1, "origin": "gui", "restore": []}]})"},
        {"fractional power value",
         R"({"entries": [{)" + good_entry +
             R"(, "restore": [{"PowerAc": {"subgroup": "s", "setting": "t", "previous": 1.5}}]}]})"},
        {"scheme without previous",
         R"({"entries": [{)" + good_entry + R"(, "restore": [{"Scheme": {}}]}]})"},
        {"duplicate member", R"({"entries": [], "entries": []})"},
        {"trailing text", R"({"entries": []} {})"},
        {"not UTF-8", "{\"entries\": [{\"id\": \"\xC3\", \"name\": \"n\", \"at\": 1, \"origin\": "
                      "\"o\", \"restore\": []}]}"},
    };
    for (const auto& [label, text] : cases) {
        // Clears what the previous case left, including any file moved aside, so the existence
        // check below sees only this case.
        std::filesystem::remove_all(data_folder());
        write_text(file(), text);
        ::testing::internal::CaptureStderr();
        // The label names the case that failed.
        EXPECT_TRUE(load_journal().entries.empty()) << label;
        EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
            "varnowlet: could not read journal.json: "))
            << label;
        // The faulty file must not remain under the journal's name after a load.
        EXPECT_FALSE(std::filesystem::exists(file())) << label;
    }
}

// The fast paths that load_journal and save_journal take must match the general document
// reader and writer exactly: the same bytes out, the same journals or faults in.
TEST(JournalText, WritesWhatTheDocumentWriterWrites) {
    Journal journal = sample_journal();
    // Control bytes, DEL, quote, backslash, tab, newline and a four-byte UTF-8 sequence, all of
    // which the fast writer must escape or pass exactly as the document writer does.
    journal.entries[3].name =
        "ctl \x01\x1F del \x7F quote \" back \\ tab \t nl \n \xF0\x9F\x8E\xAE";
    // journal_text gives an empty optional rather than text when a string is not valid UTF-8, as
    // the last check shows.
    const auto text = journal_text(journal);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, store::serialise(journal_to_json(journal)).value());
    EXPECT_EQ(journal_text(Journal{}).value(), "{\n  \"entries\": []\n}");
    // The fast reader must read back what the fast writer wrote.
    EXPECT_EQ(journal_from_text(*text), journal);
    journal.entries[0].id = "bad \xFF";
    EXPECT_FALSE(journal_text(journal).has_value());
}

TEST(JournalText, ReadsWhatTheStrictReaderReads) {
    const std::string entry = R"("id": "i", "name": "n", "at": 1, "origin": "gui")";
    const auto wrap = [&](const std::string& restore) {
        return R"({"entries": [{)" + entry + R"(, "restore": [)" + restore + "]}]}";
    };
    // 600 nested arrays; this case is listed among the faults, so both readers must reject it.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // The first five cases must read in both readers, including escapes, ignored members and
    // surrounding whitespace. Every later case is a fault that both must reject, from bad JSON
    // syntax to a wrong shape of journal.
    const std::string cases[] = {
        // read alike
        wrap(""),
        wrap(
            R"({"Reg": {"hive": "Hkcu", "path": "p\u00e9\ud83c\udfae\/", "name": "n", "previous": null}})"),
        wrap(
            R"({"PowerDc": {"previous": 0, "setting": "t", "subgroup": "s", "scheme": null, "x": [{}]}})"),
        wrap(
            R"({"Reg": {"hive": "Hklm", "path": "p", "name": "n", "previous": {"bytes": [0, 255], "vtype": 3}}})"),
        " \r\n\t{\"entries\":[],\"later\":{\"a\":[true,false,null,-1.5e-3,0]}} \n",
        // faults
        "",
        "{",
        "{}",
        "[]",
        "null",
        R"({"entries": [] ])",
        R"({"entries": [1 2]})",
        R"({"entries": [],})",
        R"({"entries" [], "a": 1})",
        R"({'entries': []})",
        R"({"entries": [], "x": 01})",
        R"({"entries": [], "x": 1.})",
        R"({"entries": [], "x": -})",
        R"({"entries": [], "x": 1e})",
        R"({"entries": [], "x": tru})",
        R"({"entries": [], "x": 1e999})",
        R"({"entries": [], "x": "\ud800"})",
        R"({"entries": [], "x": "\udc00"})",
        R"({"entries": [], "x": "\ud800\u0041"})",
        R"({"entries": [], "x": "\x"})",
        "{\"entries\": [], \"x\": \"tab\there\"}",
        R"({"entries": [], "x": {"a": 1, "a": 2}})",
        R"({"entries": [], "x": )" + deep + "}",
        R"({"entries": {}})",
        wrap(R"({"Reg": []})"),
        wrap(R"({"Reg": 1})"),
        wrap("{}"),
        wrap("[]"),
        wrap("7"),
        wrap(R"({"Nope": 1})"),
        wrap(R"({"Reg": {"hive": "Hkcu", "path": "p", "name": 5}})"),
        wrap(R"({"Reg": {"hive": "Hkcu", "path": "p", "name": "n", "previous": 5}})"),
        wrap(
            R"({"Reg": {"hive": "Hkcu", "path": "p", "name": "n", "previous": {"vtype": 1, "bytes": [-1]}}})"),
        wrap(
            R"({"Reg": {"hive": "Hkcu", "path": "p", "name": "n", "previous": {"vtype": 1, "bytes": [[1]]}}})"),
        wrap(R"({"Reg": {"hive": "Hkcu", "path": ["p"], "name": "n"}})"),
        wrap(R"({"Scheme": {"previous": "a", "previous": "b"}})"),
        R"({"entries": [{"id": "i", "name": "n", "at": 1, "origin": "gui", "restore": {}}]})",
        R"({"entries": [{"id": "i", "name": "n", "at": 1.0, "origin": "gui", "restore": []}]})",
    };
    int read_alike = 0;
    for (const auto& text : cases) {
        std::optional<Journal> general;
        try {
            // The general path may fail with any exception, so all are caught here.
            general = journal_from_json(store::parse_strict(text));
        } catch (const std::exception&) {
        }
        std::optional<Journal> fast;
        try {
            // Only store::FormatError is caught, so a fast-path fault of any other type escapes
            // and fails the test.
            fast = journal_from_text(text);
        } catch (const store::FormatError&) {
        }
        // Both readers must fail together or give equal journals.
        EXPECT_EQ(fast, general) << text;
        read_alike += fast.has_value() ? 1 : 0;
    }
    EXPECT_EQ(read_alike, 5); // the first five read, everything else is a fault
}

// Loading the corrupt file gives an empty journal; saving that must not destroy the corrupt bytes.
TEST_F(JournalFile, ACorruptJournalIsNeverOverwrittenBySavingDefaults) {
    write_text(file(), "{\"entries\": [ broken");
    ::testing::internal::CaptureStderr();
    Journal journal = load_journal();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(save_journal(journal));
    // Every file in the folder is searched, since this test does not fix the name the corrupt text
    // was moved to.
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(data_folder())) {
        kept = kept || read_text(entry.path()) == "{\"entries\": [ broken";
    }
    EXPECT_TRUE(kept);
}

} // namespace
} // namespace varnowlet
