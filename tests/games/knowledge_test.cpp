// Anti-cheat knowledge, game matching, the scene probe and the engine guess.
#include <gtest/gtest.h>

#include "games/anticheat.h"
#include "games/engine_guess.h"
#include "games/matching.h"
#include "platform/input_idle.h"

namespace varnowlet {
namespace {

GameEntry game(std::string name, std::optional<std::string> exe, std::string dir = "") {
    GameEntry entry;
    entry.id = "x:" + name;
    entry.name = std::move(name);
    entry.exe = std::move(exe);
    entry.install_dir = std::move(dir);
    return entry;
}

// Executable lookups go by file name and ignore case, so "R5Apex.EXE" in any folder gives Easy
// Anti-Cheat while "r5apex_dx12.exe" gives nothing. Title lookups are expected to match "Apex" and
// "Rustler" but not "Ape".
TEST(AntiCheatKnowledge, ExecutablesTitlesAndGames) {
    EXPECT_EQ(anticheat_for_exe("D:/Games/Apex/R5Apex.EXE"), AntiCheat::EasyAntiCheat);
    EXPECT_EQ(anticheat_for_exe("C:\\x\\r5apex_dx12.exe"), AntiCheat::None);
    EXPECT_EQ(anticheat_for_exe("C:\\GunZ\\game.exe"), AntiCheat::GameGuard);
    EXPECT_EQ(anticheat_for_title("Call of Duty: Black Ops 6"), AntiCheat::Ricochet);
    EXPECT_EQ(anticheat_for_title("Apex"), AntiCheat::EasyAntiCheat);
    EXPECT_EQ(anticheat_for_title("DayZ"), AntiCheat::BattlEye);
    EXPECT_EQ(anticheat_for_title("Rustler"), AntiCheat::EasyAntiCheat);
    EXPECT_EQ(anticheat_for_title("Ape"), AntiCheat::None);
    EXPECT_EQ(anticheat_for_title("VALORANT"), AntiCheat::Vanguard);
    // For a whole game the executable decides before the title. Tarkov's title alone gives
    // BattlEye, but an exe named valorant.exe gives Vanguard, and a game with no exe and an
    // unknown title gives None.
    EXPECT_EQ(anticheat_for_game(game("Escape from Tarkov", "C:\\R\\valorant.exe")),
              AntiCheat::Vanguard);
    EXPECT_EQ(anticheat_for_game(game("Escape from Tarkov", "C:\\R\\other.exe")),
              AntiCheat::BattlEye);
    EXPECT_EQ(anticheat_for_game(game("Solitaire", std::nullopt)), AntiCheat::None);
    EXPECT_EQ(anticheat_name(AntiCheat::Ace), "ACE");
    EXPECT_EQ(anticheat_name(AntiCheat::None), "no kernel anti-cheat");
}

// Each kind is expected once, in the order of its first process. VGC.exe comes before
// BEService.exe, so Vanguard is listed ahead of BattlEye despite the later Vanguard-named entries.
// explorer.exe adds nothing.
TEST(AntiCheatKnowledge, RunningKindsOnceInOrderOfFirstSight) {
    const std::vector<ProcessInfo> processes = {
        {"explorer.exe", std::nullopt, 10, 1},  {"VGC.exe", std::nullopt, 11, 1},
        {"BEService.exe", std::nullopt, 12, 1}, {"vgk.exe", std::nullopt, 13, 1},
        {"vgc.exe", std::nullopt, 14, 1},       {"vgc", std::nullopt, 15, 1}};
    EXPECT_EQ(running_anticheats_in(processes), (std::vector<std::string>{"Vanguard", "BattlEye"}));
    // A full path with an upper-case file name is still recognised by its file name alone.
    EXPECT_EQ(anticheat_process_kind("C:\\Windows\\PNKBSTRA.EXE"), AntiCheat::PunkBuster);
}

TEST(GameMatching, FoldedPathsFileNamesAndInstallFolders) {
    const GameEntry g = game("G", "\"C:/Games/Foo/Bin/Game.EXE\"", "C:/Games/Foo/");
    // Folding drops the surrounding spaces and quotes, turns forward slashes into backslashes and
    // lower-cases every letter.
    EXPECT_EQ(fold_game_path("  \"C:/Games/Foo/Bin/Game.EXE\" "), "c:\\games\\foo\\bin\\game.exe");
    EXPECT_TRUE(is_game_process(g, "c:\\GAMES\\foo\\bin\\game.exe", "game.exe"));
    // A process matches either by its folded full path or by carrying the exe's file name
    // somewhere inside the install folder. That is why Other\GAME.exe counts.
    EXPECT_TRUE(is_game_process(g, "C:\\Games\\Foo\\Other\\GAME.exe", "GAME.exe"));
    EXPECT_FALSE(is_game_process(g, "C:\\Elsewhere\\Game.exe", "Game.exe"));
    // Foobar starts with the same characters as the install folder Foo but is a different folder,
    // so the install-folder test is expected to work on whole folder steps.
    EXPECT_FALSE(is_game_process(g, "C:\\Games\\Foobar\\Game.exe", "Game.exe"));
    // With no process path the file name alone decides, ignoring case. A near miss such as
    // "Game.ex" fails.
    EXPECT_TRUE(is_game_process(g, "", "GAME.EXE"));
    EXPECT_FALSE(is_game_process(g, "", "Game.ex"));
    // An exe value that ends in a separator has no file name to compare, so even an empty process
    // name does not match. A game without any exe never matches.
    EXPECT_FALSE(is_game_process(game("G", "C:\\Games\\Foo\\"), "", ""));
    EXPECT_FALSE(is_game_process(game("G", std::nullopt), "", "Game.exe"));
    // Only entries whose exe is present and non-empty are kept, in input order. Here a (none) and
    // b (empty) drop out, leaving c then d.
    const auto with_exe = games_with_exe(
        {game("a", std::nullopt), game("b", ""), game("c", "C:\\c.exe"), game("d", "C:\\d.exe")});
    ASSERT_EQ(with_exe.size(), 2u);
    EXPECT_EQ(with_exe[0].name, "c");
}

// Second's process is listed first, yet the probe is expected to name First, so library order
// decides rather than process order.
TEST(GameMatching, SceneProbeByLibraryOrder) {
    const std::vector<GameEntry> library = {game("First", "C:\\A\\a.exe", "C:\\A"),
                                            game("Second", "C:\\B\\b.exe", "C:\\B")};
    const std::vector<ProcessInfo> processes = {{"b.exe", "C:\\B\\b.exe", 20, 1},
                                                {"a.exe", "C:\\A\\a.exe", 30, 1},
                                                {"vgc.exe", std::nullopt, 40, 1}};
    // Pid 99 belongs to no listed process, 40 is vgc.exe's pid and 12 comes back unchanged in the
    // probe. The anti-cheat flag is expected false here while a game is found, and true below with
    // the same foreground pid once no game is found.
    auto probe = probe_scene_of(library, processes, 99, 40, 12);
    EXPECT_EQ(probe, (SceneProbe{"First", 12, false}));
    // The program itself never counts as the game.
    probe = probe_scene_of(library, processes, 30, 40, 0);
    EXPECT_EQ(probe.game, "Second");
    probe = probe_scene_of({}, processes, 99, 40, 0);
    EXPECT_EQ(probe, (SceneProbe{std::nullopt, 0, true}));
    // A foreground pid of 0, or no foreground pid at all, never sets the flag, even though vgc.exe
    // is running.
    EXPECT_FALSE(probe_scene_of({}, processes, 99, 0, 0).anticheat_in_front);
    EXPECT_FALSE(probe_scene_of({}, processes, 99, std::nullopt, 0).anticheat_in_front);
}

TEST(GameMatching, IdleSecondsSurviveTheTickWrap) {
    // The current tick is 64-bit and the last input tick is 32-bit, both in milliseconds. Here
    // 10,500 - 500 = 10,000 ms, which gives 10 s.
    EXPECT_EQ(platform::idle_seconds(10'500, 500u), 10u);
    // 49.7 days of uptime: the 32-bit tick has wrapped past the last input.
    const std::uint64_t now = (std::uint64_t{1} << 32) + 2'000;
    // The last input lies 3,000 ms before 2^32 and now lies 2,000 ms after it. The gap is
    // therefore 5,000 ms and the result 5 s, not a huge wrapped value.
    EXPECT_EQ(platform::idle_seconds(now, 0xFFFFFFFFu - 2'999), 5u);
    // With no last-input tick, the idle time is 0.
    EXPECT_EQ(platform::idle_seconds(now, std::nullopt), 0u);
}

TEST(EngineGuess, NeedlesInTableOrder) {
    EXPECT_EQ(guess_engine(game("DOOM Eternal", std::nullopt)), GameEngine::IdTech);
    EXPECT_EQ(guess_engine(game("Red Dead Redemption 2", std::nullopt)), GameEngine::Rage);
    // "Rage Quit" is expected to stay Unknown while "Red Dead Redemption 2" gives Rage, so the
    // mere word in a name is not enough.
    EXPECT_EQ(guess_engine(game("Rage Quit", std::nullopt)), GameEngine::Unknown);
    // A Binaries\Win64 path gives Unreal even though the name is Doom, because the table is
    // searched in order.
    EXPECT_EQ(guess_engine(game("Doom", "C:\\G\\Binaries\\Win64\\x.exe")), GameEngine::Unreal);
    // A folder ending in _Data in the path gives Unity.
    EXPECT_EQ(guess_engine(game("Tiny", "C:\\Tiny\\Tiny_Data\\x.exe")), GameEngine::Unity);
    // Name and path meet without a separator: "...n" + "fs..." forms "nfs".
    EXPECT_EQ(guess_engine(game("Golden", "fs:\\x.exe")), GameEngine::Frostbite);
    EXPECT_EQ(engine_name(GameEngine::Unknown), "Unknown engine");
}

TEST(GpuTips, ByAdapterDisplayDriverAndMachine) {
    MachineFacts facts;
    // With no adapters known, no tips are produced.
    EXPECT_TRUE(gpu_tips(facts).empty());
    // An integrated AMD adapter sits beside a discrete NVIDIA card. Six tips are expected, with
    // NVIDIA's first and a driver tip last, titled by the trimmed adapter name and its driver
    // version.
    facts.gpus = {GpuInfo{"AMD Radeon(TM) Graphics", "", std::nullopt, 0, true, GpuVendor::Amd},
                  GpuInfo{" NVIDIA GeForce RTX 4070 ", "31.0.15.5222", std::nullopt, 0, false,
                          GpuVendor::Nvidia}};
    facts.display = DisplayMode{2560, 1440, 144, 144, 32};
    auto tips = gpu_tips(facts);
    ASSERT_EQ(tips.size(), 6u);
    EXPECT_EQ(tips[0].title, "NVIDIA Reflex");
    EXPECT_EQ(tips[4].title, "Frame cap for a 144 Hz panel");
    // The frame cap is three below the refresh rate: 144 gives 141 here and 100 gives 97 below.
    EXPECT_TRUE(tips[4].text.starts_with("Cap at 141 fps, not 144."));
    EXPECT_EQ(tips[5].title, "NVIDIA GeForce RTX 4070 driver 31.0.15.5222");
    // Intel integrated graphics on a laptop is expected to produce exactly these five titles, in
    // this order.
    facts.gpus = {GpuInfo{"Intel UHD", "", std::nullopt, 0, true, GpuVendor::Intel}};
    facts.display = DisplayMode{1920, 1080, 60, 100, 32};
    facts.laptop = true;
    tips = gpu_tips(facts);
    std::vector<std::string> titles;
    for (const auto& tip : tips) {
        titles.push_back(tip.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"XeSS", "Xe Low Latency", "Integrated graphics",
                                                "Frame cap for a 100 Hz panel", "Laptop power"}));
    EXPECT_TRUE(tips[3].text.starts_with("Cap at 97 fps, not 100."));
    facts.display = DisplayMode{1920, 1080, 60, 99, 32};
    // At 99 Hz the count is expected to fall from five to four.
    EXPECT_EQ(gpu_tips(facts).size(), 4u);
}

} // namespace
} // namespace varnowlet
