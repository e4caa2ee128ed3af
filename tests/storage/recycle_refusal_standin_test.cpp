// A file that cannot be looked up is "already gone" only when nothing is there.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/standin_disk.h"
#include "storage/disk.h"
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

} // namespace
} // namespace varnowlet
