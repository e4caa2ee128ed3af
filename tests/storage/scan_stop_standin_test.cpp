// A stop during the sizing of a large top-level folder ends the scan soon after, instead of
// when that folder has been read to its end.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/standin_disk.h"
#include "storage/usage_scan.h"
#include "storage/walk.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;

TEST(ScanStop, AStopEndsTheSizingOfAStartedFolder) {
    testing::TempFolder temp;
    const fs::path root = temp.path() / "drive";
    for (int i = 0; i < 400; ++i)
        testing::write_text(root / "big" / ("sub" + std::to_string(i)) / "file.bin", "12345");

    const auto stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> listed{0};
    std::atomic<int> listed_after_stop{0};
    standin::on_folder_listed([&](const fs::path&) {
        if (stop->load()) ++listed_after_stop;
        if (++listed == 20) stop->store(true);
    });
    const DiskScan scan = scan_volume(root, stop, ScanProgress::create());
    standin::reset_disk();

    EXPECT_TRUE(scan.stopped);
    // Only listings already under way when the flag was set may finish: one per scan thread,
    // and the scan runs at most 32.
    EXPECT_LE(listed_after_stop.load(), 32);
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].name, "big");
    EXPECT_LT(scan.entries[0].files, 400u); // sized as far as it was read
}

} // namespace
} // namespace varnowlet
