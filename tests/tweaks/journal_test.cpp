#include <gtest/gtest.h>

#include "common/util.h"
#include "support/support.h"
#include "tweaks/journal.h"

namespace varnowlet {
namespace {

using testing::read_text;
using testing::write_text;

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
    std::filesystem::path file() const { return data_folder() / "journal.json"; }
};

TEST_F(JournalFile, MissingFileGivesAnEmptyJournalAndCreatesNothing) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_journal().entries.empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(data_folder()));
}

TEST_F(JournalFile, EmptyJournalLayout) {
    ASSERT_TRUE(save_journal(Journal{}));
    EXPECT_EQ(read_text(file()), "{\n  \"entries\": []\n}");
    EXPECT_TRUE(load_journal().entries.empty());
}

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

TEST_F(JournalFile, SavedReadBackAndSavedAgainIsByteIdentical) {
    const Journal journal = sample_journal();
    ASSERT_TRUE(save_journal(journal));
    const auto first = read_text(file());
    const Journal loaded = load_journal();
    EXPECT_EQ(loaded, journal);
    ASSERT_TRUE(save_journal(loaded));
    EXPECT_EQ(read_text(file()), first);
}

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
        std::filesystem::remove_all(data_folder());
        write_text(file(), text);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(load_journal().entries.empty()) << label;
        EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
            "varnowlet: could not read journal.json: "))
            << label;
        EXPECT_FALSE(std::filesystem::exists(file())) << label;
    }
}

TEST_F(JournalFile, ACorruptJournalIsNeverOverwrittenBySavingDefaults) {
    write_text(file(), "{\"entries\": [ broken");
    ::testing::internal::CaptureStderr();
    Journal journal = load_journal();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(save_journal(journal));
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(data_folder())) {
        kept = kept || read_text(entry.path()) == "{\"entries\": [ broken";
    }
    EXPECT_TRUE(kept);
}

} // namespace
} // namespace varnowlet
