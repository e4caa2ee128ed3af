// Which duplicate groups come first does not depend on the order folders are listed in.
#include <gtest/gtest.h>

#include "storage/disk.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;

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
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto groups = find_duplicates(root, 1, stop);
    ASSERT_EQ(groups.size(), 3u);
    for (const auto& group : groups)
        EXPECT_EQ(group.wasted, 12u);
    EXPECT_EQ(groups[0].size, 12u);
    EXPECT_EQ(groups[1].size, 12u);
    EXPECT_LT(groups[0].paths.front(), groups[1].paths.front());
    EXPECT_NE(groups[0].paths.front().find("two.bin"), std::string::npos);
    EXPECT_EQ(groups[2].size, 6u);
    EXPECT_EQ(groups[2].count, 3u);
}

} // namespace
} // namespace varnowlet
