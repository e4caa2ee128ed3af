/*
 * Checks two Journal screen helpers. One is the meta line under a change set, with its timestamp
 * in UTC to the minute and a count that says "change" only for one. The other is the summary
 * column width, which is held at a minimum.
 */
#include <gtest/gtest.h>

#include "screens/journal.h"

namespace varnowlet::gui {
namespace {

// Only the timestamp and the size of the restore list vary; the count printed is the restore
// list's size.
JournalEntry entry_at(std::uint64_t at, std::size_t changes) {
    JournalEntry entry{"power.scheme-high", "High performance plan", at, "gui", {}};
    entry.restore.resize(changes);
    return entry;
}

TEST(JournalScreen, MetaLineInUtcWithCount) {
    struct Case {
        std::uint64_t at;
        std::size_t changes;
        std::string line;
    };
    // 86399 seconds is one short of a day, so the last case prints 23:59: the seconds are dropped,
    // not rounded up.
    const Case cases[] = {
        {0, 1, "1970-01-01 00:00  |  1 change"},
        {951782400, 0, "2000-02-29 00:00  |  0 changes"},
        {951782400 + 86399, 3, "2000-02-29 23:59  |  3 changes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(change_set_meta_line(entry_at(c.at, c.changes)), c.line);
}

TEST(JournalScreen, SummaryColumnKeepsItsMinimum) {
    // A width of 1000 gives a 910 column, while 200 gives 240, the floor the test name refers to.
    EXPECT_FLOAT_EQ(change_set_summary_width(1000), 910);
    EXPECT_FLOAT_EQ(change_set_summary_width(200), 240);
}

} // namespace
} // namespace varnowlet::gui
