/*
 * Tests the orderings of the process table. The sort functions rearrange a vector of positions
 * into a row table and never move the rows themselves. Each test builds rows with a helper, starts
 * from the identity positions and compares the reordered positions with the expected table
 * indices. The checks cover CPU share, working set and the name bytes as tie-breakers, the stable
 * order of equal rows, and that only the positions passed in are touched.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "shell/process_order.h"

namespace varnowlet::gui {
namespace {

// Sets only the three fields the orderings read; every other field keeps its default.
ProcessRow row(std::string name, float cpu, std::uint64_t working_set) {
    ProcessRow r;
    r.name = std::move(name);
    r.cpu = cpu;
    r.working_set = working_set;
    return r;
}

// Identity positions 0..n-1, so the sorted vector reads directly as table indices.
std::vector<std::size_t> all_positions(const std::vector<ProcessRow>& rows) {
    std::vector<std::size_t> positions(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        positions[i] = i;
    return positions;
}

// Trace: busy (40) leads, then the zero and NaN shares by working set: big 500, odd 100. The three
// rows at 10 then go by name bytes: "Alpha" before "alpha" because 'A' is 0x41 and 'a' is 0x61,
// and "alpha" before "zeta".
TEST(ProcessOrder, ByCpuFallsBackToMemoryThenToTheNameBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<ProcessRow> rows{
        row("zeta", 0.0f, 10), row("Alpha", 0.0f, 10), row("alpha", 0.0f, 10),
        row("big", 0.0f, 500), row("busy", 40.0f, 1),  row("odd", nan, 100),
    };
    auto positions = all_positions(rows);
    sort_processes_by_cpu(positions, rows);
    // busy leads on share; odd's share ties with the zeros and it places by memory.
    EXPECT_EQ(positions, (std::vector<std::size_t>{4, 3, 5, 1, 2, 0}));
}

// b (300) leads. a, c and d all hold 100 and stay in table order 0, 2, 3 even though their CPU
// shares differ, so CPU does not break a memory tie.
TEST(ProcessOrder, ByMemoryKeepsTheTableOrderOfEqualSets) {
    const std::vector<ProcessRow> rows{row("a", 9.0f, 100), row("b", 5.0f, 300),
                                       row("c", 3.0f, 100), row("d", 1.0f, 100)};
    auto positions = all_positions(rows);
    sort_processes_by_memory(positions, rows);
    EXPECT_EQ(positions, (std::vector<std::size_t>{1, 0, 2, 3}));
}

TEST(ProcessOrder, ByNameIsCaseSensitiveAndPrefixesComeFirst) {
    const std::vector<ProcessRow> rows{row("steam", 0, 0), row("Steam", 0, 0),
                                       row("steamwebhelper", 0, 0), row("\xc3\xa9t", 0, 0),
                                       row("steam", 0, 1)};
    auto positions = all_positions(rows);
    // Key 2 gives the name order here: "Steam" before both "steam" rows. Rows 0 and 4 share a
    // name, and the prefix "steam" comes before "steamwebhelper". The 0xc3 lead byte of row 3 is
    // above every ASCII byte.
    sort_processes(2, positions, rows);
    // Upper case first; equal names keep their order; a multi-byte letter sorts after ASCII.
    EXPECT_EQ(positions, (std::vector<std::size_t>{1, 0, 4, 2, 3}));
}

TEST(ProcessOrder, OrdersOnlyThePositionsGiven) {
    const std::vector<ProcessRow> rows{row("a", 1, 0), row("b", 2, 0), row("c", 3, 0)};
    std::vector<std::size_t> positions{0, 2};
    // Only positions 0 and 2 are sorted; 2 (cpu 3) comes before 0 (cpu 1), and b is never
    // inserted.
    sort_processes(0, positions, rows);
    EXPECT_EQ(positions, (std::vector<std::size_t>{2, 0}));
    std::vector<std::size_t> none;
    // An empty position list stays empty under another key.
    sort_processes(1, none, rows);
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace varnowlet::gui
