/*
 * Checks the pure helpers behind the Games screen by calling each one directly with hand-built
 * values and no window. It covers which of three states the screen shows, and the text of a game's
 * detail line and anti-cheat pills. It also covers the library subtitle and the recent watch
 * events, which profile template is highlighted, the advice notes and the launch button, and
 * picking a game by index. The game helper fixes the launcher, so only the name, executable and
 * size differ between cases.
 */
#include <gtest/gtest.h>

#include "screens/games.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Builds a Steam entry whose id is the name prefixed with "test:". The size defaults to 0, which
// the detail line prints as "-".
GameEntry game(std::string name, std::optional<std::string> exe, std::uint64_t size = 0) {
    GameEntry g;
    g.id = "test:" + name;
    g.name = std::move(name);
    g.launcher = "Steam";
    g.exe = std::move(exe);
    g.size = size;
    return g;
}

// The loading flag decides first; only when it is false does a zero count choose Empty over
// Library.
TEST(GamesScreen, StateChoice) {
    EXPECT_EQ(games_state(true, 5), GamesState::Loading); // a rescan hides the listed games
    EXPECT_EQ(games_state(false, 0), GamesState::Empty);
    EXPECT_EQ(games_state(false, 1), GamesState::Library);
}

TEST(GamesScreen, DetailLine) {
    // 2ull << 30 is two gibibytes and prints as "2.0 GiB". Only the file name of the exe path is
    // shown, not its folders.
    EXPECT_EQ(game_detail_line(game("Some Game", "D:/Games/Some/some.exe", 2ull << 30)),
              "Steam  |  2.0 GiB  |  some.exe");
    EXPECT_EQ(game_detail_line(game("Some Game", std::nullopt)), "Steam  |  -  |  no exe");
    EXPECT_EQ(game_detail_line(game("Some Game", "plain.exe")), "Steam  |  -  |  plain.exe");
    // Of the anti-cheats tried here, only BattlEye yields a suffix; Ricochet, PunkBuster and None
    // give an empty string.
    EXPECT_EQ(anticheat_suffix(AntiCheat::BattlEye), "  |  BattlEye");
    EXPECT_EQ(anticheat_suffix(AntiCheat::Ricochet), "");
    EXPECT_EQ(anticheat_suffix(AntiCheat::PunkBuster), "");
    EXPECT_EQ(anticheat_suffix(AntiCheat::None), "");
}

// The helper sets no anti-cheat on the entry, so the suffix can only come from matching the title
// against known_games.
TEST(GamesScreen, DetailLineNamesTheAnticheatOfAKnownGame) {
    for (const KnownGame& known : known_games) {
        if (known.anti_cheat != AntiCheat::BattlEye) continue;
        const auto line = game_detail_line(game(std::string(known.title), std::nullopt));
        EXPECT_TRUE(line.ends_with("  |  BattlEye")) << line;
        // The first BattlEye title is enough to show the lookup, so the loop stops there.
        return;
    }
    // Reached only when the table has no BattlEye entry, which marks the test as skipped rather
    // than passed.
    GTEST_SKIP() << "no BattlEye title in the knowledge table";
}

TEST(GamesScreen, LibrarySubtitleAndEvents) {
    EXPECT_EQ(library_subtitle(12, {}), "12 titles");
    EXPECT_EQ(library_subtitle(12, {"BattlEye", "Vanguard"}),
              "12 titles | BattlEye, Vanguard loaded");
    // Forty default-built events go in and six come back, so the recent list is capped whatever
    // the input size.
    std::vector<WatchEvent> events(40);
    EXPECT_EQ(recent_watch_events(events).size(), 6u);
    EXPECT_EQ(watch_event_style(WatchEventKind::Boosted), (WordColour{"BOOST", LIME}));
    EXPECT_EQ(watch_event_style(WatchEventKind::Released), (WordColour{"RELEASE", BLUE}));
    EXPECT_EQ(watch_event_style(WatchEventKind::NothingApplied), (WordColour{"MISSED", AMBER}));
    // The row text holds the pid and the boosted seconds; the name "Game" does not appear in it.
    EXPECT_EQ(boost_row_text({"Game", 4242, 75}), "pid 4242  |  75s boosted");
}

TEST(GamesScreen, AntiCheatCards) {
    EXPECT_EQ(anticheat_card(AntiCheat::Ricochet).colour, BLUE);
    EXPECT_EQ(never_touched_line(AntiCheat::Ricochet), "");
    EXPECT_EQ(anticheat_card(AntiCheat::None).pill, "no kernel anti-cheat");
    EXPECT_EQ(never_touched_line(AntiCheat::None), "");
    EXPECT_EQ(never_touched_line(AntiCheat::Vanguard),
              "Never touched: vgc.exe, vgtray.exe, vgk.exe.");
    EXPECT_EQ(anticheat_card(AntiCheat::EasyAntiCheat).colour, AMBER);
    // The pills must name the anti-cheats exactly as the running list does.
    for (int kind = 0; kind < 8; ++kind) {
        const auto k = static_cast<AntiCheat>(kind);
        EXPECT_TRUE(anticheat_loaded(k, {std::string(anticheat_name(k))})) << kind;
    }
    // None never counts as loaded, even when another anti-cheat is running.
    EXPECT_FALSE(anticheat_loaded(AntiCheat::None, {"BattlEye"}));
}

TEST(GamesScreen, RunningAnticheatsComeFromTheHeldTable) {
    std::vector<ProcessRow> rows(3);
    rows[0].name = "BEService.exe";
    rows[1].name = "vgc.exe";
    rows[2].name = "beclient_x64.exe";
    // Three processes yield two distinct names in this order, and an empty table yields none.
    EXPECT_EQ(running_anticheats_in(rows), (std::vector<std::string>{"BattlEye", "Vanguard"}));
    EXPECT_TRUE(running_anticheats_in(std::vector<ProcessRow>{}).empty());
}

TEST(GamesScreen, TemplateHighlight) {
    // The index returned is a position in profile_templates: 1 for Balanced and 5 for the veteran
    // preset.
    Profile profile;
    ASSERT_TRUE(apply_preset(profile, "streaming"));
    EXPECT_EQ(highlighted_template(profile), 1u); // streaming equals balanced: Balanced shows
    ASSERT_TRUE(apply_preset(profile, "veteran"));
    EXPECT_EQ(highlighted_template(profile), 5u);
    profile.gpu_preference = !profile.gpu_preference; // plays no part
    EXPECT_EQ(highlighted_template(profile), 5u);
    // With priority changed, the profile equals no template, so the optional result is empty.
    profile.priority = Priority::High;
    EXPECT_FALSE(highlighted_template(profile));
    // Every template id must resolve to a preset, or preset_by_id returns null.
    for (const auto& t : profile_templates)
        EXPECT_NE(preset_by_id(t.id), nullptr) << t.id;
}

TEST(GamesScreen, AdviceNotesAndLaunch) {
    MachineFacts facts;
    Profile profile;
    profile.affinity = Affinity::PerformanceCores;
    profile.gpu_preference = true;
    // Default MachineFacts hold no core classes and no GPUs, so both notes show. Two of each hides
    // them.
    EXPECT_TRUE(affinity_note(profile, facts));
    EXPECT_TRUE(gpu_note(profile, facts));
    facts.core_classes.resize(2);
    facts.gpus.resize(2);
    EXPECT_FALSE(affinity_note(profile, facts));
    EXPECT_FALSE(gpu_note(profile, facts));

    // An entry whose id is "minecraft:java" gets no launch button, while an ordinary executable
    // does.
    GameEntry java = game("Minecraft", "C:/Java/bin/javaw.exe");
    java.id = "minecraft:java";
    EXPECT_FALSE(launch_offered(java));
    EXPECT_TRUE(launch_offered(game("Other", "C:/g/other.exe")));

    const std::vector<GameEntry> games{game("A", std::nullopt)};
    // Returns a pointer into the vector for a valid index, and null for an out-of-range index or
    // for no selection.
    EXPECT_EQ(selected_game(games, 0), &games[0]);
    EXPECT_EQ(selected_game(games, 1), nullptr);
    EXPECT_EQ(selected_game(games, std::nullopt), nullptr);
    EXPECT_EQ(engine_card(GameEngine::Unknown).name, "Unknown engine");
    // Source maps to the card named "Source 2", not "Source".
    EXPECT_EQ(engine_card(GameEngine::Source).name, "Source 2");
}

} // namespace
} // namespace varnowlet::gui
