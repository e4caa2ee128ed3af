/*
 * Checks the pure helpers behind the Storage screen with hand-built values: cleanup list state,
 * drive usage colour and percent, card widths, scan headings, folder and category bars, armed
 * recycle rows, removable-drive detection, cleanup offers, duplicate cards and progress texts.
 * Each helper is called directly, so no frame or App is needed.
 */
#include <gtest/gtest.h>

#include "screens/storage.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Decimal gigabyte, 10^9 bytes, used for the drive sizes below.
constexpr std::uint64_t gb = 1000000000ull;

// Builds a fixed C: drive in which only total and free vary.
VolumeInfo drive(std::uint64_t total, std::uint64_t free) {
    VolumeInfo volume;
    volume.root = "C:\\";
    volume.label = "System";
    volume.kind = "Fixed";
    volume.total = total;
    volume.free = free;
    return volume;
}

// Unknown sizes always mean Measuring. Known sizes with no targets mean Measuring while the worker
// runs and NothingFound after it ends. Known targets stay Listed even while measuring again.
TEST(StorageScreen, TheCleanupListMeasuresOnlyUntilTheSizesArrive) {
    struct Case {
        bool known;
        bool measuring;
        std::size_t targets;
        CleanupListState state;
    };
    const Case cases[] = {
        {false, true, 0, CleanupListState::Measuring},    // the worker runs
        {false, false, 0, CleanupListState::Measuring},   // not started yet: the screen starts it
        {true, true, 0, CleanupListState::Measuring},     // "refresh sizes" measures again
        {true, false, 0, CleanupListState::NothingFound}, // the worker ended with an empty list
        {true, false, 2, CleanupListState::Listed},
        {true, true, 2, CleanupListState::Listed}, // the old sizes stay while measuring again
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanup_list_state(c.known, c.measuring, c.targets), c.state)
            << c.known << c.measuring << c.targets;
}

TEST(StorageScreen, DriveUsageColourAndPercent) {
    struct Case {
        std::uint64_t total;
        std::uint64_t free;
        Rgba colour;
        const char* percent;
    };
    // Used share is (total - free) / total. 460 of 500 gives 92% in red, 400 of 500 gives 80% in
    // amber, and 375 of 500 gives 75% in lime. A zero total and a free size above the total both
    // give 0%.
    const Case cases[] = {
        {500 * gb, 40 * gb, RED, "92%"},
        {500 * gb, 100 * gb, AMBER, "80%"},
        {500 * gb, 125 * gb, LIME, "75%"}, // exactly three quarters is not above them
        {0, 0, LIME, "0%"},
        {100, 200, LIME, "0%"}, // more free than total: nothing used
    };
    for (const auto& c : cases) {
        const DriveUsage usage = drive_usage(drive(c.total, c.free));
        EXPECT_EQ(usage.colour, c.colour) << c.total << " " << c.free;
        EXPECT_EQ(drive_percent_text(usage), c.percent);
    }
}

// The results fit the width minus 18, less 18 for each gap, split across at most three cards and
// at least one. For example, (1000 - 18 - 18) / 2 = 482 and (700 - 18 - 36) / 3 = 215.3, which is
// then raised to 240.
TEST(StorageScreen, DriveCardsOneToThreeAcrossAtLeast240Wide) {
    EXPECT_FLOAT_EQ(drive_card_width(1000, 2), 482);
    EXPECT_FLOAT_EQ(drive_card_width(700, 5), 240); // 215.3 raised
    EXPECT_FLOAT_EQ(drive_card_width(1000, 0), 982);
}

// When the scan is stopped, the click hint gives way to a warning that the sizes are partial. The
// counts stay in the subtitle.
TEST(StorageScreen, StoppedScanIsNotPresentedAsFinished) {
    DiskScan scan;
    scan.bytes = 0;
    EXPECT_EQ(scan_heading(scan).title, "Where 0 B space went");
    EXPECT_EQ(scan_heading(scan).subtitle,
              "0 files  |  0 folders  |  0 ms  |  click a folder to go deeper");
    scan.stopped = true;
    scan.files = 12;
    EXPECT_EQ(scan_heading(scan).subtitle,
              "12 files  |  0 folders  |  0 ms  |  stopped before the end - sizes are what was "
              "read so far");
}

// The scale is the largest entry's bytes, floored at 1 so bar fractions never divide by zero. 300
// of 400 is 0.75 in lime-dim, and 301 of 400 is amber.
TEST(StorageScreen, FolderBarsAgainstTheLargestEntry) {
    std::vector<UsageEntry> entries(3);
    EXPECT_EQ(folder_scale(entries), 1u); // all empty
    EXPECT_EQ(folder_scale({}), 1u);
    entries[0].bytes = 400;
    EXPECT_EQ(folder_scale(entries), 400u);
    EXPECT_EQ(folder_bar(300, 400), (FolderBar{0.75f, LIME_DIM}));
    EXPECT_EQ(folder_bar(301, 400).colour, AMBER);
    EXPECT_EQ(folder_bar(0, 1).fraction, 0);
}

TEST(StorageScreen, CategoriesMeasuredAgainstAllOfThem) {
    // Eight categories of 10 sum to 80. Two default categories sum to nothing yet give 1, the same
    // floor as folder_scale.
    std::vector<CategoryUsage> categories(8, CategoryUsage{"x", 10, 1});
    EXPECT_EQ(category_total(categories), 80u);
    EXPECT_EQ(category_total(std::vector<CategoryUsage>(2)), 1u);
}

// The path must match exactly, letter case included. In the confirmation text, a 41-character name
// is cut to 39 characters followed by "...".
TEST(StorageScreen, ArmedRowMatchesThePathExactly) {
    const std::optional<RecycleConfirm> armed = RecycleConfirm{"D:\\Games\\a.iso", "a.iso"};
    EXPECT_TRUE(row_armed(armed, "D:\\Games\\a.iso"));
    EXPECT_FALSE(row_armed(armed, "d:\\games\\a.iso"));
    EXPECT_FALSE(row_armed(std::nullopt, "D:\\Games\\a.iso"));
    EXPECT_EQ(bin_confirm_text(std::string(41, 'n'), false),
              std::string(39, 'n') +
                  "... goes to the Recycle Bin, not into thin air. Explorer can put it back.");
}

// Roots match without regard to case, and the longest root that is a true folder prefix decides.
// E:\Mount\a.jpg is on the fixed mount, while E:\Mountain is only under E:\. Text for a removable
// drive promises no Recycle Bin.
TEST(StorageScreen, RemovableDrivesPromiseNoRecycleBin) {
    std::vector<VolumeInfo> drives(3);
    drives[0].root = "C:\\";
    drives[0].kind = "Fixed";
    drives[1].root = "E:\\";
    drives[1].kind = "Removable";
    drives[2].root = "E:\\Mount\\";
    drives[2].kind = "Fixed";
    EXPECT_TRUE(on_removable_drive("E:\\photos\\a.jpg", drives));
    EXPECT_TRUE(on_removable_drive("e:\\photos\\a.jpg", drives));
    EXPECT_FALSE(on_removable_drive("E:\\Mount\\a.jpg", drives));   // the longer root wins
    EXPECT_TRUE(on_removable_drive("E:\\Mountain\\a.jpg", drives)); // not under E:\\Mount
    EXPECT_FALSE(on_removable_drive("C:\\a.jpg", drives));
    EXPECT_FALSE(on_removable_drive("F:\\a.jpg", drives));
    const std::string text = bin_confirm_text("a.jpg", true);
    EXPECT_EQ(text.find("Explorer can put it back"), std::string::npos);
    EXPECT_NE(text.find("no Recycle Bin"), std::string::npos);
}

// A cleanable target with 0 bytes offers nothing, and with bytes it offers Clean or Busy. A target
// that cannot be cleaned offers None even while busy. The size colour turns amber strictly above
// 5,000,000,000 bytes.
TEST(StorageScreen, CleanupCardOffers) {
    CleanupTarget target;
    target.cleanable = true;
    target.bytes = 0;
    EXPECT_EQ(clean_offer(target, false), CleanOffer::None);
    target.bytes = 1;
    EXPECT_EQ(clean_offer(target, false), CleanOffer::Clean);
    EXPECT_EQ(clean_offer(target, true), CleanOffer::Busy);
    target.cleanable = false; // Downloads: only "show", also while busy
    EXPECT_EQ(clean_offer(target, true), CleanOffer::None);
    EXPECT_EQ(cleanup_size_colour(5000000000ull), MUTED);
    EXPECT_EQ(cleanup_size_colour(5000000001ull), AMBER);
}

// The title is the first path's file name, with either separator. The lines list the other paths,
// at most three of them. An empty group gives an empty title and no lines.
TEST(StorageScreen, DuplicateCardTitleAndPathLines) {
    DupGroup group;
    EXPECT_EQ(duplicate_title(group), "");
    EXPECT_TRUE(duplicate_path_lines(group).empty());
    group.paths = {"C:\\a\\movie.mkv", "D:/b/movie.mkv"};
    EXPECT_EQ(duplicate_title(group), "movie.mkv");
    EXPECT_EQ(duplicate_path_lines(group), std::vector<std::string>{"D:/b/movie.mkv"});
    group.paths = {"plain", "2", "3", "4", "5", "6"};
    EXPECT_EQ(duplicate_title(group), "plain");
    EXPECT_EQ(duplicate_path_lines(group), (std::vector<std::string>{"2", "3", "4"}));
}

// No flags give no text. Each true flag adds its own clause, in order: the walk cap, the compare
// cap and the group cap. The clauses are joined with commas and "and".
TEST(StorageScreen, DuplicateResultsSayWhatTheirBoundsCut) {
    EXPECT_FALSE(duplicate_caps_text({}));
    EXPECT_EQ(*duplicate_caps_text({false, false, true}),
              "The search was cut short: only the 20 groups that waste the most are kept. There "
              "may be more copies than these.");
    EXPECT_EQ(*duplicate_caps_text({true, true, true}),
              "The search was cut short: the walk stopped after 300,000 files, only 800 files of "
              "shared sizes were compared and only the 20 groups that waste the most are kept. "
              "There may be more copies than these.");
}

TEST(StorageScreen, TextsOfProgressAndAge) {
    // 2048 bytes show as 2.0 KiB, followed by the file count and the current folder.
    EXPECT_EQ(scan_progress_text(2048, 3, "C:\\Windows"), "2.0 KiB in 3 files  |  C:\\Windows");
    EXPECT_EQ(stale_age_caption(400), "400D");
    EXPECT_EQ(result_columns(1000), (ResultColumns{573, 413}));
}

} // namespace
} // namespace varnowlet::gui
