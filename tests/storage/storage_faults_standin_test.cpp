// A file that cannot be looked up is "already gone" only when nothing is there; a cloud
// placeholder is never read by the duplicate finder.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "platform/standin_disk.h"
#include "storage/finders.h"
#include "storage/recycle_bin.h"
#include "storage/walk.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;

TEST(RecycleRefusal, AccessDeniedIsNotAlreadyGone) {
    testing::TempFolder temp;
    const fs::path file = temp.path() / "locked" / "save.dat";
    testing::write_text(file, "data");
    standin::fail_lookup(file, EACCES);
    const auto denied = recycle_path(file);
    standin::reset_disk();
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error(), display_text(file) + " cannot be read, Varnowlet will not move it");
    EXPECT_TRUE(fs::exists(file));

    const auto gone = recycle_path(temp.path() / "locked" / "missing.dat");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(),
              display_text(temp.path() / "locked" / "missing.dat") + " is already gone");
}

TEST(CloudPlaceholders, AreNeverHashed) {
    testing::TempFolder temp;
    const fs::path root = temp.path() / "cloud";
    testing::write_text(root / "a" / "video.mp4", "same bytes");
    testing::write_text(root / "b" / "video.mp4", "same bytes");
    testing::write_text(root / "c" / "video.mp4", "same bytes");
    standin::mark_placeholder(root / "c" / "video.mp4");
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    const auto groups = find_duplicates(root, 1, stop);
    standin::mark_placeholder(root / "a" / "video.mp4");
    const auto fewer = find_duplicates(root, 1, stop);
    standin::reset_disk();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].count, 2u); // the two files that are here
    EXPECT_TRUE(fewer.empty());
}

} // namespace
} // namespace varnowlet
