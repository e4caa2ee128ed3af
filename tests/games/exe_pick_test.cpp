// The main-executable choice on real folders.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/util.h"
#include "games/exe_pick.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;

// Creates executables of given sizes under a temporary "Game Folder", asks pick_game_exe for the
// game's main executable, and reports the choice relative to that folder.
class PickExe : public ::testing::Test {
  protected:
    // The relative path as UTF-8 with '/' between its parts.
    void file(std::string_view relative, std::uint64_t size) {
        // One byte is written so the file exists, then resize_file sets the length the test asks
        // for.
        const fs::path path = root() / path_from_utf8(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).put('x');
        fs::resize_file(path, size);
    }
    fs::path root() const { return temp_.path() / "Game Folder"; }
    std::string root_text() const { return path_to_utf8(root()); }
    std::optional<std::string> picked(std::string_view name) const {
        auto found = pick_game_exe(root_text(), name);
        if (!found) {
            return std::nullopt;
        }
        // The path below the folder, with '/' between its parts.
        std::string below = found->path.substr(root_text().size() + 1);
        std::ranges::replace(below, '\\', '/');
        return below;
    }
    testing::TempFolder temp_;
};

constexpr std::uint64_t mb = 1024 * 1024;

// The pick reports the winner's size along with its path.
TEST_F(PickExe, TheNameAndTheSizeDecide) {
    file("eldenring.exe", 80 * mb);
    file("start_protected_game.exe", 1 * mb);
    EXPECT_EQ(picked("ELDEN RING"), "eldenring.exe");
    const auto found = pick_game_exe(root_text(), "ELDEN RING");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, 80 * mb);
}

// A large shipping build under Binaries wins over a small top-level exe whose name matches the
// game.
TEST_F(PickExe, AShippingBuildBeatsASmallTopLevelStub) {
    file("Game.exe", 300 * 1024);
    file("Binaries/Win64/Stalker-Win64-Shipping.exe", 90 * mb);
    EXPECT_EQ(picked("Game"), "Binaries/Win64/Stalker-Win64-Shipping.exe");
}

// Uninstallers, crash handlers, setup and server executables, and anything in redistributable or
// anti-cheat folders, are passed over at 90 MiB. A 65535-byte file is too small, and a launcher
// loses to an executable of the same size.
TEST_F(PickExe, LaunchersScoreLessUninstallersReportersAndToolsNever) {
    file("GameLauncher.exe", 200000);
    file("Gamez.exe", 200000);
    file("unins000.exe", 90 * mb);
    file("UnityCrashHandler64.exe", 90 * mb);
    file("DXSETUP.exe", 90 * mb);
    file("GameDedicatedServer.exe", 90 * mb);
    file("game_small.exe", 65535);
    file("_CommonRedist/game.exe", 90 * mb);
    file("EasyAntiCheat/game.exe", 90 * mb);
    file("REDIST/game.exe", 90 * mb);
    EXPECT_EQ(picked("Game"), "Gamez.exe");
}

TEST_F(PickExe, NonAsciiAndLookAlikeNames) {
    // The Cyrillic letter in the look-alike is no Latin "o": it matches no game word.
    file("P\xD0\xBErtal.exe", 300000);
    file("Portal.exe", 100000);
    file("\xC3\x9C"
         "BERSPIEL.exe",
         200000);
    EXPECT_EQ(picked("Portal"), "Portal.exe");
    EXPECT_EQ(picked("\xC3\xBC"
                     "berspiel"),
              "\xC3\x9C"
              "BERSPIEL.exe");
    file("\xE5\x8E\x9F\xE7\xA5\x9E.exe", 100000); // a two-character CJK word counts
    EXPECT_EQ(picked("\xE5\x8E\x9F\xE7\xA5\x9E"), "\xE5\x8E\x9F\xE7\xA5\x9E.exe");
}

// With only files below 64 KiB, or with a folder that does not exist, there is no pick.
TEST_F(PickExe, SmallExecutablesOnlyGiveNone) {
    file("a.exe", 65535);
    file("b.exe", 1000);
    EXPECT_FALSE(pick_game_exe(root_text(), "a"));
    EXPECT_FALSE(pick_game_exe(path_to_utf8(temp_.path() / "missing"), "a"));
}

TEST_F(PickExe, EqualScoreAndSizeKeepsTheFirstMet) {
    // The folder's own files are met before anything in its subfolders.
    file("sub/a.exe", 100000);
    file("b.exe", 100000);
    EXPECT_EQ(picked("nothing"), "b.exe");
}

// The walk reaches six folder levels below the root. A file seven levels down is never seen, even
// when nothing else is there.
TEST_F(PickExe, SixLevelsDownIsFoundSevenIsNot) {
    file("1/2/3/4/5/6/7/deep.exe", 100000);
    EXPECT_FALSE(pick_game_exe(root_text(), "deep"));
    file("1/2/3/4/5/6/six.exe", 100000);
    EXPECT_EQ(picked("deep"), "1/2/3/4/5/6/six.exe");
}

// Names split at non-letters into lowercased words, and the "2" leaves nothing behind. A
// two-character CJK name is kept, and a word that merely starts with "exe" stays whole.
TEST(NameWords, SplitLowerAndDropShortPieces) {
    EXPECT_EQ(name_words("ELDEN RING"), (std::vector<std::string>{"elden", "ring"}));
    EXPECT_EQ(name_words("Half-Life 2: Episode Two"),
              (std::vector<std::string>{"half", "life", "episode", "two"}));
    EXPECT_EQ(name_words("\xC3\x84pfel_und_Birnen"),
              (std::vector<std::string>{"\xC3\xA4pfel", "und", "birnen"}));
    EXPECT_EQ(name_words("\xE5\x8E\x9F\xE7\xA5\x9E game.exe"),
              (std::vector<std::string>{"\xE5\x8E\x9F\xE7\xA5\x9E", "game", "exe"}));
    EXPECT_EQ(name_words("Executive Suite")[0], "executive");
}

// Separators become '\', any number of trailing ones are dropped, and letters are lowercased,
// non-ASCII ones included.
TEST(NormaliseGamePath, SeparatorsTrailingAndCase) {
    EXPECT_EQ(normalise_game_path("C:/Games/Foo/"), "c:\\games\\foo");
    EXPECT_EQ(normalise_game_path("c:\\games\\foo\\\\"), "c:\\games\\foo");
    EXPECT_EQ(normalise_game_path("D:\\\xC3\x84RGER"), "d:\\\xC3\xA4rger");
}

} // namespace
} // namespace varnowlet
