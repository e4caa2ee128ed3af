// What the App records at exit while a job still owns journal.json: the change between two
// copies of the journal, and that change laid over what the job wrote.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "shell/owned_journal_file.h"
#include "support/support.h"

namespace varnowlet::gui {
namespace {

JournalEntry entry(const char* id, std::uint64_t at = 1) { return {id, id, at, "gui", {}}; }

std::vector<std::string> ids(const Journal& journal) {
    std::vector<std::string> out;
    for (const auto& e : journal.entries)
        out.push_back(e.id);
    return out;
}

TEST(JournalChange, WhatOneCopyGainedAndLostIsLaidOverAnother) {
    struct Case {
        const char* label;
        Journal before;
        Journal after;
        Journal other; // what the job wrote meanwhile
        std::vector<std::string> merged;
    };
    const Case cases[] = {
        {"one dropped, one added",
         {{entry("a"), entry("b"), entry("c")}},
         {{entry("a"), entry("c"), entry("d")}},
         {{entry("a"), entry("b"), entry("c"), entry("x")}},
         {"a", "c", "x", "d"}},
        {"one of two equal entries dropped",
         {{entry("a"), entry("a")}},
         {{entry("a")}},
         {{entry("a"), entry("a"), entry("x")}},
         {"a", "x"}},
        {"an entry the job already dropped",
         {{entry("a"), entry("b")}},
         {{entry("a")}},
         {{entry("a"), entry("x")}},
         {"a", "x"}},
        {"same id, another change set",
         {{entry("a", 1)}},
         {{entry("a", 2)}},
         {{entry("a", 1), entry("x")}},
         {"x", "a"}},
        {"nothing changed", {{entry("a")}}, {{entry("a")}}, {{entry("a"), entry("x")}}, {"a", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const JournalChange change = journal_change(c.before, c.after);
        Journal replayed = c.before;
        apply_change(replayed, change);
        EXPECT_EQ(ids(replayed), ids(c.after));
        Journal merged = c.other;
        apply_change(merged, change);
        EXPECT_EQ(ids(merged), c.merged);
    }
}

using OwnedJournalFileTest = testing::DataFolderTest;

void drop(Journal& journal, const char* id) {
    std::erase_if(journal.entries, [&](const JournalEntry& e) { return e.id == id; });
}

TEST_F(OwnedJournalFileTest, TheAppsChangeIsMadeOnWhatTheOwnerWroteNotOnASpoiledFile) {
    Journal owners{{entry("boost")}};
    const auto file = OwnedJournalFile::create(owners);
    const JournalWriter write = file->writer();
    for (const char* id : {"first", "second"}) {
        owners.entries.push_back(entry(id));
        ASSERT_TRUE(write(owners));
    }
    testing::write_text(journal_path(), "{\"entries\": [ spoiled");

    const auto edited = file->edit([](Journal& journal) {
        drop(journal, "boost");
        journal.entries.push_back(entry("app"));
    });
    ASSERT_TRUE(edited.saved);
    EXPECT_EQ(ids(edited.journal), (std::vector<std::string>{"first", "second", "app"}));
    EXPECT_EQ(load_journal(), edited.journal);
    ASSERT_TRUE(file->last_written());
    EXPECT_EQ(file->last_written()->journal, edited.journal);
    EXPECT_TRUE(file->last_written()->on_disk);

    // The owner's later writes keep the App's change.
    owners.entries.push_back(entry("third"));
    ASSERT_TRUE(write(owners));
    EXPECT_EQ(ids(load_journal()), (std::vector<std::string>{"first", "second", "third", "app"}));
}

TEST_F(OwnedJournalFileTest, AFailedSaveKeepsTheChangeForTheNextWriteAndSaysTheFileIsBehind) {
    EXPECT_FALSE(OwnedJournalFile::create(Journal{})->last_written());
    Journal owners{{entry("boost")}};
    const auto file = OwnedJournalFile::create(owners);
    owners.entries.push_back(entry("first"));
    ASSERT_TRUE(file->writer()(owners));

    // A folder where the temporary file goes makes every write fail.
    const auto blocker = data_folder() / "journal.tmp";
    std::filesystem::create_directories(blocker / "x");
    const auto edited = file->edit([](Journal& journal) { drop(journal, "boost"); });
    EXPECT_FALSE(edited.saved);
    EXPECT_EQ(ids(edited.journal), std::vector<std::string>{"first"});
    owners.entries.push_back(entry("second"));
    EXPECT_FALSE(file->writer()(owners));
    // The owner's last journal that reached the file, with the App's change not yet on disk.
    ASSERT_TRUE(file->last_written());
    EXPECT_EQ(ids(file->last_written()->journal), std::vector<std::string>{"first"});
    EXPECT_FALSE(file->last_written()->on_disk);

    // Written again: the owner's last journal that reached the file, with the App's change.
    std::filesystem::remove_all(blocker);
    ASSERT_TRUE(file->edit([](Journal&) {}).saved);
    EXPECT_EQ(ids(load_journal()), std::vector<std::string>{"first"});
    EXPECT_TRUE(file->last_written()->on_disk);
}

} // namespace
} // namespace varnowlet::gui
