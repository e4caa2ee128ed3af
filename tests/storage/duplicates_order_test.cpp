// Which duplicate groups come first does not depend on the order folders are listed in.
#include <gtest/gtest.h>

#include "storage/finders.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;

// A pair of 12-byte files wastes one 12-byte copy, and a triple of 6-byte files wastes 2 × 6 = 12,
// so all three groups tie on waste. The test checks that the 12-byte groups come before the 6-byte
// one and that the two 12-byte groups are ordered by their first path.
TEST(DuplicatesOrder, EqualWasteByLargerFilesThenByFirstPath) {
    testing::TempFolder temp;
    const fs::path root = temp.path() / "dups";
    // Three groups that each waste 12 bytes: two pairs of 12-byte files, one triple of 6.
    testing::write_text(root / "z" / "one.bin", "zzzzzzzzzzzz");
    testing::write_text(root / "y" / "one.bin", "zzzzzzzzzzzz");
    testing::write_text(root / "b" / "two.bin", "bbbbbbbbbbbb");
    testing::write_text(root / "c" / "two.bin", "bbbbbbbbbbbb");
    for (const char* folder : {"a", "m", "x"})
        testing::write_text(root / folder / "three.bin", "tttttt");
    // The flag stays false, so the search runs to its end.
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto groups = find_duplicates(root, 1, stop);
    ASSERT_EQ(groups.size(), 3u);
    for (const auto& group : groups)
        EXPECT_EQ(group.wasted, 12u);
    EXPECT_EQ(groups[0].size, 12u);
    EXPECT_EQ(groups[1].size, 12u);
    // "b/two.bin" sorts before "y/one.bin", so the two.bin group must come first, as the next line
    // checks.
    EXPECT_LT(groups[0].paths.front(), groups[1].paths.front());
    EXPECT_NE(groups[0].paths.front().find("two.bin"), std::string::npos);
    EXPECT_EQ(groups[2].size, 6u);
    EXPECT_EQ(groups[2].count, 3u);
}

TEST(DuplicatesOrder, TheSearchSaysWhichBoundsCutIt) {
    testing::TempFolder temp;
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const fs::path pairs = temp.path() / "pairs";
    for (int i = 0; i < 21; ++i) {
        // Pair i holds i + 1 bytes, so the 21 pairs have sizes 1 to 21 and stay separate groups.
        const std::string content(static_cast<std::size_t>(i + 1), 'p');
        testing::write_text(pairs / "a" / std::to_string(i), content);
        testing::write_text(pairs / "b" / std::to_string(i), content);
    }
    auto search = search_duplicates(pairs, 1, stop);
    EXPECT_EQ(search.groups.size(), 20u);
    // Of 21 pairs only 20 are kept, and only the third bound reports the cut.
    EXPECT_EQ(search.caps, (DuplicateCaps{false, false, true}));
    EXPECT_EQ(search.groups.back().size, 2u); // the smallest pair is the one left out

    const fs::path many = temp.path() / "many";
    for (int i = 0; i < 801; ++i)
        testing::write_text(many / std::to_string(i), "same");
    search = search_duplicates(many, 1, stop);
    ASSERT_EQ(search.groups.size(), 1u);
    EXPECT_EQ(search.groups[0].count, 800u);
    EXPECT_EQ(search.caps, (DuplicateCaps{false, true, false}));

    testing::write_text(temp.path() / "few" / "x", "same");
    testing::write_text(temp.path() / "few" / "y", "same");
    EXPECT_FALSE(search_duplicates(temp.path() / "few", 1, stop).caps.any());
}

} // namespace
} // namespace varnowlet
