// The library scan over fixture machines (stand-in: drives and registry are simulated).
#include <filesystem>

#include <gtest/gtest.h>

#include "games/game_fixture.h"
#include "games/library.h"
#include "platform/host_path.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;
using testing::GameMachineTest;

// Root of the Steam install, spelled with backslashes. The SteamPath value seeded in seed_steam
// names the same folder with forward slashes.
constexpr std::string_view steam_root = "C:\\Program Files (x86)\\Steam";
// Uninstall entries are added as subkeys under this path, and the subkey name becomes part of the
// game id: "{EA-BF2042}" gives "ea:{ea-bf2042}".
constexpr std::string_view uninstall_key =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// GOG games sit in numbered subkeys under this key, and the subkey name becomes the id, as in
// "gog:1207658924".
constexpr std::string_view gog_key = "SOFTWARE\\WOW6432Node\\GOG.com\\Games";

// Builds the text of a Steam app manifest with the given name, install folder, size and
// last-played fields. The appid field is fixed at "1", so expected ids such as "steam:620" must
// come from the manifest's file name. Size and played are raw text, so odd numbers reach the
// parser unchanged.
std::string manifest(std::string_view name, std::string_view folder, std::string_view size,
                     std::string_view played) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"1\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" +
           std::string(name) + "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" +
           std::string(folder) + "\"\n\t\"LastPlayed\"\t\t\"" + std::string(played) +
           "\"\n\t\"SizeOnDisk\"\t\t\"" + std::string(size) +
           "\"\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
}

// Builds an expected GameEntry in aggregate field order: id, name, launcher, install folder,
// executable, size, last played. Size defaults to 0 and last played to none.
GameEntry entry(std::string id, std::string name, std::string launcher, std::string dir,
                std::optional<std::string> exe, std::uint64_t size = 0,
                std::optional<std::uint64_t> played = std::nullopt) {
    return GameEntry{std::move(id),  std::move(name), std::move(launcher),
                     std::move(dir), std::move(exe),  size,
                     played};
}

// Each seed helper writes one source's registry values and files through the fixture's reg, file
// and folder helpers. EverySourceInLibraryOrder calls all five, so duplicates across sources and
// the final ordering are checked together.
class LibraryScan : public GameMachineTest {
  protected:
    void seed_steam() {
        // The registry names the default library in its own spelling; the fixed root is the same
        // folder.
        reg(Hive::Hkcu, "Software\\Valve\\Steam", "SteamPath", "C:/Program Files (x86)/Steam");
        const std::string apps = std::string(steam_root) + "\\steamapps";
        // The list names the default root again (entry 0, with backslashes), a second library on
        // D:, and E:\Gone, which holds no files. The expected list has no second copy of the
        // root's games and nothing from E:.
        file(apps + "\\libraryfolders.vdf", 0,
             "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:\\\\Program Files "
             "(x86)\\\\Steam\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t\t"
             "\"label\"\t\t\"\"\n\t}\n\t\"2\"\n\t{\n\t\t\"path\"\t\t\"E:\\\\Gone\"\n\t}\n}\n");
        // The padded size " 123 " is expected as 123. portal2.exe is expected as the executable
        // over the larger bin\vconfig.exe.
        file(apps + "\\appmanifest_620.acf", 0,
             manifest("Portal 2", "Portal 2", " 123 ", "1700000000"));
        file(apps + "\\common\\Portal 2\\portal2.exe", 200000);
        file(apps + "\\common\\Portal 2\\bin\\vconfig.exe", 900000);
        // The Steamworks Shared and Proton manifests have folders and executables, yet neither
        // appears in the expected list.
        file(apps + "\\appmanifest_228980.acf", 0,
             manifest("Steamworks Common Redistributables", "Steamworks Shared", "1", "0"));
        file(apps + "\\common\\Steamworks Shared\\x.exe", 200000);
        file(apps + "\\appmanifest_1493710.acf", 0,
             manifest("Proton Experimental", "Proton", "1", "0"));
        file(apps + "\\common\\Proton\\proton.exe", 200000);
        // Three cases yield no entry: an empty installdir, a folder that is never created, and a
        // manifest file name in other case (AppManifest_888). The last one points at Portal 2's
        // folder.
        file(apps + "\\appmanifest_999.acf", 0, manifest("Nameless", "", "1", "0"));
        file(apps + "\\appmanifest_555.acf", 0, manifest("Ghost", "Ghost", "1", "0"));
        // A name with escaped non-ASCII bytes and size "+5", expected as 5. Its only executable,
        // tiny.exe at 1000 bytes, is left out, so the entry has no exe.
        file(apps + "\\appmanifest_777.acf", 0,
             manifest("\xC3\x9Cnic\xC3\xB6"
                      "de Quest",
                      "Unicode Quest", "+5", "0"));
        file(apps + "\\common\\Unicode Quest\\tiny.exe", 1000);
        file(apps + "\\AppManifest_888.acf", 0, manifest("Wrong case", "Portal 2", "1", "0"));
        const std::string library = "D:\\SteamLibrary\\steamapps";
        // Size "-5" is expected as 0. The only executable lies two levels down in bin\x64 and is
        // still found.
        file(library + "\\appmanifest_1091500.acf", 0,
             manifest("Cyberpunk 2077", "Cyberpunk 2077", "-5", "1700000500"));
        file(library + "\\common\\Cyberpunk 2077\\bin\\x64\\Cyberpunk2077.exe", 9000000);
    }

    void seed_epic() {
        const std::string manifests = "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests";
        // Whitespace and a newline after the JSON object, and an unknown nested Extra field, are
        // tolerated. The named LaunchExecutable is chosen over the larger
        // FallGuys_bigger_game.exe.
        file(
            manifests + "\\A1.item", 0,
            R"({"FormatVersion":0,"DisplayName":"Fall Guys","InstallLocation":"C:\\Epic\\FallGuys",)"
            R"("LaunchExecutable":"FallGuys_client.exe","Extra":{"x":[1,2]}} )"
            "\n");
        file("C:\\Epic\\FallGuys\\FallGuys_client.exe", 70000);
        file("C:\\Epic\\FallGuys\\FallGuys_bigger_game.exe", 90000000);
        // An upper-case .ITEM extension and a manifest with text after its closing brace are both
        // ignored, so neither Capitals nor Trailing is listed.
        file(manifests + "\\B2.ITEM", 0,
             R"({"DisplayName":"Capitals","InstallLocation":"C:\\Epic\\FallGuys"})");
        file(manifests + "\\C3.item", 0,
             R"({"DisplayName":"Trailing","InstallLocation":"C:\\Epic\\FallGuys"} x)");
        // A launch path that climbs out of the game's folder is not taken.
        file(manifests + "\\D4.item", 0,
             R"({"DisplayName":"Rocket League","InstallLocation":"C:\\Epic\\rocketleague",)"
             R"("LaunchExecutable":"..\\..\\Tools\\evil.exe"})");
        // evil.exe is the largest file here. Rocket League's expected executable is still
        // RocketLeague.exe, found under Binaries\Win64 inside the install folder.
        file("C:\\Tools\\evil.exe", 90000000);
        file("C:\\Epic\\rocketleague\\Binaries\\Win64\\RocketLeague.exe", 80000000);
        // The display name's non-ASCII bytes are expected lowercased in the slug id. The name and
        // the folder keep their bytes.
        file(manifests + "\\F6.item", 0,
             "{\"DisplayName\":\"\xC3\x89t\xC3\xA9 \xC3\x80 Paris\","
             "\"InstallLocation\":\"C:\\\\Epic\\\\\xC3\x89t\xC3\xA9\"}");
        file("C:\\Epic\\\xC3\x89t\xC3\xA9\\Binaries\\Ete.exe", 100000);
        // An install folder that does not exist drops this manifest from the library.
        file(manifests + "\\E5.item", 0,
             R"({"DisplayName":"No Folder","InstallLocation":"C:\\Epic\\Nowhere"})");
    }

    void seed_gog() {
        const std::string witcher = std::string(gog_key) + "\\1207658924";
        // Neither The Witcher's folder nor its exe is ever created, yet it is expected in the
        // library with no executable.
        reg(Hive::Hklm, witcher, "gameName", "The Witcher");
        reg(Hive::Hklm, witcher, "path", "C:\\GOG Games\\The Witcher");
        reg(Hive::Hklm, witcher, "exe", "C:\\GOG Games\\The Witcher\\witcher.exe");
        // The same folder as Steam's Portal 2, other case and a trailing backslash.
        const std::string portal = std::string(gog_key) + "\\1400000000";
        reg(Hive::Hklm, portal, "gameName", "Portal 2 GOG");
        // This entry is expected to be dropped. After folding separators and case and removing the
        // trailing backslash, it names the folder Steam already listed, and the Steam entry is the
        // one kept.
        reg(Hive::Hklm, portal, "path",
            "C:/Program Files (x86)/Steam\\STEAMAPPS\\common\\portal 2\\");
        // An exe value that names the uninstaller gets the scoring walk instead.
        const std::string unins = std::string(gog_key) + "\\1500000000";
        reg(Hive::Hklm, unins, "gameName", "Heroes");
        reg(Hive::Hklm, unins, "path", "C:\\GOG Games\\Heroes");
        // unins000.exe is larger than Heroes3.exe, yet Heroes3.exe is the expected pick.
        reg(Hive::Hklm, unins, "exe", "unins000.exe");
        file("C:\\GOG Games\\Heroes\\unins000.exe", 900000);
        file("C:\\GOG Games\\Heroes\\Heroes3.exe", 800000);
    }

    void seed_uninstall() {
        const std::string ea = std::string(uninstall_key) + "\\{EA-BF2042}";
        reg(Hive::Hklm, ea, "DisplayName", "Battlefield 2042");
        reg(Hive::Hklm, ea, "Publisher", "Electronic Arts Inc.");
        // The quotes around InstallLocation are stripped. The ",0" icon index after DisplayIcon is
        // dropped, so BF2042.exe is chosen over the larger file beside it. The publisher
        // Electronic Arts Inc. yields the EA launcher.
        reg(Hive::Hklm, ea, "InstallLocation", "\"C:\\EA Games\\Battlefield 2042\"");
        reg(Hive::Hklm, ea, "DisplayIcon", "C:\\EA Games\\Battlefield 2042\\BF2042.exe,0");
        file("C:\\EA Games\\Battlefield 2042\\BF2042.exe", 100000);
        file("C:\\EA Games\\Battlefield 2042\\Battlefield2042Bigger.exe", 90000000);
        const std::string app = std::string(uninstall_key) + "\\EAapp";
        // A padded name with the same folder as Battlefield 2042. Only the Battlefield entry is
        // expected for that folder.
        reg(Hive::Hklm, app, "DisplayName", "  EA App ");
        reg(Hive::Hklm, app, "Publisher", "Electronic Arts");
        reg(Hive::Hklm, app, "InstallLocation", "C:\\EA Games\\Battlefield 2042");
        // A user-writable entry whose icon points outside the install folder.
        const std::string skyrim = std::string(uninstall_key) + "\\Skyrim SE";
        reg(Hive::Hkcu, skyrim, "DisplayName", "Skyrim");
        reg(Hive::Hkcu, skyrim, "Publisher", "Bethesda Softworks");
        // With InstallLocation empty, the folder comes from the "Install Dir" value. The publisher
        // yields no named launcher, so the launcher is Installed and the id is the lowercased
        // subkey name with its space kept.
        reg(Hive::Hkcu, skyrim, "InstallLocation", "");
        reg(Hive::Hkcu, skyrim, "Install Dir", "C:\\Bethesda\\Skyrim");
        reg(Hive::Hkcu, skyrim, "DisplayIcon", "C:\\Tools\\evil.exe");
        file("C:\\Bethesda\\Skyrim\\SkyrimSE.exe", 100000);
        const std::string nobody = std::string(uninstall_key) + "\\Nobody";
        // Some Tool has no publisher and a folder Skyrim already holds, and it is not expected in
        // the library.
        reg(Hive::Hklm, nobody, "DisplayName", "Some Tool");
        reg(Hive::Hklm, nobody, "InstallLocation", "C:\\Bethesda\\Skyrim");
    }

    void seed_folders() {
        // Tarkov's expected folder joins its parts with a forward slash. VALORANT's expected
        // folder is the deep Binaries\Win64 directory.
        file("D:\\Battlestate Games\\Escape from Tarkov\\EscapeFromTarkov.exe", 1000);
        file("C:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64\\"
             "VALORANT-Win64-Shipping.exe",
             1000);
        // Only Forza Horizon 5 is expected from XboxGames. Unconfigured lacks
        // MicrosoftGame.Config, and GameSave is left out although it has one.
        file("E:\\XboxGames\\Forza Horizon 5\\Content\\MicrosoftGame.Config", 10);
        file("E:\\XboxGames\\Forza Horizon 5\\Content\\ForzaHorizon5.exe", 4000);
        file("E:\\XboxGames\\Forza Horizon 5\\Content\\Helper.EXE", 3000);
        file("E:\\XboxGames\\GameSave\\Content\\MicrosoftGame.Config", 10);
        file("E:\\XboxGames\\GameSave\\Content\\Save.exe", 900000);
        file("E:\\XboxGames\\Unconfigured\\Content\\Game.exe", 900000);
        const std::string minecraft = "C:\\Users\\me\\AppData\\Roaming\\.minecraft";
        // The empty versions\1.20 folder is made first. options.txt and the jar then give the
        // expected size of 1000 + 5000 = 6000.
        folder(minecraft + "\\versions\\1.20");
        file(minecraft + "\\options.txt", 1000);
        file(minecraft + "\\versions\\1.20\\1.20.jar", 5000);
        const std::string old_java =
            minecraft +
            "\\runtime\\java-runtime-alpha\\windows-x64\\java-runtime-alpha\\bin\\javaw.exe";
        const std::string new_java = "C:\\Users\\me\\AppData\\Local\\Packages\\Microsoft."
                                     "4297127D64EC6_8wekyb3d8bbwe\\LocalCache\\Local\\runtime\\"
                                     "java-runtime-gamma\\windows-x64\\java-runtime-gamma\\bin\\"
                                     "java.exe";
        file(old_java, 10);
        file(new_java, 10);
        // The times make new_java 47 hours newer than old_java, and it is the expected executable.
        // host_path turns the machine path into one the filesystem calls accept.
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(platform::host_path(old_java), now - std::chrono::hours(48));
        fs::last_write_time(platform::host_path(new_java), now - std::chrono::hours(1));
    }
};

TEST_F(LibraryScan, EverySourceInLibraryOrder) {
    seed_steam();
    seed_epic();
    seed_gog();
    seed_uninstall();
    seed_folders();
    // Steam entries keep the registry's forward-slash spelling of the root, with backslash parts
    // appended.
    const std::string steam_common = "C:/Program Files (x86)/Steam\\steamapps\\common";
    // Games with a last-played time come first, latest first (1700000500 before 1700000000). The
    // rest follow by name, ignoring case, and names starting with non-ASCII bytes sort after the
    // ASCII ones.
    const std::vector<GameEntry> expected = {
        entry("steam:1091500", "Cyberpunk 2077", "Steam",
              "D:\\SteamLibrary\\steamapps\\common\\Cyberpunk 2077",
              "D:\\SteamLibrary\\steamapps\\common\\Cyberpunk 2077\\bin\\x64\\Cyberpunk2077.exe", 0,
              1700000500),
        entry("steam:620", "Portal 2", "Steam", steam_common + "\\Portal 2",
              steam_common + "\\Portal 2\\portal2.exe", 123, 1700000000),
        entry("ea:{ea-bf2042}", "Battlefield 2042", "EA", "C:\\EA Games\\Battlefield 2042",
              "C:\\EA Games\\Battlefield 2042\\BF2042.exe"),
        entry("battlestate:escape-from-tarkov", "Escape from Tarkov", "Battlestate",
              "D:\\Battlestate Games/Escape from Tarkov",
              "D:\\Battlestate Games/Escape from Tarkov\\EscapeFromTarkov.exe"),
        entry("epic:fall-guys", "Fall Guys", "Epic", "C:\\Epic\\FallGuys",
              "C:\\Epic\\FallGuys\\FallGuys_client.exe"),
        entry("xbox:forza-horizon-5", "Forza Horizon 5", "Xbox",
              "E:\\XboxGames\\Forza Horizon 5\\Content",
              "E:\\XboxGames\\Forza Horizon 5\\Content\\ForzaHorizon5.exe", 4000),
        entry("gog:1500000000", "Heroes", "GOG", "C:\\GOG Games\\Heroes",
              "C:\\GOG Games\\Heroes\\Heroes3.exe"),
        entry("minecraft:java", "Minecraft", "Minecraft",
              "C:\\Users\\me\\AppData\\Roaming\\.minecraft",
              "C:\\Users\\me\\AppData\\Local\\Packages\\Microsoft.4297127D64EC6_8wekyb3d8bbwe\\"
              "LocalCache\\Local\\runtime\\java-runtime-gamma\\windows-x64\\java-runtime-gamma\\"
              "bin\\java.exe",
              1000 + 5000), // the runtime lies deeper than the size walk goes
        entry("epic:rocket-league", "Rocket League", "Epic", "C:\\Epic\\rocketleague",
              "C:\\Epic\\rocketleague\\Binaries\\Win64\\RocketLeague.exe"),
        entry("installed:skyrim se", "Skyrim", "Installed", "C:\\Bethesda\\Skyrim",
              "C:\\Bethesda\\Skyrim\\SkyrimSE.exe"),
        entry("gog:1207658924", "The Witcher", "GOG", "C:\\GOG Games\\The Witcher", std::nullopt),
        entry("riot:valorant", "VALORANT", "Riot",
              "C:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64",
              "C:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64\\"
              "VALORANT-Win64-Shipping.exe"),
        entry("epic:\xC3\xA9t\xC3\xA9-\xC3\xA0-paris", "\xC3\x89t\xC3\xA9 \xC3\x80 Paris", "Epic",
              "C:\\Epic\\\xC3\x89t\xC3\xA9", "C:\\Epic\\\xC3\x89t\xC3\xA9\\Binaries\\Ete.exe"),
        entry("steam:777",
              "\xC3\x9Cnic\xC3\xB6"
              "de Quest",
              "Steam", steam_common + "\\Unicode Quest", std::nullopt, 5),
    };
    const auto library = scan_game_library();
    // The sizes are checked first so the loop below cannot index past the end of library.
    ASSERT_EQ(library.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(library[i], expected[i]) << "entry " << i << ": " << library[i].id;
    }
}

TEST_F(LibraryScan, AnEmptyMachineHasNoGames) {
    // SteamPath names a folder that does not exist and nothing else is seeded, so every source
    // comes back empty.
    reg(Hive::Hkcu, "Software\\Valve\\Steam", "SteamPath", "C:\\Nowhere\\Steam");
    EXPECT_TRUE(scan_game_library().empty());
}

TEST_F(LibraryScan, TheFixedTableFindsItsGameThroughTheRegistryFirst) {
    const std::string key = std::string(uninstall_key) + "\\EFT";
    reg(Hive::Hklm, key, "DisplayName", "Escape From Tarkov: Arena");
    // A quoted DisplayIcon path with an icon index leads to the fixed-table game. The install
    // folder is the icon's folder, and the slug drops the display name's colon, giving
    // escape-from-tarkov-arena.
    reg(Hive::Hklm, key, "DisplayIcon", "\"E:\\Arena Here\\EscapeFromTarkovArena.exe\",0");
    file("E:\\Arena Here\\EscapeFromTarkovArena.exe", 10);
    // Four levels below the root: the walk never gets there.
    file("C:\\a\\b\\c\\Escape from Tarkov\\EscapeFromTarkov.exe", 10);
    const auto games = standalone_games();
    // Exactly one game is expected, so the deep copy must not be found as a second one.
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].id, "battlestate:escape-from-tarkov-arena");
    EXPECT_EQ(games[0].install_dir, "E:\\Arena Here");
}

TEST_F(LibraryScan, TheDriveWalkFindsAGameThreeLevelsDownButNotInProgramFolders) {
    // A matching exe under Program Files is skipped, even only one folder deep.
    file("C:\\Program Files\\x\\EscapeFromTarkov.exe", 10);
    EXPECT_TRUE(standalone_games().empty());
    // Three folders below the root of D: is within the walk's reach, and the install folder is the
    // exe's own folder.
    file("D:\\x\\y\\Tarkov EU\\EscapeFromTarkov.exe", 10);
    const auto games = standalone_games();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].install_dir, "D:\\x\\y\\Tarkov EU");
}

TEST_F(LibraryScan, AnInstallerIconOrALinkOutOfTheFolderIsNeverTheExecutable) {
    const std::string key = std::string(uninstall_key) + "\\Ubi";
    reg(Hive::Hkcu, key, "DisplayName", "Far Cry");
    reg(Hive::Hkcu, key, "Publisher", "Ubisoft");
    reg(Hive::Hkcu, key, "InstallLocation", "C:\\Ubi\\FarCry");
    // The linked directory inside the install folder is a symbolic link to C:\Elsewhere, so this
    // icon file really lies outside. FarCry.exe is expected although payload.exe is larger.
    reg(Hive::Hkcu, key, "DisplayIcon", "C:\\Ubi\\FarCry\\linked\\payload.exe");
    file("C:\\Elsewhere\\payload.exe", 500000);
    fs::create_directories(platform::host_path("C:\\Ubi\\FarCry"));
    fs::create_directory_symlink(platform::host_path("C:\\Elsewhere"),
                                 platform::host_path("C:\\Ubi\\FarCry\\linked"));
    file("C:\\Ubi\\FarCry\\FarCry.exe", 300000);
    const auto games = uninstall_games();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].exe, "C:\\Ubi\\FarCry\\FarCry.exe");
    // The publisher Ubisoft gives the prefix, and the lowercased subkey name gives the rest.
    EXPECT_EQ(games[0].id, "ubisoft:ubi");
}

TEST_F(LibraryScan, ASteamFolderOutsideItsLibraryIsSkippedButALinkInsideIsKept) {
    reg(Hive::Hkcu, "Software\\Valve\\Steam", "SteamPath", std::string(steam_root));
    const std::string apps = std::string(steam_root) + "\\steamapps";
    // Victim.exe exists both outside the Steam root and in steamapps outside common. Any manifest
    // that resolved to either place would therefore list a game.
    file("C:\\Victim\\Victim.exe", 500000);
    file(apps + "\\Victim\\Victim.exe", 500000);
    // Absolute, drive-relative, root-relative, UNC and parent-climbing installdir values. Each is
    // expected to produce no entry.
    const std::string_view hostile[] = {
        "C:\\Victim",
        "C:/Victim",
        "C:Victim",
        "\\Victim",
        "/Victim",
        "\\\\host\\share",
        "..\\..\\..\\..\\Victim",
        "../../../../Victim",
        "Game\\..\\..\\Victim",
        "..",
        "..\\Victim",
    };
    // Manifest ids run upward from 100, one per folder, so no file name repeats.
    int app_id = 100;
    for (const auto folder : hostile) {
        file(apps + "\\appmanifest_" + std::to_string(app_id++) + ".acf", 0,
             manifest("Hostile", folder, "1", "0"));
    }
    // A junction inside the library that leads to another drive stays a game of the library.
    file("E:\\Moved\\Real Game\\Real.exe", 500000);
    fs::create_directories(platform::host_path(apps + "\\common"));
    fs::create_directory_symlink(platform::host_path("E:\\Moved\\Real Game"),
                                 platform::host_path(apps + "\\common\\Real Game"));
    file(apps + "\\appmanifest_42.acf", 0, manifest("Real Game", "Real Game", "1", "0"));
    const auto games = steam_games();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].id, "steam:42");
    // The install folder is the link's path inside the library, not its target on E:.
    EXPECT_EQ(games[0].install_dir, apps + "\\common\\Real Game");
}

TEST(LibraryText, NumbersSlugsAndSizes) {
    // read_game_number trims spaces and accepts a leading plus. A minus, trailing letters, a bare
    // plus, or one past the largest 64-bit value each give 0, while the largest value itself is
    // kept.
    EXPECT_EQ(read_game_number(" 123 "), 123u);
    EXPECT_EQ(read_game_number("+5"), 5u);
    EXPECT_EQ(read_game_number("-5"), 0u);
    EXPECT_EQ(read_game_number("12a"), 0u);
    EXPECT_EQ(read_game_number("+"), 0u);
    EXPECT_EQ(read_game_number("18446744073709551616"), 0u);
    EXPECT_EQ(read_game_number("18446744073709551615"), 18446744073709551615u);
    // game_slug lowercases the escaped non-ASCII letters as well as ASCII ones and turns spaces
    // into hyphens.
    EXPECT_EQ(game_slug("Stra\xC3\x9F"
                        "e \xC3\x84 B"),
              "stra\xC3\x9F"
              "e-\xC3\xA4-b");
    GameEntry game;
    // A default entry's size_text is a dash. exe_file_name below also splits on forward slashes.
    EXPECT_EQ(game.size_text(), "-");
    game.exe = "C:/Games/x/Game.exe";
    EXPECT_EQ(game.exe_file_name(), "Game.exe");
    // The bytes are read as little-endian UTF-16 and stop at the first null unit. A lone trailing
    // byte is dropped.
    EXPECT_EQ(registry_bytes_text({'A', 0, 'B', 0, 0, 0, 'C', 0}), "AB");
    EXPECT_EQ(registry_bytes_text({'A', 0, 'B'}), "A");
}

TEST(LibraryOrder, PlayedFirstThenCaseInsensitiveNames) {
    // Each game gets a folder named after itself, so no two entries share one.
    auto game = [](std::string name, std::optional<std::uint64_t> played) {
        GameEntry entry;
        entry.name = std::move(name);
        entry.install_dir = "C:\\" + entry.name;
        entry.last_played = played;
        return entry;
    };
    const auto library = finish_library({game("Beta", std::nullopt), game("alpha", std::nullopt),
                                         game("Zed", 5), game("Alph", 5), game("Yak", 9)});
    std::vector<std::string> names;
    for (const auto& entry : library) {
        names.push_back(entry.name);
    }
    // Yak (9) leads. The two played at 5 tie and fall back to name, Alph before Zed. Unplayed
    // games come last, with alpha before Beta despite case.
    EXPECT_EQ(names, (std::vector<std::string>{"Yak", "Alph", "Zed", "alpha", "Beta"}));
}

} // namespace
} // namespace varnowlet
