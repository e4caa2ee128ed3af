// Storage tools on real temporary trees: sizes, caps, links, the protected-path rule, the
// finders and the cleanup catalogue. Nothing outside the test's own folders is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include "common/util.h"
#include "storage/cleanup.h"
#include "storage/disk.h"
#include "storage/disk_support.h"
#include "storage/finders.h"
#include "storage/protected_paths.h"
#include "storage/recycle.h"
#include "storage/recycle_bin.h"
#include "storage/siphash.h"
#include "storage/usage_scan.h"
#include "storage/walk.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;
using testing::make_file;
using testing::TempFolder;

// Each call makes a new flag set to false, so a test can raise its own stop without touching the
// flags passed elsewhere.
StopFlag no_stop() { return std::make_shared<std::atomic<bool>>(false); }

std::uint64_t now() { return now_unix(); }

// ---------------------------------------------------------------- categories and hashing

TEST(FileCategory, Table) {
    // A name's category comes from the text after its last dot, matched whole and without regard
    // to case. "archive.tar.gz" goes by "gz", "x.bundles" does not match "bundle", and "name." has
    // nothing to match. A bare "exe" or "log" is looked up as if it were the extension, while
    // "Makefile" matches nothing. The escaped literal is split because a hex escape would
    // otherwise swallow the 4 after it.
    const std::pair<const char*, const char*> cases[] = {
        {"clip.MKV", "Video"},
        {"notes.MD", "Documents"},
        {"font.woff2", "Fonts"},
        {"archive.tar.gz", "Archives"},
        {"Makefile", "Everything else"},
        {"name.", "Everything else"},
        {"exe", "Programs and data"},
        {"log", "Logs and dumps"},
        {"photo.JpEg", "Images"},
        {"song.flac", "Audio"},
        {"game.bundle", "Programs and data"},
        {"x.bundles", "Everything else"},
        {"caf\xc3\xa9.mp4", "Video"},
        {"a.m\xc3\xa9"
         "4",
         "Everything else"},
    };
    for (const auto& [name, category] : cases) {
        EXPECT_STREQ(file_category(name), category) << name;
    }
}

TEST(FileTime, ConvertsAndFloorsAt1970) {
    // 116444736000000000 ticks is 1970. One tick earlier floors to 0 in the unsigned form but is
    // negative in the signed one. A day plus 9999999 ticks, just short of one more second,
    // truncates to 86400. Tick 0 lies 11644473600 seconds before 1970.
    EXPECT_EQ(file_time_to_unix(116444736000000000ull), 0u);
    EXPECT_EQ(file_time_to_unix(116444736000000000ull - 1), 0u);
    EXPECT_EQ(file_time_to_unix(116444736000000000ull + 10000000ull * 86400 + 9999999), 86400u);
    EXPECT_LT(file_time_to_signed_unix(116444736000000000ull - 1), 0);
    EXPECT_EQ(file_time_to_signed_unix(0), -11644473600);
}

std::vector<unsigned char> counting_bytes(std::size_t n) {
    // Byte i holds i, wrapping at 256 through the cast.
    std::vector<unsigned char> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    return bytes;
}

TEST(SipHash, PublishedSipHash24Vectors) {
    // Key 00..0f: the reference implementation's vectors and the paper's 15-byte example.
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {0, 0x726fdb47dd0e0e31ull}, {1, 0x74f839c593dc67fdull}, {15, 0xa129ca6149be45e5ull}};
    for (const auto& [length, expected] : cases) {
        // Each length gets a fresh hasher; the 16 key bytes 00..0f are read as two little-endian
        // words.
        SipHasher hasher(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, 2, 4);
        const auto bytes = counting_bytes(length);
        hasher.write(bytes.data(), bytes.size());
        EXPECT_EQ(hasher.finish(), expected) << length;
    }
}

TEST(SipHash, SipHash13WithZeroKeysMatchesAnIndependentImplementation) {
    // CPython's siphash13 with a zero key (PYTHONHASHSEED=0) over bytes 00, 01, ...
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {1, 0x68a914128e01e473ull},  {7, 0x2f098ab0c751325aull},  {8, 0xead411e67ebe2eeaull},
        {15, 0xf30eb725bb91c9eaull}, {16, 0x8972188433a5c5b7ull}, {63, 0x385d3e39e5f37359ull}};
    for (const auto& [length, expected] : cases) {
        const auto bytes = counting_bytes(length);
        // The lengths fall on both sides of the 8-byte word boundaries (7 and 8, 15 and 16), so
        // partial final words and whole words are both hashed.
        SipHasher whole = siphash13();
        whole.write(bytes.data(), bytes.size());
        EXPECT_EQ(whole.finish(), expected) << length;
        // Fed one byte at a time, the stream gives the same digest.
        SipHasher pieces = siphash13();
        // One byte per write makes the hasher carry an incomplete word from call to call, and the
        // digest must not change.
        for (const auto byte : bytes) {
            pieces.write(&byte, 1);
        }
        EXPECT_EQ(pieces.finish(), expected) << length;
    }
}

// ---------------------------------------------------------------- protected paths

class ProtectedPath : public ::testing::Test {
  protected:
    // Every test in this fixture sees the same four variables, which place the system, profile,
    // program data and program files folders.
    void SetUp() override {
        testing::set_env("SystemRoot", "C:\\Windows");
        testing::set_env("USERPROFILE", "C:\\Users\\player");
        testing::set_env("ProgramData", "C:\\ProgramData");
        testing::set_env("ProgramFiles", "C:\\Program Files");
    }
};

TEST_F(ProtectedPath, Table) {
    // Each row is a path and whether it is refused. Roots of any drive or share, share paths,
    // relative, drive-relative and unplaceable paths, wildcards and stream suffixes are refused
    // outright. Spellings with dots, doubled or forward separators, device prefixes, trailing dots
    // or spaces, or another case fold to the folder they name. The profile, Documents, Desktop and
    // Roaming are refused, and so are parents such as Users and AppData. Files in Documents,
    // Downloads, AppData\Local, Windows\Temp and siblings like player2 are not.
    const std::pair<const char*, bool> cases[] = {
        // The rule's own cases.
        {"C:\\", true},
        {"c:", true},
        {"D:\\\\", true},
        {"", true},
        {"C:\\Windows\\System32\\drivers", true},
        {"D:\\Backup\\Windows\\WinSxS\\x", true},
        {"C:\\Windows", true},
        {"C:\\WINDOWS\\", true},
        {"C:\\Windows\\Temp", false},
        {"C:\\Users\\player", true},
        {"C:\\Users\\player\\Documents", true},
        {"C:\\Users\\player\\AppData\\Roaming", true},
        {"C:\\Users\\player\\Documents\\old.zip", false},
        {"C:\\Users\\player\\Downloads", false},
        {"D:\\a", false},
        // Other spellings of protected folders.
        {"C:\\Windows\\Temp\\..\\System32", true},
        {"C:\\Windows\\.\\System32", true},
        {"C:\\Windows\\\\System32\\", true},
        {"C:/Windows/System32", true},
        {"\\\\?\\C:\\Windows\\System32", true},
        {"\\\\.\\C:\\Windows", true},
        {"C:\\Windows.\\System32", true},
        {"C:\\Windows \\", true},
        {"C:\\Users\\player\\Documents. ", true},
        {"C:\\USERS\\PLAYER\\DESKTOP", true},
        // Every drive root in any form.
        {"\\\\?\\C:\\", true},
        {"\\\\.\\C:", true},
        {"C:\\Windows\\Temp\\..\\..", true},
        {"C:\\..\\..\\", true},
        {"C:\\.", true},
        {"C:\\ ", true},
        {"/", true},
        {"\\\\server\\share", true},
        {"\\\\?\\UNC\\server\\share\\", true},
        // Only full drive paths are taken: a share may be a drive in another spelling.
        {"\\\\server\\share\\games\\old", true},
        {"\\\\localhost\\C$\\Users\\player\\Documents", true},
        {"\\\\?\\UNC\\localhost\\C$\\Users\\player\\Documents", true},
        {"\\Users\\player\\Documents", true},
        {"\\\\.\\C:\\Users\\player\\Downloads", true},
        // Patterns the shell would expand, and streams of a folder.
        {"C:\\Users\\player\\Doc*", true},
        {"C:\\Users\\player\\*", true},
        {"C:\\Users\\player\\Documen?", true},
        {"C:\\Users\\player\\Downloads\\*.tmp", true},
        {"C:\\Users\\player\\Documen<", true},
        {"C:\\Users\\player\\Documents::$INDEX_ALLOCATION", true},
        {"C:\\Users\\player\\Documents:$I30:$INDEX_ALLOCATION", true},
        {"C:\\Users\\player\\Downloads\\x.bin:hidden", true},
        // Case beyond ASCII, folded fully: "ſ" is "s".
        {"C:\\WINDOWS\\ſYSTEM32", true},
        {"C:\\Users\\PLAYER\\DOCUMENTS", true},
        {"C:\\Users\\player\\Downloads\\ok.bin", false},
        // Parents of protected folders.
        {"C:\\Users", true},
        {"C:\\Users\\player\\AppData", true},
        {"C:\\ProgramData", true},
        {"C:\\Program Files", true},
        {"C:\\Users\\player\\AppData\\Local", false},
        {"C:\\Users\\player2", false},
        {"C:\\Program Files\\Game", false},
        // What cannot be placed.
        {"relative\\folder", true},
        {"C:folder", true},
        {"\\\\?\\Volume{12345678-0000-0000-0000-000000000000}\\x", true},
        {"//tmp/varnowlet/cache", true},
    };
    // The path streamed with each row names any row that fails, and the rest still run.
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(is_protected_path(path), expected) << path;
    }
    // A POSIX path is a full path on the stand-in only; on Windows it hangs off the current drive.
    EXPECT_EQ(is_protected_path("/tmp/varnowlet/cache"), !testing::posix_paths());
}

TEST(ProtectedPathCase, NamesCompareWithFullCaseFolding) {
    // The profile name goes beyond ASCII: its upper-case form still matches, while a plain E does
    // not, so folding keeps accents. "STRASSE" against "straße" shows the full folding, where one
    // letter becomes two and the lengths differ.
    testing::set_env("SystemRoot", "C:\\Windows");
    testing::set_env("USERPROFILE", "C:\\Users\\Zoë");
    EXPECT_TRUE(is_protected_path("C:\\Users\\ZOË\\Documents"));
    EXPECT_TRUE(is_protected_path("C:\\USERS\\ZOË"));
    EXPECT_TRUE(is_protected_path("C:\\Users\\zoë\\AppData\\Roaming\\"));
    EXPECT_FALSE(is_protected_path("C:\\Users\\ZOË\\Downloads"));
    EXPECT_FALSE(is_protected_path("C:\\Users\\ZOE\\Documents"));
    testing::set_env("USERPROFILE", "C:\\Users\\STRASSE");
    EXPECT_TRUE(is_protected_path("C:\\Users\\straße\\Desktop"));
}

TEST(ProtectedPathWithoutVariables, OnlyTheFixedStepsApply) {
    // With the four variables gone, neither the Windows folder nor the profile is placed, so both
    // are allowed. Fixed names such as SysWOW64 and every drive root stay refused.
    testing::unset_env("SystemRoot");
    testing::unset_env("USERPROFILE");
    testing::unset_env("ProgramData");
    testing::unset_env("ProgramFiles");
    EXPECT_FALSE(is_protected_path("C:\\Windows"));
    EXPECT_FALSE(is_protected_path("C:\\Users\\player"));
    EXPECT_TRUE(is_protected_path("C:\\Windows\\SysWOW64\\x"));
    EXPECT_TRUE(is_protected_path("E:\\"));
}

TEST(CanonicalForCompare, Forms) {
    EXPECT_EQ(normalise_for_compare("C:\\Games\\//"), "c:\\games");
    EXPECT_EQ(canonical_for_compare("\\\\?\\C:\\Games\\.\\x\\..\\Y. "), "c:\\games\\y");
    EXPECT_EQ(canonical_for_compare("\\\\?\\UNC\\Srv\\Share\\A"), "\\\\srv\\share\\a");
}

// ---------------------------------------------------------------- protected paths on disk

// Other spellings of a protected folder that exists. Every row runs on both systems; a row that
// names nothing on one of them (Windows takes ".." by the text) must still move nothing.
class ProtectedOnDisk : public ::testing::Test {
  protected:
    // Both variables are saved before they change, so TearDown can restore them or unset those
    // that were unset. XDG_DATA_HOME keeps any trash move inside the test's folder.
    void SetUp() override {
        for (const char* name : {"USERPROFILE", "XDG_DATA_HOME"}) {
            saved_.emplace_back(name, platform::env_var(name));
        }
        // The profile's name goes beyond ASCII, so every spelling also tests case folding;
        // letter.txt is the file every row must leave in place.
        profile_ = temp_.path() / path_from_utf8("Zoë");
        make_file(documents() / "letter.txt", 10);
        make_file(profile_ / "Downloads" / "setup.bin", 10);
        testing::set_env("USERPROFILE", display_text(profile_));
        testing::set_env("XDG_DATA_HOME", display_text(temp_.path() / "data"));
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                testing::set_env(name, *value);
            } else {
                testing::unset_env(name);
            }
        }
    }
    fs::path documents() const { return profile_ / "Documents"; }

    // The text with backslashes and without its drive: "\users\...".
    static std::string root_relative(const fs::path& path) {
        std::string text = display_text(path);
        // Only a leading drive letter and colon are cut; a POSIX path just has its slashes turned.
        if (text.size() >= 2 && text[1] == ':') {
            text.erase(0, 2);
        }
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    TempFolder temp_;
    // links_ follows temp_, so it is destroyed first and host links go before the folders holding
    // them.
    testing::LinksMade links_;
    fs::path profile_;
};

TEST_F(ProtectedOnDisk, EverySpellingOfAProtectedFolderIsRefused) {
    struct Row {
        std::string path;
        bool may_name_nothing = false;
    };
    const std::string docs = display_text(documents());
    std::string upper = docs;
    // rfind picks the last occurrence, the profile's own name, so any earlier match in the
    // temporary path is left alone.
    upper.replace(upper.rfind("Zoë"), std::string("Zoë").size(), "ZOË");
    // Rows: the plain path, wildcard forms, a stream suffix, root-relative and localhost C$ share
    // forms, and an upper-case form. Two POSIX forms follow: an extra leading slash, and the same
    // folder reached through /proc/self/root. Each must be refused by the rule whether or not it
    // names anything on this system.
    std::vector<Row> rows = {
        {docs},
        {display_text(profile_ / "Doc*")},
        {display_text(profile_ / "*")},
        {display_text(profile_ / "Documen?")},
        {docs + "::$INDEX_ALLOCATION"},
        {root_relative(documents())},
        {"\\\\localhost\\C$" + root_relative(documents())},
        {"\\\\?\\UNC\\localhost\\C$" + root_relative(documents())},
        {upper},
        {"/" + docs},
        {"/proc/self/root" + docs},
    };
    // Added only where the system keeps a distinct 8.3 form.
    if (const auto short_form = testing::short_path(documents())) {
        rows.push_back({display_text(*short_form)});
    }
    // Both links are needed for their rows. alias reaches Documents through a linked profile.
    // into/../Documents reaches it only where .. is taken after following the link (POSIX), not by
    // the text (Windows), hence its may_name_nothing flag.
    const bool links = testing::make_symlink(profile_, temp_.path() / "alias", true) &&
                       testing::make_symlink(profile_ / "Downloads", temp_.path() / "into", true);
    if (links) {
        rows.push_back({display_text(temp_.path() / "alias" / "Documents")});
        rows.push_back({display_text(temp_.path() / "into" / ".." / "Documents"), true});
    }
    for (const auto& row : rows) {
        // A row passes when the rule refuses it, or when it may name nothing and does; either way
        // recycle_path must fail and letter.txt must survive, and the ASSERT stops at the first
        // row that moved it.
        const bool names_nothing = !platform::entry_info(path_from_utf8(row.path));
        EXPECT_TRUE(is_protected_path(row.path) || (row.may_name_nothing && names_nothing))
            << row.path;
        EXPECT_FALSE(recycle_path(path_from_utf8(row.path))) << row.path;
        ASSERT_TRUE(fs::exists(documents() / "letter.txt")) << row.path;
    }
    // What lies inside is not protected, in any spelling.
    EXPECT_FALSE(is_protected_path(display_text(profile_ / "Downloads" / "setup.bin")));
    // Even reached through the alias link, a file in Downloads is still not protected.
    if (links) {
        EXPECT_FALSE(
            is_protected_path(display_text(temp_.path() / "alias" / "Downloads" / "setup.bin")));
    } else {
        std::printf("note: links cannot be made here; their rows did not run\n");
    }
}

// ---------------------------------------------------------------- sizes and the usage scan

std::vector<std::string> names_of(const std::vector<UsageEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

TEST(DirSize, FilesFoldersAndMissing) {
    TempFolder temp;
    make_file(temp.path() / "t" / "a.bin", 100);
    make_file(temp.path() / "t" / "sub" / "b.bin", 20);
    fs::create_directories(temp.path() / "t" / "empty");
    // The empty folder adds nothing and folders are not counted as files, so 100 + 20 bytes in 2
    // files. A single file sizes as itself, and a missing path gives zeros with 1 in the third
    // figure.
    EXPECT_EQ(dir_size(temp.path() / "t"), (DirSize{120, 2, 0}));
    EXPECT_EQ(dir_size(temp.path() / "t" / "a.bin"), (DirSize{100, 1, 0}));
    EXPECT_EQ(dir_size(temp.path() / "missing"), (DirSize{0, 0, 1}));
}

TEST(ScanVolume, SizesSortsAndSkips) {
    TempFolder temp;
    const auto root = temp.path() / "root";
    make_file(root / "top.iso", 500);
    make_file(root / "note.txt", 10);
    make_file(root / "games" / "big.pak", 1000);
    make_file(root / "games" / "a" / "b" / "Recovery" / "hidden.bin", 7777);
    make_file(root / "games" / "a" / "clip.mp4", 300);
    make_file(root / "music" / "song.mp3", 50);
    make_file(root / "$Recycle.Bin" / "old.bin", 9999);
    make_file(root / "System Volume Information" / "x.bin", 9999);
    fs::create_directories(root / "empty");

    const auto progress = ScanProgress::create();
    const DiskScan scan = scan_volume(root, no_stop(), progress);
    EXPECT_EQ(scan.root, display_text(root));
    // Top-level entries come largest first: games 1000 + 300 = 1300, top.iso 500, music 50,
    // note.txt 10, empty 0. The 7777 bytes under Recovery and the $Recycle.Bin and System Volume
    // Information folders are skipped, so the total is 1860 bytes in 5 files.
    EXPECT_EQ(names_of(scan.entries),
              (std::vector<std::string>{"games", "top.iso", "music", "note.txt", "empty"}));
    EXPECT_EQ(scan.bytes, 1860u);
    EXPECT_EQ(scan.files, 5u);
    EXPECT_EQ(scan.folders, 3u);
    EXPECT_EQ(scan.unreadable, 0u);
    EXPECT_FALSE(scan.stopped);
    EXPECT_EQ(scan.entries[0].bytes, 1300u);
    EXPECT_EQ(scan.entries[0].files, 2u);
    EXPECT_TRUE(scan.entries[0].is_folder);
    EXPECT_EQ(progress->bytes.load(), 1860u);
    EXPECT_EQ(progress->files.load(), 5u);

    // The biggest list spans the tree, largest first: big.pak 1000, top.iso 500, clip.mp4 300,
    // then the two small files; a root-level file has an empty top_folder.
    ASSERT_EQ(scan.biggest.size(), 5u);
    EXPECT_EQ(scan.biggest[0].name, "big.pak");
    EXPECT_EQ(scan.biggest[0].top_folder, "games");
    EXPECT_EQ(scan.biggest[0].category, "Programs and data");
    EXPECT_EQ(scan.biggest[1].name, "top.iso");
    EXPECT_EQ(scan.biggest[1].top_folder, "");
    EXPECT_EQ(scan.biggest[2].path, display_text(root / "games" / "a" / "clip.mp4"));
    EXPECT_GT(scan.volume_total, 0u);

    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> categories;
    for (const auto& category : scan.categories) {
        categories[category.name] = {category.bytes, category.files};
    }
    // Five categories for the five kinds of file, sorted by bytes, so the category of the
    // 1000-byte .pak comes first.
    EXPECT_EQ(categories.size(), 5u);
    EXPECT_EQ(categories["Programs and data"],
              std::make_pair(std::uint64_t{1000}, std::uint64_t{1}));
    EXPECT_EQ(categories["Archives"], std::make_pair(std::uint64_t{500}, std::uint64_t{1}));
    EXPECT_EQ(scan.categories.front().name, "Programs and data");
}

TEST(ScanVolume, MissingRootAndEarlyStop) {
    TempFolder temp;
    const DiskScan missing = scan_volume(temp.path() / "nothing", no_stop(), nullptr);
    EXPECT_TRUE(missing.entries.empty());
    // A missing root gives all zeros and is not marked stopped.
    EXPECT_EQ(missing.bytes + missing.files + missing.folders + missing.unreadable, 0u);
    EXPECT_FALSE(missing.stopped);

    make_file(temp.path() / "r" / "root.mp4", 40);
    make_file(temp.path() / "r" / "sub" / "x.bin", 400);
    auto stop = no_stop();
    // With stop raised before the scan, only the root's own listing is taken. root.mp4 is counted,
    // while sub is neither entered nor listed, and that one file alone fills both the categories
    // and the biggest list.
    stop->store(true);
    const DiskScan stopped = scan_volume(temp.path() / "r", stop, nullptr);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(names_of(stopped.entries), std::vector<std::string>{"root.mp4"});
    EXPECT_EQ(stopped.bytes, 40u);
    ASSERT_EQ(stopped.categories.size(), 1u);
    EXPECT_EQ(stopped.categories[0].name, "Video");
    ASSERT_EQ(stopped.biggest.size(), 1u);
}

// The second pass as one walk over all top-level folders, smallest first, last in first out,
// then one stable sort: what the sizing, shared out over threads, must give to the byte.
std::vector<std::string> walked_biggest(const fs::path& root, const DiskScan& scan) {
    // A model of the second pass. Root files come first in listing order, then top-level folders
    // pushed in scan order (largest first), so the smallest is popped first. Folders deeper than
    // six are skipped, and the stable sort keeps discovery order among equal sizes before the
    // first 40 are taken.
    std::vector<std::pair<std::uint64_t, std::string>> met;
    std::vector<std::pair<fs::path, int>> stack;
    const auto root_listing = platform::list_folder(root);
    // .value() throws if the root cannot be listed, which fails the test.
    for (const auto& entry : root_listing.value()) {
        if (!entry.is_folder) {
            met.emplace_back(entry.size, display_text(root / entry.name));
        }
    }
    for (const auto& entry : scan.entries) {
        if (entry.is_folder) {
            stack.emplace_back(entry.real_path, 1);
        }
    }
    while (!stack.empty()) {
        auto [folder, depth] = stack.back();
        stack.pop_back();
        if (depth > 6) {
            continue;
        }
        const auto listing = platform::list_folder(folder);
        for (const auto& entry : listing.value()) {
            if (entry.is_folder) {
                stack.emplace_back(folder / entry.name, depth + 1);
            } else {
                met.emplace_back(entry.size, display_text(folder / entry.name));
            }
        }
    }
    std::stable_sort(met.begin(), met.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < met.size() && i < 40; ++i) {
        paths.push_back(met[i].second);
    }
    return paths;
}

TEST(ScanVolume, SharedOutSizingKeepsTheOrderOfOneWalk) {
    TempFolder temp;
    const auto root = temp.path() / "root";
    // A fixed seed builds the same tree on every run.
    std::mt19937 random(7);
    // Few distinct sizes, so most files tie; top-level folders of equal totals; a deep chain.
    std::uniform_int_distribution<int> size(1, 4);
    std::uniform_int_distribution<int> width(0, 3);
    std::vector<std::pair<fs::path, int>> folders;
    // 40 top-level folders, each with 1 to 4 files of 100 to 400 bytes. Folders above depth 8 get
    // 0 to 3 subfolders, so some files may lie deeper than the six levels the second pass reads.
    for (int top = 0; top < 40; ++top) {
        folders.emplace_back(root / ("t" + std::to_string(top)), 1);
    }
    while (!folders.empty()) {
        auto [folder, depth] = folders.back();
        folders.pop_back();
        fs::create_directories(folder);
        for (int f = width(random) + 1; f > 0; --f) {
            make_file(folder / ("f" + std::to_string(f) + ".bin"), 100 * size(random));
        }
        for (int sub = depth < 8 ? width(random) : 0; sub > 0; --sub) {
            folders.emplace_back(folder / ("d" + std::to_string(sub)), depth + 1);
        }
    }
    // The loose root file has the largest size, ties with many folder files and must stay ahead of
    // them, since root files are met first.
    make_file(root / "loose.bin", 400);
    const DiskScan scan = scan_volume(root, no_stop(), nullptr);
    // More than 200 files make ties at each of the four sizes certain.
    ASSERT_GT(scan.files, 200u);
    std::vector<std::string> biggest;
    for (const auto& file : scan.biggest) {
        biggest.push_back(file.path);
    }
    EXPECT_EQ(biggest, walked_biggest(root, scan));
    // Equal totals keep the listing order: root files first, then the folders as listed.
    std::vector<std::string> listed;
    const auto listing = platform::list_folder(root);
    for (const auto& entry : listing.value()) {
        listed.push_back(display_text(entry.name));
    }
    // Sizes never grow down the list, equal sizes of one kind keep the listing's order, and each
    // entry matches dir_size of its real path to the byte.
    for (std::size_t i = 1; i < scan.entries.size(); ++i) {
        const auto& before = scan.entries[i - 1];
        const auto& after = scan.entries[i];
        ASSERT_GE(before.bytes, after.bytes);
        if (before.bytes == after.bytes && before.is_folder == after.is_folder) {
            EXPECT_LT(std::find(listed.begin(), listed.end(), before.name),
                      std::find(listed.begin(), listed.end(), after.name));
        }
        EXPECT_EQ(dir_size(after.real_path).bytes, after.bytes);
    }
}

TEST(ScanVolume, BiggestIsCutAt40AndSecondPassStopsBelowDepthSix) {
    TempFolder temp;
    const auto root = temp.path() / "root";
    // 45 files of 1001 to 1045 bytes, plus a chain that puts levelN.mkv of 100000 + N bytes at
    // depth N, from 1 to 7.
    for (int i = 1; i <= 45; ++i) {
        make_file(root / "top" / ("f" + std::to_string(i) + ".bin"), 1000 + i);
    }
    // Depth 6 is the deepest folder the second pass reads (the top-level folder is depth 1).
    fs::path folder = root / "deep";
    for (int depth = 1; depth <= 7; ++depth) {
        make_file(folder / ("level" + std::to_string(depth) + ".mkv"), 100000 + depth);
        folder /= "d";
    }
    const DiskScan scan = scan_volume(root, no_stop(), nullptr);
    // files counts all 52 (45 + 7), but the biggest list and the categories come from the second
    // pass. level7 is left out, so six videos lead with level6 first, and f45 down to f12 fill the
    // other 34 of the 40 places.
    EXPECT_EQ(scan.files, 52u);
    ASSERT_EQ(scan.biggest.size(), 40u);
    EXPECT_EQ(scan.biggest[0].name, "level6.mkv");
    EXPECT_EQ(scan.biggest[5].name, "level1.mkv");
    EXPECT_EQ(scan.biggest[6].name, "f45.bin");
    EXPECT_EQ(scan.biggest[39].name, "f12.bin");
    const auto video = std::find_if(scan.categories.begin(), scan.categories.end(),
                                    [](const auto& c) { return c.name == "Video"; });
    ASSERT_NE(video, scan.categories.end());
    EXPECT_EQ(video->files, 6u);
}

TEST(ScanVolume, DriveDesignatorMeansTheRoot) {
    // A bare drive designator walks the drive's root, not its current folder.
    EXPECT_EQ(platform::walk_root(fs::path("C:")), platform::walk_root(fs::path("C:\\")));
}

// ---------------------------------------------------------------- read-only walks

struct Snapshot {
    // Keyed by display path, so two snapshots compare entry by entry.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> times; // path: (access, write)
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const fs::path& root) {
    Snapshot shot;
    std::vector<fs::path> stack{root};
    while (!stack.empty()) {
        const auto folder = stack.back();
        stack.pop_back();
        const auto listing = platform::list_folder(folder);
        if (!listing) {
            continue;
        }
        for (const auto& entry : *listing) {
            shot.times[display_text(folder / entry.name)] = {entry.accessed, entry.modified};
            // Links are recorded but not entered, and folders that cannot be listed are skipped,
            // so a looped link cannot keep the walk going.
            if (entry.is_folder && !entry.is_link) {
                stack.push_back(folder / entry.name);
            }
        }
    }
    return shot;
}

TEST(ReadOnly, ScansAndFindersChangeNothing) {
    TempFolder temp;
    const auto root = temp.path() / "tree";
    make_file(root / "a" / "one.bin", 70000, "same");
    make_file(root / "b" / "two.bin", 70000, "same");
    make_file(root / "b" / "c" / "old.log", 5000);
    make_file(root / "top.txt", 3);
    // Access times ahead of write times and recent: no system updates them on a mere read
    // unless the walk itself does.
    const auto t = static_cast<std::int64_t>(now());
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        all.push_back(entry.path());
    }
    // The root gets the same times, though the snapshot records only what lies under it.
    all.push_back(root);
    for (const auto& path : all) {
        // Access an hour ahead and write ten days back.
        ASSERT_TRUE(testing::set_file_times(path, t + 3600, t - 86400 * 10));
    }
    const Snapshot before = snapshot(root);
    // Seven entries under root: a, b, b/c and the four files.
    ASSERT_EQ(before.times.size(), 7u);

    scan_volume(root, no_stop(), nullptr);
    // one.bin and two.bin share their size and their leading "same" with the rest zero, so they
    // form the one group; old.log and top.txt have sizes of their own.
    EXPECT_EQ(find_duplicates(root, 1, no_stop()).size(), 1u);
    find_stale_files(root, 0, 0, no_stop());
    dir_size(root);
    // Nothing the four walks did may show in any access or write time.
    EXPECT_EQ(snapshot(root), before);
}

// ---------------------------------------------------------------- deep trees and links

// The entries of an open folder by name, with their sizes and kinds.
std::map<std::string, platform::ListedEntry> listed_by_name(const platform::FolderState& folder,
                                                            const platform::NativePath& path) {
    platform::FolderListing listing;
    std::map<std::string, platform::ListedEntry> entries;
    // A failed listing gives the same empty map as an empty folder.
    if (!platform::list_open_folder(folder, listing, [&] { return path; })) {
        return entries;
    }
    for (const auto& entry : listing.entries) {
        // Keyed by each entry's name as display text.
        entries[display_text(platform::NativePath(listing.name(entry)))] = entry;
    }
    return entries;
}

TEST(OpenFolders, SubfoldersOpenByNameFromTheirParent) {
    TempFolder temp;
    const auto root = temp.path() / "root";
    make_file(root / "a.bin", 10);
    make_file(root / "sub" / "b.bin", 20);
    fs::create_directories(root / "sub" / "inner");
    auto folder = platform::open_folder(root.native());
    ASSERT_TRUE(folder);
    // Only the two direct children are listed: a.bin with its size, and sub as a folder that is
    // not a link.
    const auto top = listed_by_name(**folder, root.native());
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top.at("a.bin").size, 10u);
    EXPECT_FALSE(top.at("a.bin").is_folder);
    EXPECT_TRUE(top.at("sub").is_folder);
    EXPECT_FALSE(top.at("sub").is_link);

    auto sub = platform::open_child_folder(**folder, fs::path("sub").native());
    ASSERT_TRUE(sub);
    folder = std::unexpected(0u); // the parent closed: the child stays usable
    const auto inside = listed_by_name(**sub, (root / "sub").native());
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside.at("b.bin").size, 20u);
    EXPECT_TRUE(inside.at("inner").is_folder);

    platform::FolderListing listing;
    const auto missing = platform::open_child_folder(**sub, fs::path("none").native());
    // A missing child may fail to open or fail to list; either way no listing may succeed.
    EXPECT_FALSE(missing && platform::list_open_folder(**missing, listing, [&] {
                     return (root / "sub" / "none").native();
                 }));
}

TEST(Walks, TenThousandLevelsDeep) {
    TempFolder temp;
    const auto root = temp.path() / "deep";
    fs::create_directories(root);
    // Checked before anything deep is made, so a skipped run leaves only the empty root.
    if (!testing::deep_paths_supported()) {
        GTEST_SKIP() << "Wine maps every path onto the host's, which ends at 4096 bytes";
    }
    // 10000 levels with a 1-byte file every 1000th: 10 files and 10 bytes, the shallowest at depth
    // 1000.
    const int reached = testing::make_deep_tree(root, 10000, 1000);
    if (reached < 10000) {
        // Split before skipping, because GTEST_SKIP returns and TempFolder must still be able to
        // remove whatever was made.
        testing::split_deep_tree(root, 80);
        GTEST_SKIP() << "this system stops nested folders at depth " << reached;
    }
    const DiskScan scan = scan_volume(root, no_stop(), nullptr);
    EXPECT_EQ(scan.files, 10u);
    EXPECT_EQ(scan.bytes, 10u);
    EXPECT_EQ(scan.unreadable, 0u);
    EXPECT_EQ(dir_size(root), (DirSize{10, 10, 0}));
    // The finders read folders down to 14 levels only: none of those holds a file.
    EXPECT_TRUE(find_stale_files(root, 0, 0, no_stop()).empty());
    // Chains of 80 levels let the temporary folder's removal take the tree apart.
    testing::split_deep_tree(root, 80);
}

TEST(Walks, MoreWaitingFoldersThanAreKeptOpenAreOpenedByTheirPaths) {
    TempFolder temp;
    const auto root = temp.path() / "wide";
    // A chain of 400 levels, each with four leaf folders of one file beside the next level:
    // a walk that goes down first leaves a parent waiting at nearly every level, more than
    // it keeps open. The next level is made first, so listings in reverse order of making
    // (tmpfs) list it last.
    fs::path level = root;
    for (int depth = 0; depth < 400; ++depth) {
        const auto next = level / ("d" + std::to_string(depth));
        fs::create_directories(next);
        for (int leaf = 0; leaf < 4; ++leaf) {
            make_file(level / ("x" + std::to_string(depth) + "-" + std::to_string(leaf)) / "f",
                      1 + leaf);
        }
        level = next;
    }
    // Each level's 4 leaf folders hold files of 1, 2, 3 and 4 bytes: 10 bytes and 4 files a level,
    // 4000 bytes and 1600 files in all; the folders count as no files.
    EXPECT_EQ(dir_size(root), (DirSize{400 * 10, 400 * 4, 0}));
    const DiskScan scan = scan_volume(root, no_stop(), nullptr);
    EXPECT_EQ(scan.bytes, 400u * 10);
    EXPECT_EQ(scan.files, 400u * 4);
    EXPECT_EQ(scan.unreadable, 0u);
}

TEST(Walks, LinksAreNeitherFollowedNorCounted) {
    TempFolder temp;
    // Declared after temp, so host links go before the folders holding them.
    testing::LinksMade links;
    const auto root = temp.path() / "root";
    make_file(root / "real" / "data.bin", 64, "payload");
    make_file(root / "real" / "copy.bin", 64, "payload");
    make_file(temp.path() / "outside" / "x1.bin", 64, "outside");
    make_file(temp.path() / "outside" / "x2.bin", 64, "outside");
    // loop points back at root from inside it, and through leads outside; both are folder links
    // and the test needs both.
    if (!testing::make_symlink(root, root / "real" / "loop", true) ||
        !testing::make_symlink(temp.path() / "outside", root / "through", true)) {
        GTEST_SKIP() << "this system cannot create symbolic links here";
    }
    // Under Wine a link to a file is not told from the file: only the folder links run there.
    const bool file_link =
        testing::make_symlink(root / "real" / "data.bin", root / "file-link.bin", false);
    // On POSIX the file link must be made; on Windows and Wine it may fail.
    EXPECT_TRUE(file_link || !testing::posix_paths());
    const DiskScan scan = scan_volume(root, no_stop(), nullptr);
    // Only real is an entry. Neither folder link nor the file link is listed, followed or counted,
    // so the scan finds 2 files of 64 bytes.
    EXPECT_EQ(names_of(scan.entries), std::vector<std::string>{"real"});
    EXPECT_EQ(scan.files, 2u);
    EXPECT_EQ(scan.bytes, 128u);
    EXPECT_EQ(dir_size(root), (DirSize{128, 2, 0}));
    // A link sized directly gives an empty result, not even an unreadable count.
    EXPECT_EQ(dir_size(root / "through"), (DirSize{}));
    // The outside copies are also identical but lie beyond a link, so only the pair in real forms
    // a group, with its paths in name order.
    const auto groups = find_duplicates(root, 1, no_stop());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].paths,
              (std::vector<std::string>{display_text(root / "real" / "copy.bin"),
                                        display_text(root / "real" / "data.bin")}));
    EXPECT_EQ(find_stale_files(root, 0, 0, no_stop()).size(), 2u);
}

// ---------------------------------------------------------------- duplicate finder

TEST(Duplicates, GroupsBySizeAndContent) {
    TempFolder temp;
    const auto root = temp.path() / "root";
    const std::uint64_t mib = 1024 * 1024;
    make_file(root / "b" / "copy.bin", 60 * mib, "alpha");
    make_file(root / "a" / "game.bin", 60 * mib, "alpha");
    make_file(root / "c" / "other.bin", 60 * mib, "gamma");
    make_file(root / "d" / "small1.bin", 49 * mib, "x");
    make_file(root / "d" / "small2.bin", 49 * mib, "x");
    make_file(root / "$Recycle.Bin" / "game.bin", 60 * mib, "alpha");
    make_file(root / "e" / "empty1", 0);
    make_file(root / "e" / "empty2", 0);

    // With a 50 MiB floor the alpha pair groups. other.bin matches in size only, the 49 MiB pair
    // is too small, and the copy under $Recycle.Bin is skipped. wasted is size × (count − 1) = 60
    // MiB, and paths come sorted with a/game.bin first.
    const auto groups = find_duplicates(root, 50 * mib, no_stop());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].count, 2u);
    EXPECT_EQ(groups[0].size, 60 * mib);
    EXPECT_EQ(groups[0].wasted, 60 * mib);
    EXPECT_EQ(groups[0].paths, (std::vector<std::string>{display_text(root / "a" / "game.bin"),
                                                         display_text(root / "b" / "copy.bin")}));
    EXPECT_EQ(groups[0].real_paths[0], root / "a" / "game.bin");
    // Zero-byte files are never grouped, even with a floor of 0.
    EXPECT_TRUE(find_duplicates(root / "e", 0, no_stop()).empty());
    // The summary reads size 2 GiB, 3 copies and 4 GiB wasted, each shown with one decimal.
    EXPECT_EQ(dup_group_summary(DupGroup{{}, 2ull << 30, 3, 4ull << 30, {}}),
              "3 copies of 2.0 GiB, keeping one would free 4.0 GiB");
}

TEST(Duplicates, FilesOverFourGiBAreLeftOut) {
    TempFolder temp;
    // The two 5 GiB files are over the 4 GiB limit and left out, so the 1 MiB pair is the only
    // group.
    make_file(temp.path() / "a.bin", 5ull << 30);
    make_file(temp.path() / "b.bin", 5ull << 30);
    make_file(temp.path() / "c.bin", 1ull << 20);
    make_file(temp.path() / "d.bin", 1ull << 20);
    const auto groups = find_duplicates(temp.path(), 1, no_stop());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].size, 1ull << 20);
}

TEST(Duplicates, CapsAt800HashedFilesAnd20Groups) {
    TempFolder temp;
    // 900 identical 1000-byte files: hashing stops at 800, so the group holds 800 and wastes 799 ×
    // 1000 = 799000.
    for (int i = 0; i < 900; ++i) {
        make_file(temp.path() / "many" / ("c" + std::to_string(i)), 1000, "same");
    }
    auto groups = find_duplicates(temp.path() / "many", 1, no_stop());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].count, 800u);
    EXPECT_EQ(groups[0].wasted, 799000u);

    // 25 pairs of 100 × i bytes, each with its own content. Only 20 groups stay, largest waste
    // first, from pair 25 (2500) down to pair 6 (600).
    for (int i = 1; i <= 25; ++i) {
        const std::string content = "pair" + std::to_string(i);
        make_file(temp.path() / "pairs" / ("a" + std::to_string(i)), 100 * i, content);
        make_file(temp.path() / "pairs" / ("b" + std::to_string(i)), 100 * i, content);
    }
    groups = find_duplicates(temp.path() / "pairs", 1, no_stop());
    ASSERT_EQ(groups.size(), 20u);
    EXPECT_EQ(groups.front().wasted, 2500u);
    EXPECT_EQ(groups.back().wasted, 600u);
}

// ---------------------------------------------------------------- untouched files

TEST(StaleFiles, AgeSizeAndDepth) {
    TempFolder temp;
    const auto root = temp.path() / "root";
    const std::uint64_t mib = 1024 * 1024;
    const auto t = static_cast<std::int64_t>(now());
    const std::int64_t day = 86400;
    struct Case {
        const char* name;
        std::uint64_t size;
        std::int64_t accessed;
    };
    // Write times are all 1000 days back, so the access time decides. With 365 days and a 100 MiB
    // floor, old (400 days) and exact (365, the bound counting) qualify. recent is a day short,
    // small is below the floor, and future was accessed after now.
    const Case cases[] = {
        {"old.bin", 200 * mib, t - 400 * day},   {"recent.bin", 200 * mib, t - 364 * day},
        {"exact.bin", 150 * mib, t - 365 * day}, {"small.bin", 99 * mib, t - 900 * day},
        {"future.bin", 300 * mib, t + 30 * day},
    };
    for (const auto& c : cases) {
        make_file(root / "f" / c.name, c.size);
        ASSERT_TRUE(testing::set_file_times(root / "f" / c.name, c.accessed, t - 1000 * day));
    }
    auto stale = find_stale_files(root, 365, 100 * mib, no_stop());
    ASSERT_EQ(stale.size(), 2u);
    // The two come largest first, old.bin at 200 MiB ahead of exact.bin at 150 MiB, and age_days
    // is whole days since last access.
    EXPECT_EQ(stale[0].name, "old.bin");
    EXPECT_EQ(stale[0].age_days, 400u);
    EXPECT_EQ(stale[0].last_access, static_cast<std::uint64_t>(t - 400 * day));
    EXPECT_EQ(stale[1].name, "exact.bin");
    EXPECT_EQ(stale[1].age_days, 365u);

    // With no age limit, the four files over the floor qualify. future.bin, the largest at 300
    // MiB, leads, and its age floors at 0 days even though its access lies ahead.
    stale = find_stale_files(root, 0, 100 * mib, no_stop());
    ASSERT_EQ(stale.size(), 4u);
    EXPECT_EQ(stale[0].name, "future.bin");
    EXPECT_EQ(stale[0].age_days, 0u);
}

TEST(StaleFiles, ListsTheLargest60AndReadsFourteenLevels) {
    TempFolder temp;
    // 70 files of 1001 to 1070 bytes, of which only the largest 60 are kept, 1070 down to 1011.
    for (int i = 1; i <= 70; ++i) {
        make_file(temp.path() / "many" / ("f" + std::to_string(i)), 1000 + i);
    }
    auto stale = find_stale_files(temp.path() / "many", 0, 0, no_stop());
    ASSERT_EQ(stale.size(), 60u);
    EXPECT_EQ(stale.front().size, 1070u);
    EXPECT_EQ(stale.back().size, 1011u);

    fs::path folder = temp.path() / "levels";
    // A 1-byte file at each depth from 0 to 16; only depths 0 to 14 are read, giving 15.
    for (int depth = 0; depth <= 16; ++depth) {
        make_file(folder / ("at" + std::to_string(depth)), 1);
        folder /= "d";
    }
    stale = find_stale_files(temp.path() / "levels", 0, 0, no_stop());
    EXPECT_EQ(stale.size(), 15u); // depths 0 to 14
    const bool deepest = std::any_of(stale.begin(), stale.end(),
                                     [](const StaleFile& f) { return f.name == "at14"; });
    EXPECT_TRUE(deepest);
}

// ---------------------------------------------------------------- drives

TEST(Drives, ListedDrivesHaveASizeAndAreSortedBySize) {
    // Every listed drive has a size, a readable kind and a three-character root, and the list runs
    // largest first.
    const auto drives = list_drives();
    ASSERT_FALSE(drives.empty());
    for (std::size_t i = 0; i < drives.size(); ++i) {
        EXPECT_GT(drives[i].total, 0u);
        EXPECT_STRNE(drives[i].kind, "Unreadable");
        EXPECT_EQ(drives[i].root.size(), 3u);
        if (i > 0) {
            EXPECT_GE(drives[i - 1].total, drives[i].total);
        }
    }
    // volume_info on the system drive must report a size and a file system.
    const auto system = volume_info("C:\\");
    EXPECT_GT(system.total, 0u);
    EXPECT_FALSE(system.file_system.empty());
}

TEST(Drives, AFolderIsNotAVolumeRoot) {
    TempFolder temp;
    // A folder that is not a volume root keeps its own path as root and still has a size. It gets
    // the generic label, no file system and the Unreadable kind.
    const auto info = volume_info(display_text(temp.path()));
    EXPECT_EQ(info.root, display_text(temp.path()));
    EXPECT_GT(info.total, 0u);
    EXPECT_EQ(info.label, "Local disk");
    EXPECT_EQ(info.file_system, "");
    EXPECT_STREQ(info.kind, "Unreadable");
}

// ---------------------------------------------------------------- cleanup catalogue

class Cleanup : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each variable in variables is saved before SetUp overwrites it, so TearDown can restore
        // or unset it.
        for (const char* name : variables) {
            saved_.emplace_back(name, platform::env_var(name));
        }
        // The stand-in's Recycle Bin is the trash under the data home: keep it in the test's
        // folder.
        testing::set_env("XDG_DATA_HOME", display_text(temp_.path() / "data"));
        // Every catalogue folder is placed under the test's folder, but only temp is created, so
        // the other targets name folders that do not exist yet.
        testing::set_env("TEMP", display_text(temp_.path() / "temp"));
        testing::set_env("SystemRoot", display_text(temp_.path() / "Windows"));
        testing::set_env("LOCALAPPDATA",
                         display_text(temp_.path() / "profile" / "AppData" / "Local"));
        testing::set_env("USERPROFILE", display_text(temp_.path() / "profile"));
        fs::create_directories(temp_.path() / "temp");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                testing::set_env(name, *value);
            } else {
                testing::unset_env(name);
            }
        }
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& target : cleanup_targets()) {
            out.push_back(target.id);
        }
        return out;
    }
    fs::path temp() const { return temp_.path() / "temp"; }

    static constexpr const char* variables[] = {"TEMP", "SystemRoot", "LOCALAPPDATA",
                                                "USERPROFILE"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    TempFolder temp_;
    testing::LinksMade links_;
};

TEST_F(Cleanup, CatalogueRowsFollowTheVariablesAndTheBrowsersOnDisk) {
    // With no browser folders on disk the catalogue has these nine rows, in this order.
    const std::vector<std::string> base = {
        "user-temp", "windows-temp", "update-cache", "delivery-optimisation",
        "d3d-cache", "nvidia-cache", "amd-cache",    "crash-dumps",
        "downloads"};
    EXPECT_EQ(ids(), base);
    const auto local = temp_.path() / "profile" / "AppData" / "Local";
    // A browser row appears once its folder exists, empty or not: one cache folder, one with a
    // single 30-byte file, one profiles folder. The three rows go in before downloads, which stays
    // last and is not cleanable.
    fs::create_directories(local / "Google" / "Chrome" / "User Data" / "Default" / "Cache");
    make_file(local / "Microsoft" / "Edge" / "User Data" / "Default" / "Cache" / "c.bin", 30);
    fs::create_directories(local / "Mozilla" / "Firefox" / "Profiles");
    const auto targets = cleanup_targets();
    ASSERT_EQ(targets.size(), 12u);
    EXPECT_EQ(targets[8].id, "chrome-cache");
    EXPECT_EQ(targets[9].title, "Edge cache");
    EXPECT_EQ(targets[9].bytes, 30u);
    EXPECT_EQ(targets[9].files, 1u);
    EXPECT_EQ(targets[10].id, "firefox-cache");
    EXPECT_EQ(targets[11].id, "downloads");
    EXPECT_FALSE(targets[11].cleanable);
    // windows-temp is SystemRoot's Temp.
    EXPECT_EQ(targets[1].path, display_text(temp_.path() / "Windows" / "Temp"));

    // Without TEMP the user-temp row goes; without LOCALAPPDATA every row under it goes too,
    // leaving four rows.
    testing::unset_env("TEMP");
    EXPECT_EQ(ids().front(), "windows-temp");
    testing::unset_env("LOCALAPPDATA");
    EXPECT_EQ(ids(), (std::vector<std::string>{"windows-temp", "update-cache",
                                               "delivery-optimisation", "downloads"}));
}

TEST_F(Cleanup, RefusalsComeBeforeAnythingMoves) {
    // Each refusal comes back as an error message. The missing crash-dumps folder gives its path,
    // ": " and a reason whose text is not fixed, so only the prefix and a non-empty rest are
    // checked.
    EXPECT_EQ(clean_target("downloads").error().message,
              "Downloads folder is not a cleanup target");
    EXPECT_EQ(clean_target("nope").error().message, "unknown cleanup target nope");
    const auto missing = clean_target("crash-dumps").error().message;
    const auto prefix =
        display_text(temp_.path() / "profile" / "AppData" / "Local" / "CrashDumps") + ": ";
    EXPECT_TRUE(missing.starts_with(prefix) && missing.size() > prefix.size()) << missing;
    // profile/../profile/. still resolves to the profile, which is protected, and keep.txt must
    // survive.
    testing::set_env("TEMP", display_text(temp_.path() / "profile" / ".." / "profile" / "."));
    make_file(temp_.path() / "profile" / "keep.txt", 1);
    EXPECT_TRUE(clean_target("user-temp").error().message.ends_with(" is protected"));
    EXPECT_TRUE(fs::exists(temp_.path() / "profile" / "keep.txt"));
}

TEST_F(Cleanup, ALinkedFolderIsRefusedWithOrWithoutTrailingSeparators) {
    const auto real = temp_.path() / "elsewhere";
    make_file(real / "keep.bin", 5);
    const auto link = temp_.path() / "templink";
    if (!testing::make_symlink(real, link, true)) {
        GTEST_SKIP() << "this system cannot create links here";
    }
    // A trailing separator makes POSIX path resolution go through a link, so each spelling must
    // still be seen as the link itself.
    const std::string separator = testing::posix_paths() ? "/" : "\\";
    const std::string plain = display_text(link);
    for (const auto& spelled : {plain, plain + separator, plain + separator + separator}) {
        const auto info = platform::entry_info(path_from_utf8(spelled));
        ASSERT_TRUE(info) << spelled;
        EXPECT_EQ(info->kind, platform::EntryKind::link) << spelled;
        EXPECT_EQ(dir_size(path_from_utf8(spelled)), (DirSize{})) << spelled;
        testing::set_env("TEMP", spelled);
        // The link sizes as nothing, and cleaning through it is refused with a message naming the
        // spelling used, leaving keep.bin in place.
        const auto cleaned = clean_target("user-temp");
        ASSERT_FALSE(cleaned) << spelled;
        EXPECT_EQ(cleaned.error().message,
                  spelled + " is a link, Varnowlet will not clean through it");
        EXPECT_TRUE(fs::exists(real / "keep.bin")) << spelled;
    }
}

TEST_F(Cleanup, AFolderSwappedForALinkBeforeTheMovesIsNotCleaned) {
    // A folder outside the catalogue holding children of the same names as the target's.
    const auto outside = temp_.path() / "system";
    make_file(outside / "cache" / "keep.bin", 40);
    make_file(outside / "a.tmp", 30);
    // The target's own children carry the same names as the outside folder's.
    make_file(temp() / "cache" / "junk.bin", 4);
    make_file(temp() / "a.tmp", 3);
    const auto aside = temp_.path() / "temp-aside";
    bool refused_while_held = false;
    bool swapped = false;
    // Between the sizing and the moves the target becomes a link to the outside folder.
    const auto cleaned = clean_target("user-temp", [&] {
        // A plain rename is tried first, and force_rename only where that is refused; the link
        // goes in only if one of them moved the folder.
        refused_while_held = !testing::rename_entry(temp(), aside);
        swapped = (!refused_while_held || testing::force_rename(temp(), aside)) &&
                  testing::make_symlink(outside, temp(), true);
    });
    // Windows keeps a held folder from being renamed; the stand-in cannot.
    EXPECT_EQ(refused_while_held, !testing::posix_paths());
    EXPECT_TRUE(fs::exists(outside / "cache" / "keep.bin"));
    EXPECT_TRUE(fs::exists(outside / "a.tmp"));
    if (!swapped) {
        // Nothing on real Windows gets past the hold: the folder was cleaned as judged.
        EXPECT_TRUE(refused_while_held);
        return;
    }
    // Under Wine or POSIX the swap happened: cleaning must report the replacement, move nothing,
    // and leave the real children in the folder set aside.
    ASSERT_FALSE(cleaned);
    EXPECT_EQ(cleaned.error().message,
              display_text(temp()) +
                  " was replaced while it was being cleaned, Varnowlet moved nothing");
    EXPECT_EQ(cleaned.error().moved, (MovedCount{}));
    EXPECT_TRUE(fs::exists(aside / "cache" / "junk.bin"));
    EXPECT_TRUE(fs::exists(aside / "a.tmp"));
}

// A headless Wine without a desktop cannot show the shell's nuke warning, so it aborts every
// move; the stand-in and real Windows have a working Recycle Bin.
bool recycle_bin_works(const fs::path& folder) {
    const auto probe = folder / "probe.bin";
    make_file(probe, 1);
    // The probe counts as moved only if its path is gone afterwards; fs::remove clears it when the
    // move did not take it.
    const bool moved = recycle_path(probe).has_value() && !fs::exists(probe);
    fs::remove(probe);
    return moved;
}

TEST_F(Cleanup, CleaningMovesTheChildrenToTheRecycleBin) {
    if (!recycle_bin_works(temp_.path())) {
        GTEST_SKIP() << "this system has no working Recycle Bin";
    }
    make_file(temp() / "a.tmp", 100);
    make_file(temp() / "b.tmp", 20);
    make_file(temp() / "c.tmp", 3);
    fs::create_directories(temp() / "empty1");
    fs::create_directories(temp() / "empty2");
    const auto moved = clean_target("user-temp");
    ASSERT_TRUE(moved) << moved.error().message;
    // The three files add up to 123 bytes, and the count of 5 includes the two empty folders. The
    // target folder itself stays, empty, and a second clean moves nothing.
    EXPECT_EQ(*moved, (MovedCount{123, 5}));
    EXPECT_TRUE(fs::exists(temp()));
    EXPECT_TRUE(fs::is_empty(temp()));
    EXPECT_EQ(*clean_target("user-temp"), (MovedCount{}));

    // A path already moved gives the "already gone" error, not a success.
    const auto gone = recycle_path(temp() / "a.tmp");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), display_text(temp() / "a.tmp") + " is already gone");
    make_file(temp() / "single.bin", 9);
    ASSERT_TRUE(recycle_path(temp() / "single.bin"));
    EXPECT_FALSE(fs::exists(temp() / "single.bin"));
}

TEST_F(Cleanup, AnotherSpellingMovesTheEntryWhereTheSystemHasIt) {
    if (!recycle_bin_works(temp_.path())) {
        GTEST_SKIP() << "this system has no working Recycle Bin";
    }
    make_file(temp() / "a" / "f.bin", 3);
    fs::create_directories(temp() / "b");
    // temp/b/../a/f.bin names a/f.bin on both systems because b is a real folder, so that file is
    // the one that moves.
    ASSERT_TRUE(recycle_path(temp() / "b" / ".." / "a" / "f.bin"));
    EXPECT_FALSE(fs::exists(temp() / "a" / "f.bin"));
    make_file(temp() / "a" / "target.bin", 3);
    if (testing::make_symlink(temp() / "a" / "target.bin", temp() / "link.bin", false)) {
        // The link moves as itself; what it points at stays.
        ASSERT_TRUE(recycle_path(temp() / "link.bin"));
        // symlink_status looks at the link itself, so the test sees the link gone while target.bin
        // stays.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp() / "link.bin")));
        EXPECT_TRUE(fs::exists(temp() / "a" / "target.bin"));
    }
}

// ---------------------------------------------------------------- Recycle Bin moves

class EnvValue {
  public:
    // Sets a variable for the object's lifetime and on destruction restores the old value, or
    // unsets it if there was none. Only the name pointer is kept, so it must outlive the object,
    // and copies are deleted so the restore runs once.
    EnvValue(const char* name, std::string_view value)
        : name_(name), saved_(platform::env_var(name)) {
        testing::set_env(name, value);
    }
    EnvValue(const EnvValue&) = delete;
    EnvValue& operator=(const EnvValue&) = delete;
    ~EnvValue() {
        if (saved_) {
            testing::set_env(name_, *saved_);
        } else {
            testing::unset_env(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

class CurrentFolder {
  public:
    // Moves the current folder and moves back to the saved one on destruction.
    explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

TEST(RecycleMoves, OnlyFullCanonicalPathsReachTheShell) {
    TempFolder temp;
    const auto file = temp.path() / "sub" / "victim.bin";
    make_file(file, 4);
    // Should anything move, it moves into the test's own folder.
    EnvValue trash("XDG_DATA_HOME", display_text(temp.path() / "data"));
    // With the current folder at sub, "victim.bin" names the real file, so each refusal below is a
    // real refusal and not a missing path. Declared after temp, this is undone before the folder
    // is removed.
    CurrentFolder inside(temp.path() / "sub");
    const std::string separator = testing::posix_paths() ? "/" : "\\";
    const std::string folder = display_text(temp.path() / "sub");
    // The file's text without its drive and with backslashes: a root-relative path on Windows, a
    // relative name on POSIX.
    std::string root_relative = display_text(file);
    if (root_relative.size() >= 2 && root_relative[1] == ':') {
        root_relative.erase(0, 2);
    }
    std::replace(root_relative.begin(), root_relative.end(), '/', '\\');
    // Each spelling is short of a full canonical path: relative, dot-prefixed, root-relative, with
    // .. or ., doubled or trailing separators, or a wildcard. Each must get the same message and
    // leave the file in place.
    const std::vector<std::string> refused = {
        "victim.bin",
        "." + separator + "victim.bin",
        root_relative,
        folder + separator + ".." + separator + "sub" + separator + "victim.bin",
        folder + separator + "." + separator + "victim.bin",
        folder + separator + separator + "victim.bin",
        folder + separator + "victim.bin" + separator,
        folder + separator + "victim.*",
    };
    for (const auto& text : refused) {
        const auto moved = platform::recycle_paths({path_from_utf8(text)});
        ASSERT_FALSE(moved) << text;
        EXPECT_EQ(moved.error(),
                  text + " is not a full path, Varnowlet will not hand it to the Recycle Bin");
        ASSERT_TRUE(fs::exists(file)) << text;
    }
    // One bad path in a list stops the whole move before anything moves.
    make_file(temp.path() / "other.bin", 1);
    EXPECT_FALSE(platform::recycle_paths({temp.path() / "other.bin", fs::path("victim.bin")}));
    EXPECT_TRUE(fs::exists(temp.path() / "other.bin"));
    // The single-path move refuses a relative path before the shell is asked.
    const auto relative = recycle_path(fs::path("victim.bin"));
    ASSERT_FALSE(relative);
    // The single-path move checks protection first, and a relative path counts as protected, so
    // its message differs from the list form's.
    EXPECT_EQ(relative.error(), "victim.bin is protected, Varnowlet will not touch it");
    EXPECT_TRUE(fs::exists(file));
}

} // namespace
} // namespace varnowlet
