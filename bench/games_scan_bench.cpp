// Times the game-library scan on a fixture machine of 2,000 games spread over every source
// (Steam libraries, Epic manifests, GOG and uninstall keys, the fixed table, fixed paths,
// XboxGames folders and Minecraft) on simulated drives. Not a test: run by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/util.h"
#include "games/library.h"
#include "platform/host_path.h"
#include "platform/registry.h"
#include "platform/standin_disk.h"

namespace fs = std::filesystem;
using namespace varnowlet;

namespace {

// Maps the Windows-style path onto the simulated drives and creates its parent folders. When
// content is empty, the file is then grown to size bytes without writing them, so large programs
// cost little disk time. When content is given, size is ignored.
void make_file(const std::string& path_text, std::uint64_t size, const std::string& content = {}) {
    const fs::path path = platform::host_path(path_text);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (content.empty()) {
        fs::resize_file(path, size);
    }
}

// The write's result is dropped. A failed write would only show as a found count below the seeded
// one.
void reg_text(Hive hive, const std::string& key, const std::string& name, const std::string& text) {
    (void)reg_write_value(hive, key, name, reg_sz_data(text));
}

// A game folder as games have them: a main program, a launcher, a crash reporter, a redist
// folder and some data folders.
void game_folder(const std::string& folder, const std::string& exe_name) {
    // Seven files per game: the main program at 20 MiB, three other programs at 300,000 bytes, and
    // small data and text files in subfolders.
    make_file(folder + "\\" + exe_name, 20 * 1024 * 1024);
    make_file(folder + "\\Launcher.exe", 300000);
    make_file(folder + "\\CrashReporter.exe", 300000);
    make_file(folder + "\\_CommonRedist\\vcredist_x64.exe", 300000);
    make_file(folder + "\\Data\\level0.pak", 1000);
    make_file(folder + "\\Data\\Sub\\level1.pak", 1000);
    make_file(folder + "\\Binaries\\Win64\\readme.txt", 100);
}

// Returns how many games the scan should find. Only entries meant as games add to the count: 1,000
// + 300 + 200 + 400 + 1 + 2 + 97 + 1 = 2,001. main compares this with the scan's result.
std::size_t build_fixture() {
    std::size_t games = 0;
    // Steam: the registry root and one more library, 1,000 games.
    reg_text(Hive::Hkcu, "Software\\Valve\\Steam", "SteamPath", "C:\\Program Files (x86)\\Steam");
    // The content is non-empty, so the size of 0 is ignored. It names one extra library on D:
    // besides the root.
    make_file(
        "C:\\Program Files (x86)\\Steam\\steamapps\\libraryfolders.vdf", 0,
        "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\SteamLibrary\"\n\t}\n}\n");
    // Even i goes to the root library and odd i to D:, 500 each. Manifest ids run from 10000 to
    // 10999, and each LastPlayed value differs by one.
    for (int i = 0; i < 1000; ++i) {
        const std::string library =
            i % 2 ? "D:\\SteamLibrary\\steamapps" : "C:\\Program Files (x86)\\Steam\\steamapps";
        const std::string name = "Steam Game " + std::to_string(i);
        make_file(library + "\\appmanifest_" + std::to_string(10000 + i) + ".acf", 0,
                  "\"AppState\"\n{\n\t\"name\"\t\t\"" + name + "\"\n\t\"installdir\"\t\t\"" + name +
                      "\"\n\t\"SizeOnDisk\"\t\t\"123456\"\n\t\"LastPlayed\"\t\t\"" +
                      std::to_string(1700000000 + i) + "\"\n}\n");
        // The folder name matches the manifest's installdir, so the manifest points at a folder
        // that exists.
        game_folder(library + "\\common\\" + name, "SteamGame" + std::to_string(i) + ".exe");
        ++games;
    }
    // Epic: 300 manifests.
    for (int i = 0; i < 300; ++i) {
        const std::string folder = "D:\\Epic Games\\Epic" + std::to_string(i);
        // The JSON escapes each backslash, so InstallLocation names the same folder that
        // game_folder fills below.
        make_file("C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests\\" +
                      std::to_string(i) + ".item",
                  0,
                  "{\"DisplayName\":\"Epic Game " + std::to_string(i) +
                      "\",\"InstallLocation\":\"D:\\\\Epic Games\\\\Epic" + std::to_string(i) +
                      "\",\"LaunchExecutable\":\"Epic" + std::to_string(i) + ".exe\"}");
        game_folder(folder, "Epic" + std::to_string(i) + ".exe");
        ++games;
    }
    // GOG: 200 keys, half without an exe value.
    for (int i = 0; i < 200; ++i) {
        const std::string key = "SOFTWARE\\WOW6432Node\\GOG.com\\Games\\" + std::to_string(i);
        const std::string folder = "E:\\GOG Games\\Gog" + std::to_string(i);
        reg_text(Hive::Hklm, key, "gameName", "Gog Game " + std::to_string(i));
        reg_text(Hive::Hklm, key, "path", folder);
        // Only odd i gets an exe value, 100 of 200 keys, yet all 200 are counted, so the scan has
        // to find the other 100 without one.
        if (i % 2) {
            reg_text(Hive::Hklm, key, "exe", "Gog" + std::to_string(i) + ".exe");
        }
        game_folder(folder, "Gog" + std::to_string(i) + ".exe");
        ++games;
    }
    // Uninstall entries: 400 games of listed publishers, and 200 other programs.
    for (int i = 0; i < 600; ++i) {
        // Odd i goes to HKCU and even i to HKLM, 300 entries in each hive.
        const Hive hive = i % 2 ? Hive::Hkcu : Hive::Hklm;
        const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{APP-" +
                                std::to_string(i) + "}";
        const std::string folder = "E:\\Installed\\App" + std::to_string(i);
        reg_text(hive, key, "DisplayName", "Installed App " + std::to_string(i));
        // The first 400 share one publisher, get a game folder and are counted. The last 200 get
        // another publisher, no folder and no count.
        reg_text(hive, key, "Publisher", i < 400 ? "Ubisoft Entertainment" : "Some Tools Ltd");
        reg_text(hive, key, "InstallLocation", folder);
        // Every third entry (i = 0, 3, 6, ...), 200 of 600, has a DisplayIcon naming the program
        // with a ",0" suffix.
        if (i % 3 == 0) {
            reg_text(hive, key, "DisplayIcon", folder + "\\App" + std::to_string(i) + ".exe,0");
        }
        if (i < 400) {
            game_folder(folder, "App" + std::to_string(i) + ".exe");
            ++games;
        }
    }
    // The fixed table (one found by its folder pattern), fixed paths, Xbox and Minecraft.
    make_file("D:\\Battlestate Games\\Escape from Tarkov\\EscapeFromTarkov.exe", 1000);
    ++games;
    make_file("C:\\Riot Games\\League of Legends\\Game\\League of Legends.exe", 1000);
    make_file("C:\\Riot Games\\VALORANT\\live\\ShooterGame\\Binaries\\Win64\\"
              "VALORANT-Win64-Shipping.exe",
              1000);
    games += 2;
    // Each of the 97 folders keeps a config file and a full game folder under Content.
    for (int i = 0; i < 97; ++i) {
        const std::string content = "E:\\XboxGames\\Xbox Game " + std::to_string(i) + "\\Content";
        make_file(content + "\\MicrosoftGame.Config", 100);
        game_folder(content, "XboxGame" + std::to_string(i) + ".exe");
        ++games;
    }
    // One folder with a versioned jar and a bundled javaw.exe, counted as one game.
    const std::string minecraft = "C:\\Users\\me\\AppData\\Roaming\\.minecraft";
    make_file(minecraft + "\\versions\\1.20\\1.20.jar", 1000);
    make_file(minecraft + "\\runtime\\java-runtime-gamma\\windows-x64\\java-runtime-gamma\\bin\\"
                          "javaw.exe",
              1000);
    ++games;
    return games;
}

} // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / "varnowlet-games-bench";
    // Removed first, so files left by an earlier run cannot add games to the count.
    fs::remove_all(root);
    for (const char* drive : {"c", "d", "e"}) {
        fs::create_directories(root / drive);
    }
    // Drive letters C, D and E map to folders under root, and every Windows path in the fixture
    // resolves through them.
    standin::set_drives(
        {{'C', root / "c", false}, {'D', root / "d", false}, {'E', root / "e", false}});
    ::setenv("ProgramData", "C:\\ProgramData", 1);
    ::setenv("APPDATA", "C:\\Users\\me\\AppData\\Roaming", 1);
    ::setenv("LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local", 1);
    const std::size_t seeded = build_fixture();

    std::vector<double> times;
    std::size_t found = 0;
    // Eleven runs. After sorting, the median is index 5.
    for (int run = 0; run < 11; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // Overwritten on each run, so the check at the end uses the last run's count.
        found = scan_game_library().size();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    // Taken before sorting, which loses the order of the runs.
    const double first = times.front();
    std::sort(times.begin(), times.end());
    std::printf("games seeded: %zu, found: %zu\n", seeded, found);
    std::printf("scan: first %.1f ms, median %.1f ms, best %.1f ms, worst %.1f ms (limit 200 ms)\n",
                first, times[times.size() / 2], times.front(), times.back());
    fs::remove_all(root);
    // Exits 0 only when the last run found exactly the seeded count and the median stayed under
    // 200 ms; otherwise it exits 1.
    return found == seeded && times[times.size() / 2] < 200.0 ? 0 : 1;
}
