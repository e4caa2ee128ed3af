// Storage tools against the stand-in: failing and vanishing entries, the large caps, drive
// letters, the trash as Recycle Bin and the recorded Explorer requests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "common/util.h"
#include "platform/standin_disk.h"
#include "storage/cleanup.h"
#include "storage/disk.h"
#include "storage/disk_support.h"
#include "storage/finders.h"
#include "storage/recycle.h"
#include "storage/recycle_bin.h"
#include "storage/usage_scan.h"
#include "storage/walk.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;
using testing::make_file;
using testing::TempFolder;

// A fresh flag that is never set, so no walk is stopped.
StopFlag no_stop() { return std::make_shared<std::atomic<bool>>(false); }

// Empty files, created the fast way: hard links, a new original every 60,000 (the link limit).
void make_empty_files(const fs::path& folder, const std::string& prefix, int count) {
    fs::create_directories(folder);
    fs::path original;
    for (int i = 0; i < count; ++i) {
        const auto file = folder / (prefix + std::to_string(i));
        // Every 60,000th file is a new empty original and the others are hard links to it; for
        // 399,998 files that makes originals at 0, 60,000, …, 360,000, seven in all.
        if (i % 60000 == 0) {
            original = file;
            ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        } else {
            // A failed link stops the helper through ASSERT, which returns from this void
            // function.
            ASSERT_EQ(::link(original.c_str(), file.c_str()), 0) << file;
        }
    }
}

class StandinDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::reset_disk();
        standin::set_open_file_manager(false);
        testing::set_env("XDG_DATA_HOME", (temp_.path() / "data").native());
    }
    void TearDown() override {
        standin::reset_disk();
        testing::unset_env("XDG_DATA_HOME");
    }
    // The two halves of that trash: the moved entries and their .trashinfo records.
    fs::path trash_files() const { return temp_.path() / "data" / "Trash" / "files"; }
    fs::path trash_info() const { return temp_.path() / "data" / "Trash" / "info"; }
    TempFolder temp_;
};

// ---------------------------------------------------------------- failures during walks

TEST_F(StandinDisk, UnreadableFoldersCountAndTheRestIsExact) {
    const auto root = temp_.path() / "root";
    make_file(root / "locked" / "secret.bin", 500);
    make_file(root / "open" / "a.bin", 10);
    make_file(root / "open" / "inner" / "b.bin", 20);
    make_file(root / "open" / "inner" / "deny" / "c.bin", 40);
    // Listing these two folders fails with EACCES, so their files are never seen.
    standin::fail_listing(root / "locked", EACCES);
    standin::fail_listing(root / "open" / "inner" / "deny", EACCES);

    const DiskScan scan = scan_volume(root, no_stop(), nullptr);
    // Only the two top-level folders are entries: open with 10 + 20 bytes, then locked with
    // nothing.
    ASSERT_EQ(scan.entries.size(), 2u);
    EXPECT_EQ(scan.entries[0].name, "open");
    EXPECT_EQ(scan.entries[0].bytes, 30u);
    EXPECT_EQ(scan.entries[1].name, "locked");
    EXPECT_EQ(scan.entries[1].bytes, 0u);
    EXPECT_EQ(scan.entries[1].files, 0u);
    // Both refused folders count as unreadable, one at the top and one deep, and c.bin's 40 bytes
    // are left out of the total.
    EXPECT_EQ(scan.unreadable, 2u);
    EXPECT_EQ(scan.bytes, 30u);
    EXPECT_EQ(scan.files, 2u);
}

TEST_F(StandinDisk, FilesVanishingDuringTheWalk) {
    const auto root = temp_.path() / "root";
    make_file(root / "t" / "stays.bin", 100);
    make_file(root / "t" / "goes.bin", 1000);
    // The hook runs after a folder is listed, so goes.bin was listed but is gone before it is
    // measured; it is neither counted nor among the biggest.
    standin::on_folder_listed([&](const fs::path& folder) {
        if (folder == root / "t") {
            fs::remove(root / "t" / "goes.bin");
        }
    });
    const DiskScan scan = scan_volume(root, no_stop(), nullptr);
    EXPECT_EQ(scan.bytes, 100u);
    EXPECT_EQ(scan.files, 1u);
    ASSERT_EQ(scan.biggest.size(), 1u);
    EXPECT_EQ(scan.biggest[0].name, "stays.bin");
}

TEST_F(StandinDisk, ADuplicateThatCannotBeOpenedLeavesTheOthersGrouped) {
    const auto root = temp_.path() / "root";
    // Three 4096-byte files with the same content, one per folder.
    for (const char* folder : {"a", "b", "c"}) {
        make_file(root / folder / "copy.bin", 4096, "same");
    }
    // After the last folder is listed, and before anything is hashed, a copy that the walk
    // already met disappears: it cannot be opened and is left out.
    fs::path removed;
    int listed = 0;
    standin::on_folder_listed([&](const fs::path& folder) {
        // After the root, the fourth listing is the last of a, b and c. If that is b, a was listed
        // before it; otherwise b was, so the removed copy is always one the walk already met.
        if (++listed == 4) {
            removed = folder == root / "b" ? root / "a" / "copy.bin" : root / "b" / "copy.bin";
            fs::remove(removed);
        }
    });
    const auto groups = find_duplicates(root, 1, no_stop());
    ASSERT_EQ(groups.size(), 1u);
    // The two copies left still form one group.
    EXPECT_EQ(groups[0].count, 2u);
    EXPECT_EQ(std::count(groups[0].paths.begin(), groups[0].paths.end(), display_text(removed)), 0);
}

TEST_F(StandinDisk, FoldersBelowAnOpenOneAreOpenedWithoutFollowingLinks) {
    const auto root = temp_.path() / "root";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(temp_.path() / "outside" / "b" / "c");
    ASSERT_TRUE(testing::make_symlink(temp_.path() / "outside", root / "through", true));
    ASSERT_TRUE(testing::make_symlink(temp_.path() / "outside" / "b", root / "a" / "link", true));
    // The base handle is opened on the real root; the relative opens below go through it.
    const auto base = platform::open_folder(root.native());
    ASSERT_TRUE(base);
    // A relative path made only of real folders opens.
    EXPECT_TRUE(platform::open_folder_below(**base, "a/b"));
    // A link anywhere on the way, at the end or before it, is not followed.
    for (const char* relative : {"through", "through/b", "a/link", "a/link/c"}) {
        EXPECT_FALSE(platform::open_folder_below(**base, relative)) << relative;
    }
}

TEST_F(StandinDisk, AWaitingFolderSwappedForALinkIsNotEntered) {
    // The chain of the walk test with more waiting folders than are kept open, longer: at
    // nearly every level the walk goes down first and leaves leaf folders waiting.
    const auto root = temp_.path() / "wide";
    const auto outside = temp_.path() / "outside";
    const auto aside = temp_.path() / "aside";
    // The outside folder holds a million bytes, so any swapped link that was followed would show
    // in the totals.
    make_file(outside / "big.bin", 1000000);
    fs::create_directories(aside);
    struct Leaf {
        fs::path path;
        int depth = 0;
        std::uint64_t bytes = 0;
    };
    std::vector<Leaf> leaves;
    // 450 levels; at each, d<at> leads down and four leaf folders x<at>-0 to x<at>-3 hold one file
    // each of 1 to 4 bytes, 10 bytes a level.
    constexpr int depth = 450;
    fs::path level = root;
    for (int at = 0; at < depth; ++at) {
        const auto next = level / ("d" + std::to_string(at));
        fs::create_directories(next);
        for (int leaf = 0; leaf < 4; ++leaf) {
            const auto folder = level / ("x" + std::to_string(at) + "-" + std::to_string(leaf));
            make_file(folder / "f", 1 + leaf);
            leaves.push_back({folder, at, static_cast<std::uint64_t>(1 + leaf)});
        }
        // After the loop, level is the deepest folder, d449, which the hook below waits for.
        level = next;
    }
    // Once the deepest folder is listed, every leaf folder not listed yet is waiting: each is
    // swapped for a link to a folder outside the walk.
    std::set<fs::path> listed;
    std::set<int> levels_swapped;
    std::uint64_t swapped = 0;
    std::uint64_t swapped_bytes = 0;
    standin::on_folder_listed([&](const fs::path& folder) {
        listed.insert(folder);
        // Every listing is recorded, but only the deepest folder's listing triggers the swap.
        if (folder != level) {
            return;
        }
        for (const auto& leaf : leaves) {
            if (!listed.contains(leaf.path)) {
                // The real leaf folder is moved aside under a number, and a link to outside takes
                // its name.
                fs::rename(leaf.path, aside / std::to_string(swapped));
                fs::create_directory_symlink(outside, leaf.path);
                levels_swapped.insert(leaf.depth);
                ++swapped;
                swapped_bytes += leaf.bytes;
            }
        }
    });
    const DirSize size = dir_size(root);
    // More levels waited than folders are kept open, so some leaves were opened from the start.
    ASSERT_GT(levels_swapped.size(), 256u);
    const std::uint64_t bytes = depth * 10;
    const std::uint64_t files = depth * 4;
    // The walk counts 450 × 10 = 4,500 bytes and 450 × 4 = 1,800 files, less each swapped leaf's
    // bytes and file, and reports the swapped count in the third field; big.bin is never counted.
    EXPECT_EQ(size, (DirSize{bytes - swapped_bytes, files - swapped, swapped}));
}

// ---------------------------------------------------------------- the large caps

TEST_F(StandinDisk, SecondPassReadsExactly400000FilesFromTheSmallestFolder) {
    const auto root = temp_.path() / "root";
    // Folder a holds 399,998 empty files, b three one-byte files and c one 100-byte file: 400,002
    // files and 103 bytes over the whole volume.
    make_empty_files(root / "a", "f", 399998);
    for (int i = 0; i < 3; ++i) {
        make_file(root / "b" / ("b" + std::to_string(i) + ".txt"), 1, "x");
    }
    make_file(root / "c" / "c.mp4", 100);
    const DiskScan scan = scan_volume(root, no_stop(), nullptr);
    EXPECT_EQ(scan.files, 400002u);
    EXPECT_EQ(scan.bytes, 103u);
    std::uint64_t seen = 0;
    for (const auto& category : scan.categories) {
        seen += category.files;
        EXPECT_NE(category.name, "Video"); // c is never reached
        if (category.name == "Documents") {
            EXPECT_EQ(category.files, 2u); // the budget ends inside b
        }
    }
    // The second pass stops at 400,000 files: all of a and two of b, while c, the folder with the
    // most bytes, is never reached.
    EXPECT_EQ(seen, 400000u);
}

TEST_F(StandinDisk, FindersStopAfter300000Files) {
    const auto root = temp_.path() / "root";
    // 299,998 empty files plus the two 64-byte copies make exactly 300,000, and both finders still
    // see the pair.
    make_empty_files(root / "a", "f", 299998);
    make_file(root / "a" / "sub" / "one.bin", 64, "dup");
    make_file(root / "a" / "sub" / "two.bin", 64, "dup");
    EXPECT_EQ(find_duplicates(root, 1, no_stop()).size(), 1u);
    EXPECT_EQ(find_stale_files(root, 0, 1, no_stop()).size(), 2u);
    // One file more pushes a copy past the 300,000 cap: no duplicate pair is left, and the stale
    // finder returns one file fewer.
    make_empty_files(root / "a", "g", 1);
    EXPECT_TRUE(find_duplicates(root, 1, no_stop()).empty());
    EXPECT_EQ(find_stale_files(root, 0, 1, no_stop()).size(), 1u);
}

// ---------------------------------------------------------------- drives

TEST_F(StandinDisk, DriveLettersMapToMountPoints) {
    fs::create_directories(temp_.path() / "d");
    fs::create_directories(temp_.path() / "e");
    // Each entry gives a letter, a mount point and whether the drive is removable; A and F point
    // at folders that do not exist and are left out.
    standin::set_drives({{'E', temp_.path() / "e", true},
                         {'A', temp_.path() / "a", false},
                         {'D', temp_.path() / "d", false},
                         {'F', temp_.path() / "missing", false}});
    const auto drives = list_drives();
    // Drives come back ordered by letter, D before E, though E was given first.
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].root, "D:\\");
    EXPECT_STREQ(drives[0].kind, "Fixed");
    EXPECT_EQ(drives[1].root, "E:\\");
    EXPECT_STREQ(drives[1].kind, "Removable");
    EXPECT_EQ(drives[0].label, "Local disk");
    // A drive letter, in either case, maps to its mount point, with any backslash path after it
    // appended as folders.
    EXPECT_EQ(platform::walk_root(fs::path("D:")), temp_.path() / "d");
    EXPECT_EQ(platform::walk_root(fs::path("d:\\x\\y")), temp_.path() / "d" / "x" / "y");

    make_file(temp_.path() / "d" / "game" / "data.pak", 77);
    const DiskScan scan = scan_volume(fs::path("D:"), no_stop(), nullptr);
    // The scan reports the root as it was given while walking the mount point.
    EXPECT_EQ(scan.root, "D:");
    EXPECT_EQ(scan.bytes, 77u);
    EXPECT_GT(scan.volume_total, 0u);
}

TEST_F(StandinDisk, SystemDriveIsTheFileSystemRoot) {
    // C: is not among the drives set above and maps to the file system root, with or without a
    // backslash.
    EXPECT_EQ(platform::walk_root(fs::path("C:")), fs::path("/"));
    EXPECT_EQ(platform::walk_root(fs::path("C:\\")), fs::path("/"));
}

// ---------------------------------------------------------------- Recycle Bin and Explorer

TEST_F(StandinDisk, RecyclePathMovesIntoTheTrashWithItsRecord) {
    const auto file = temp_.path() / "work" / "old save.bin";
    make_file(file, 12, "hello");
    // The file moves into Trash/files and a record goes into Trash/info.
    ASSERT_TRUE(recycle_path(file));
    EXPECT_FALSE(fs::exists(file));
    // make_file padded "hello" with NUL bytes up to the 12 bytes asked for.
    EXPECT_EQ(testing::read_text(trash_files() / "old save.bin"),
              std::string("hello\0\0\0\0\0\0\0", 12));
    const auto record = testing::read_text(trash_info() / "old save.bin.trashinfo");
    // The record's Path line is the original full path with the space written as %20.
    EXPECT_NE(record.find("Path=" + display_text(temp_.path()) + "/work/old%20save.bin\n"),
              std::string::npos)
        << record;

    // A second file of the same name gets its own slot.
    make_file(file, 3, "two");
    ASSERT_TRUE(recycle_path(file));
    // The second move gets the suffix .2 rather than replacing the first.
    EXPECT_EQ(testing::read_text(trash_files() / "old save.bin.2"), "two");

    const auto gone = recycle_path(file);
    ASSERT_FALSE(gone);
    // The file is no longer there, so the third move fails with this text.
    EXPECT_EQ(gone.error(), display_text(file) + " is already gone");
}

TEST_F(StandinDisk, RecyclePathRefusesProtectedPaths) {
    // Setting USERPROFILE makes the profile's Documents folder protected.
    testing::set_env("USERPROFILE", (temp_.path() / "profile").native());
    make_file(temp_.path() / "profile" / "Documents" / "keep.txt", 1);
    const auto refused = recycle_path(temp_.path() / "profile" / "Documents");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), display_text(temp_.path() / "profile" / "Documents") +
                                   " is protected, Varnowlet will not touch it");
    EXPECT_TRUE(fs::exists(temp_.path() / "profile" / "Documents" / "keep.txt"));
    // The base fixture's TearDown does not unset USERPROFILE, so the test does it here.
    testing::unset_env("USERPROFILE");
}

TEST_F(StandinDisk, NamesThatAreNotUnicodeAreMovedAndShownByTheirRealName) {
    const auto folder = temp_.path() / "odd";
    // Byte 0xFF is not valid UTF-8 inside a name.
    const fs::path name(std::string("bad\xff name.bin"));
    make_file(folder / name, 5, "bytes");
    const DiskScan scan = scan_volume(folder, no_stop(), nullptr);
    ASSERT_EQ(scan.biggest.size(), 1u);
    // The shown name replaces the bad byte with U+FFFD, EF BF BD, while real_path keeps the
    // original bytes for the actions below.
    EXPECT_EQ(scan.biggest[0].name, "bad\xef\xbf\xbd name.bin");
    EXPECT_TRUE(is_valid_utf8(scan.biggest[0].path));
    ASSERT_TRUE(show_in_explorer(scan.biggest[0].real_path));
    ASSERT_TRUE(recycle_path(scan.biggest[0].real_path));
    EXPECT_EQ(testing::read_text(trash_files() / name), "bytes");
    // Explorer is given the real path, not the shown one.
    EXPECT_EQ(standin::explorer_requests().at(0).path, folder / name);
}

TEST_F(StandinDisk, NestedNamesThatAreNotUnicodeAreFoundAgain) {
    const auto root = temp_.path() / "odd";
    const fs::path top(std::string("top\xfe"));
    const fs::path inner(std::string("in\xff"));
    make_file(root / top / inner / "big.bin", 50);
    make_file(root / top / "small.bin", 5);
    const DiskScan scan = scan_volume(root, no_stop(), nullptr);
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].real_path, root / top);
    EXPECT_EQ(scan.entries[0].name, "top\xef\xbf\xbd");
    // The top entry's 55 bytes are big.bin's 50 plus small.bin's 5.
    EXPECT_EQ(scan.entries[0].bytes, 55u);
    ASSERT_EQ(scan.biggest.size(), 2u);
    EXPECT_EQ(scan.biggest[0].real_path.native(), (root / top / inner / "big.bin").native());
    EXPECT_EQ(scan.biggest[0].path, display_text(root / top / inner / "big.bin"));
    // top_folder uses the shown form of the name.
    EXPECT_EQ(scan.biggest[0].top_folder, "top\xef\xbf\xbd");
    EXPECT_EQ(scan.biggest[1].real_path.native(), (root / top / "small.bin").native());
}

TEST_F(StandinDisk, ExplorerSelectsFilesLinksAndMissingPathsAndOpensFolders) {
    make_file(temp_.path() / "f.txt", 1);
    ASSERT_TRUE(testing::make_symlink(temp_.path(), temp_.path() / "link", true));
    // A file, a link and a missing path are each selected in their folder rather than opened; the
    // link is not followed to the folder it names.
    for (const char* name : {"f.txt", "link", "missing"}) {
        ASSERT_TRUE(show_in_explorer(temp_.path() / name));
    }
    // A folder is opened itself rather than selected.
    ASSERT_TRUE(show_in_explorer(temp_.path()));
    const auto requests = standin::explorer_requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[0].select);
    EXPECT_TRUE(requests[1].select);
    EXPECT_TRUE(requests[2].select);
    EXPECT_FALSE(requests[3].select);
    EXPECT_EQ(requests[3].path, temp_.path());
}

// ---------------------------------------------------------------- cleaning

class StandinClean : public StandinDisk {
  protected:
    // The temp, Windows, local app data and profile folders all point into the test's temp folder;
    // only the temp folder is created.
    void SetUp() override {
        StandinDisk::SetUp();
        testing::set_env("TEMP", (temp_.path() / "temp").native());
        testing::set_env("SystemRoot", (temp_.path() / "Windows").native());
        testing::set_env("LOCALAPPDATA", (temp_.path() / "profile" / "AppData" / "Local").native());
        testing::set_env("USERPROFILE", (temp_.path() / "profile").native());
        fs::create_directories(temp_.path() / "temp");
    }
    void TearDown() override {
        // All four variables are cleared before the base fixture resets the disk and
        // XDG_DATA_HOME.
        for (const char* name : {"TEMP", "SystemRoot", "LOCALAPPDATA", "USERPROFILE"}) {
            testing::unset_env(name);
        }
        StandinDisk::TearDown();
    }
    fs::path temp() const { return temp_.path() / "temp"; }
};

TEST_F(StandinClean, MovesTheChildrenAndKeepsTheFolder) {
    make_file(temp() / "a.tmp", 100);
    make_file(temp() / "b.tmp", 20);
    make_file(temp() / "c.tmp", 3);
    fs::create_directories(temp() / "empty1");
    fs::create_directories(temp() / "empty2");
    // user-temp cleans the children of the TEMP folder.
    const auto moved = clean_target("user-temp");
    ASSERT_TRUE(moved) << moved.error().message;
    // 100 + 20 + 3 = 123 bytes over five entries: three files and two empty folders.
    EXPECT_EQ(*moved, (MovedCount{123, 5}));
    EXPECT_TRUE(fs::is_empty(temp()));
    EXPECT_TRUE(fs::exists(trash_files() / "empty2"));
    // A second run finds nothing and reports zero.
    EXPECT_EQ(*clean_target("user-temp"), (MovedCount{}));
}

TEST_F(StandinClean, ALinkChildMovesAsTheLinkAndATargetLinkIsRefused) {
    make_file(temp_.path() / "precious" / "keep.bin", 50);
    ASSERT_TRUE(testing::make_symlink(temp_.path() / "precious", temp() / "shortcut", true));
    const auto moved = clean_target("user-temp");
    ASSERT_TRUE(moved) << moved.error().message;
    // The link moves as itself: no bytes, one entry, and the folder it names is untouched.
    EXPECT_EQ(*moved, (MovedCount{0, 1}));
    EXPECT_TRUE(fs::is_symlink(trash_files() / "shortcut"));
    EXPECT_TRUE(fs::exists(temp_.path() / "precious" / "keep.bin"));

    ASSERT_TRUE(testing::make_symlink(temp_.path() / "precious", temp_.path() / "temp-link", true));
    // Now TEMP itself is a link, and the whole clean is refused.
    testing::set_env("TEMP", (temp_.path() / "temp-link").native());
    const auto refused = clean_target("user-temp");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, display_text(temp_.path() / "temp-link") +
                                           " is a link, Varnowlet will not clean through it");
    EXPECT_TRUE(fs::exists(temp_.path() / "precious" / "keep.bin"));
}

TEST_F(StandinClean, ACancelledMoveReportsOnlyWhatMoved) {
    for (int i = 0; i < 4; ++i) {
        make_file(temp() / ("f" + std::to_string(i)), 10);
    }
    standin::cancel_recycle_after(2);
    const auto result = clean_target("user-temp");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the move to the Recycle Bin was cancelled");
    // Only the two moved files, 2 × 10 bytes, are reported; the other two stay.
    EXPECT_EQ(result.error().moved, (MovedCount{20, 2}));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp()), fs::directory_iterator()), 2);

    // With zero moves allowed, even a single move is cancelled at once.
    standin::cancel_recycle_after(0);
    const auto single = recycle_path(temp() / "f3");
    ASSERT_FALSE(single);
    EXPECT_EQ(single.error(), "the move to the Recycle Bin was cancelled");
}

TEST_F(StandinClean, ProtectedChildrenStay) {
    // A temporary folder named Windows: its System32 child is protected wherever it lies.
    testing::set_env("TEMP", (temp_.path() / "Windows").native());
    // SystemRoot points elsewhere, so the protection checked below does not come from it.
    testing::set_env("SystemRoot", (temp_.path() / "WinRoot").native());
    make_file(temp_.path() / "Windows" / "System32" / "kernel.dll", 10);
    make_file(temp_.path() / "Windows" / "junk.tmp", 5);
    const auto moved = clean_target("user-temp");
    ASSERT_TRUE(moved) << moved.error().message;
    // Only junk.tmp's 5 bytes move; System32 and its file stay.
    EXPECT_EQ(*moved, (MovedCount{5, 1}));
    EXPECT_TRUE(fs::exists(temp_.path() / "Windows" / "System32" / "kernel.dll"));
    EXPECT_FALSE(fs::exists(temp_.path() / "Windows" / "junk.tmp"));
}

TEST_F(StandinClean, ATemporaryFolderAboveTheProfileIsRefused) {
    // The profile now lies inside TEMP, so cleaning TEMP would reach it and is refused as a whole.
    testing::set_env("USERPROFILE", (temp() / "me").native());
    make_file(temp() / "me" / "Documents" / "cv.doc", 10);
    const auto refused = clean_target("user-temp");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, display_text(temp()) + " is protected");
    EXPECT_TRUE(fs::exists(temp() / "me" / "Documents" / "cv.doc"));
}

TEST_F(StandinClean, TempAtAParentOfTheProfileIsRefused) {
    // TEMP is now the folder that holds the profile set in SetUp.
    testing::set_env("TEMP", temp_.path().native());
    const auto refused = clean_target("user-temp");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, display_text(temp_.path()) + " is protected");
    // The file system root is refused the same way.
    testing::set_env("TEMP", "/");
    EXPECT_EQ(clean_target("user-temp").error().message, "/ is protected");
}

} // namespace
} // namespace varnowlet
