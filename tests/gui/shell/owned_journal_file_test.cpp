// What the App records at exit while a job still owns journal.json: the change between two
// copies of the journal, and that change laid over what the job wrote.
#include <gtest/gtest.h>

#include "shell/owned_journal_file.h"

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

} // namespace
} // namespace varnowlet::gui
