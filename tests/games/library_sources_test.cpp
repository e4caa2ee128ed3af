// Launcher sources against this system's own registry and folders (real under Wine).
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/util.h"
#include "games/library.h"
#include "platform/host_path.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;

// A registry key used only by these tests and removed in TearDown. Its last component becomes the
// GOG id, as in "gog:varnowlet-test-4242".
constexpr std::string_view gog_test_key = "SOFTWARE\\GOG.com\\Games\\varnowlet-test-4242";

// Points ProgramData at a temporary folder, so Epic manifests are read from there, and restores
// the previous value or unsets it afterwards.
class LauncherSources : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::reset_machine();
        // getenv can return null, so the old value is kept as an optional. TearDown can then tell
        // an unset variable from an empty one.
        const char* old = std::getenv("ProgramData");
        old_program_data_ = old ? std::optional<std::string>(old) : std::nullopt;
        testing::set_env("ProgramData", path_to_utf8(temp_.path() / "ProgramData"));
    }
    void TearDown() override {
        if (old_program_data_) {
            testing::set_env("ProgramData", *old_program_data_);
        } else {
            testing::unset_env("ProgramData");
        }
        testing::remove_registry_tree(Hive::Hklm, gog_test_key);
        testing::reset_machine();
    }
    // Creates bin\Game.exe and unins000.exe, each 70,000 bytes. The tests expect the folder walk
    // to choose bin\Game.exe, not the uninstaller.
    std::string game_folder(std::string_view name) {
        const fs::path folder = temp_.path() / path_from_utf8(name);
        fs::create_directories(folder / "bin");
        testing::write_text(folder / "bin" / "Game.exe", std::string(70000, 'x'));
        testing::write_text(folder / "unins000.exe", std::string(70000, 'x'));
        return path_to_utf8(folder);
    }
    testing::TempFolder temp_;
    std::optional<std::string> old_program_data_;
};

// LaunchExecutable "../outside.exe" leads out of the install folder and is ignored, so the exe
// comes from the walk. The id is "epic:" plus the display name lower-cased with hyphens: "Edition
// Game" becomes "edition-game".
TEST_F(LauncherSources, EpicManifestWithAnEscapingLaunchPathGetsTheWalksChoice) {
    const std::string folder = game_folder("Epic \xC3\x89"
                                           "dition");
    std::string json_folder;
    // Backslashes are doubled so that Windows paths survive JSON parsing.
    for (const char c : folder) {
        json_folder += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    testing::write_text(temp_.path() / "ProgramData" / "Epic" / "EpicGamesLauncher" / "Data" /
                            "Manifests" / "game.item",
                        "{\"DisplayName\":\"Edition Game\",\"InstallLocation\":\"" + json_folder +
                            "\",\"LaunchExecutable\":\"../outside.exe\"}\n");
    testing::write_text(temp_.path() / "outside.exe", std::string(70000, 'x'));
    const auto games = epic_games();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].id, "epic:edition-game");
    EXPECT_EQ(games[0].install_dir, folder);
    ASSERT_TRUE(games[0].exe);
    EXPECT_TRUE(games[0].exe->ends_with("Game.exe")) << *games[0].exe;
    EXPECT_TRUE(fs::equivalent(platform::host_path(*games[0].exe),
                               path_from_utf8(folder) / "bin" / "Game.exe"));
}

// Three manifests reach Victim through ".." steps spelled in different ways. Each is expected to
// be skipped, leaving only Good Game.
TEST_F(LauncherSources, AnEpicLocationThatClimbsOutOfItsFolderIsSkipped) {
    const std::string good = game_folder("Good Game");
    game_folder("Victim");
    const auto manifests =
        temp_.path() / "ProgramData" / "Epic" / "EpicGamesLauncher" / "Data" / "Manifests";
    const auto json_text = [](const std::string& path) {
        std::string text;
        for (const char c : path) {
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return text;
    };
    const auto item = [&](std::string_view file, std::string_view name, const std::string& at) {
        testing::write_text(manifests / file, "{\"DisplayName\":\"" + std::string(name) +
                                                  "\",\"InstallLocation\":\"" + json_text(at) +
                                                  "\"}");
    };
    // Each leads to the existing Victim folder beside the games.
    const std::string climbs[] = {
        path_to_utf8(path_from_utf8(good) / ".." / "Victim"),
        path_to_utf8(path_from_utf8(good) / "bin" / ".." / ".." / "Victim"),
        good + "/../Victim",
    };
    for (std::size_t i = 0; i < std::size(climbs); ++i) {
        const std::string n = std::to_string(i);
        item("hostile" + n + ".item", "Hostile " + n, climbs[i]);
    }
    item("good.item", "Good Game", good);
    const auto games = epic_games();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].install_dir, good);
}

// Only non-empty relative names pass: no drive, root, UNC prefix, colon or ".." step. Dots inside
// a name, as in "Game..Name" or "...", are allowed.
TEST(LauncherText, OnlyAPlainRelativeFolderStaysInsideItsLibrary) {
    const std::pair<std::string_view, bool> folders[] = {
        {"Portal 2", true},
        {"Game\\Sub", true},
        {"Game..Name", true},
        {"...", true},
        {"", false},
        {"C:\\Victim", false},
        {"C:Victim", false},
        {"c:/Victim", false},
        {"\\Victim", false},
        {"/Victim", false},
        {"\\\\host\\share\\Victim", false},
        {"..", false},
        {"..\\..\\Victim", false},
        {"../Victim", false},
        {"Game\\..\\..\\Victim", false},
        {"Game/..", false},
        {"Game\\stream:data", false},
    };
    for (const auto& [folder, plain] : folders) {
        EXPECT_EQ(is_plain_relative_folder(folder), plain) << folder;
    }
    // A path counts as climbing only when a whole component is "..", with either separator.
    // "Game.." and "..Game" do not count.
    const std::pair<std::string_view, bool> paths[] = {
        {"C:\\Epic\\Game", false},
        {"C:\\Epic\\Game..\\x", false},
        {"C:\\Epic\\..Game", false},
        {"C:\\Epic\\..\\Victim", true},
        {"C:/Epic/../Victim", true},
        {"C:\\Epic\\..", true},
        {"..", true},
    };
    for (const auto& [path, climbs] : paths) {
        EXPECT_EQ(has_parent_step(path), climbs) << path;
    }
}

TEST_F(LauncherSources, GogKeyWithAnUninstallerExeValueGetsTheWalksChoice) {
    const std::string folder = game_folder("Gog Game");
    ASSERT_TRUE(reg_write_value(Hive::Hklm, gog_test_key, "gameName", reg_sz_data("Gog Game")));
    ASSERT_TRUE(reg_write_value(Hive::Hklm, gog_test_key, "path", reg_sz_data(folder)));
    // The "exe" value names the uninstaller, so the walk's choice, bin\Game.exe, is used instead.
    ASSERT_TRUE(reg_write_value(Hive::Hklm, gog_test_key, "exe", reg_sz_data("unins000.exe")));
    const auto games = gog_games();
    const auto found = std::ranges::find(games, "gog:varnowlet-test-4242", &GameEntry::id);
    ASSERT_NE(found, games.end());
    EXPECT_EQ(found->name, "Gog Game");
    ASSERT_TRUE(found->exe);
    EXPECT_TRUE(fs::equivalent(platform::host_path(*found->exe),
                               path_from_utf8(folder) / "bin" / "Game.exe"));
    ASSERT_TRUE(reg_write_value(Hive::Hklm, gog_test_key, "exe", reg_sz_data("bin\\Game.exe")));
    const auto again = gog_games();
    const auto named = std::ranges::find(again, "gog:varnowlet-test-4242", &GameEntry::id);
    ASSERT_NE(named, again.end());
    // When the value names bin\Game.exe, the exe is the folder, a backslash and that value, taken
    // as written.
    EXPECT_EQ(named->exe, folder + "\\bin\\Game.exe");
}

} // namespace
} // namespace varnowlet
