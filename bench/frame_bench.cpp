// CPU time of one frame of the window, headless: the App on the stand-in with a toolkit context
// but no renderer. Prints the mean per frame for each state of the window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include <imgui.h>

#include "headless_frames.h"
#include "shell/app.h"

namespace {

using namespace varnowlet::gui;

// A busy machine for the screens: 400 processes, rules, balancer state, a library and logs.
void seed_busy_machine(App& app) {
    // The two masks cover separate bit ranges, the low eight bits and the next eight, out of 16
    // logical processors.
    app.facts.logical_processors = 16;
    app.facts.performance_mask = 0xFF;
    app.facts.efficiency_mask = 0xFF00;
    // Cleared first, so the 400 rows below are the whole table whatever the App loaded at start.
    app.process_rows.clear();
    // Every field comes from i with a different modulus, so rows differ in many columns at once.
    // For i = 13: pid 1013, parent 1000, proc13.exe, cpu 13, working set 14 MiB, affinity 0xFFFF,
    // not orphaned, protected (13 % 13 == 0). Names repeat every 50 rows, so 8 rows share each
    // name.
    for (std::uint32_t i = 0; i < 400; ++i) {
        varnowlet::ProcessRow row;
        row.pid = 1000 + i;
        row.parent_pid = i % 7 == 0 ? 1 : 1000;
        row.name = "proc" + std::to_string(i % 50) + ".exe";
        row.path = "C:\\Programs\\" + row.name;
        row.cpu = static_cast<float>(i % 23);
        row.working_set = (i + 1) * 1048576ull;
        row.priority_class = i % 5 == 0 ? 0x8000 : 0x20;
        row.affinity = i % 3 == 0 ? 0xFF : 0xFFFF;
        row.orphaned = i % 11 == 0;
        row.is_protected = i % 13 == 0;
        app.process_rows.push_back(row);
    }
    // Each of these two names occurs on 8 of the 400 rows (i = 3, 53, ... 353 and i = 4, 54, ...
    // 354).
    app.rules = {varnowlet::Rule::new_rule("proc3.exe"), varnowlet::Rule::new_rule("proc4.exe")};
    app.probalance.exclusions = {"proc1.exe", "proc2.exe"};
    // Forty identical log lines give the autopilot screen a list to draw.
    for (int i = 0; i < 40; ++i)
        app.autopilot.log.push_back({static_cast<std::uint64_t>(1000 + i), varnowlet::Scene::Idle,
                                     "mode.save", "idle for 5 minutes, saving power"});
    app.games.clear();
    for (int i = 0; i < 40; ++i) {
        varnowlet::GameEntry game;
        game.id = "steam:" + std::to_string(i);
        game.name = "Game " + std::to_string(i);
        game.launcher = "Steam";
        game.install_dir = "C:\\Games\\" + game.name;
        game.exe = game.install_dir + "\\game.exe";
        // Sizes grow by 1 GiB per title: 1 GiB for the first and 40 GiB for the fortieth.
        game.size = (i + 1) * (1ull << 30);
        app.games.push_back(game);
    }
    // A selected first title and a profile keyed to its id give the games screen a selection and a
    // profile to draw.
    app.games_scanning = false;
    app.selected_game = 0;
    app.profile_editor = varnowlet::Profile{};
    app.profile_editor->key = app.games[0].id;
    // Ten identical boosted events fill the watcher's event list.
    for (int i = 0; i < 10; ++i)
        app.watcher.push_event(
            {"Game 1", "boosted", std::nullopt, 100, varnowlet::WatchEventKind::Boosted});
}

// Seven titles, used in turn through i % 7.
constexpr const char* script_titles[] = {
    "\u014Ckami HD",
    "\u0391\u03b8\u03b7\u03bd\u03ac",
    "\u041c\u0435\u0442\u0440\u043e 2033",
    "\u539f\u795e",
    "\u30d5\u30a1\u30a4\u30ca\u30eb\u30d5\u30a1\u30f3\u30bf\u30b8\u30fc",
    "\ub358\uc804 \uc564 \ud30c\uc774\ud130",
    "Mix \u014Ckami \u539f\u795e \u041c\u0435 \ud55c"};

// With 40 games, the first five titles appear six times and the other two five times. The appended
// index keeps game names distinct. Process names get no number, so rows with the same i % 7 share
// a name.
void name_in_scripts(App& app) {
    for (std::size_t i = 0; i < app.games.size(); ++i)
        app.games[i].name = std::string(script_titles[i % 7]) + " " + std::to_string(i);
    for (std::size_t i = 0; i < app.process_rows.size(); ++i)
        app.process_rows[i].name = std::string(script_titles[i % 7]) + ".exe";
}

// Texture size in bytes at four bytes per texel, read from the toolkit's current atlas.
std::size_t atlas_bytes() {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    return static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight) * 4;
}

// Number of code points the font set has been asked for, or 0 when the App has no font set.
std::size_t fonts_asked(App& app) { return app.fonts() ? app.fonts()->asked().size() : 0; }

} // namespace

int main() {
    // Everything below runs through this one App. No state is undone between runs, so each run
    // starts from what the previous one left.
    varnowlet::gui::bench::HeadlessFrames frames("varnowlet-frame-bench");
    App& app = frames.app();
    for (int i = 0; i < 4; ++i)
        app.notify("A notice that stays on screen for the run", NoticeLevel::Neutral);

    // Applies the change first, then times the default 2,000 frames in the resulting state.
    const auto run = [&](const char* state, auto prepare) {
        prepare(app);
        frames.time(state);
    };
    run("idle (ambient off)", [](App& a) { a.ambient_motion = false; });
    run("ambient motion on", [](App& a) { a.ambient_motion = true; });
    run("command palette open", [](App& a) {
        a.palette_open = true;
        a.palette_query.clear();
    });
    run("keyboard map open", [](App& a) {
        a.palette_open = false;
        a.keymap_open = true;
    });
    // The screens on a busy machine; the process table stays as seeded (no tick replaces it).
    app.keymap_open = false;
    app.ambient_motion = false;
    // Each frame moves the clock by one microsecond, so a run of 2,000 frames moves it by 2 ms and
    // never reaches these times a day ahead.
    const Instant later = frames.now() + std::chrono::hours(24);
    app.processes_at = later;
    app.live_at = later;
    app.install_state_at = later;
    seed_busy_machine(app);
    run("processes, 400 rows", [](App& a) { a.screen = Screen::Processes; });
    // Sort setting 2, and a selection of pid 1013, which is one of the seeded rows.
    run("processes, 400 rows, by name", [](App& a) {
        a.process_sort = 2;
        a.selected_process = 1013;
    });
    run("processes, 400 rows, found", [](App& a) {
        a.process_query = "proc1";
        a.process_sort = 1;
    });
    run("autopilot", [](App& a) { a.screen = Screen::Autopilot; });
    run("games, 40 titles", [](App& a) { a.screen = Screen::Games; });
    run("system", [](App& a) { a.screen = Screen::System; });
    // The same library with titles in seven scripts: one frame notes the glyphs the atlas
    // lacks, the rebuild between frames is timed on its own, then the frames draw from it.
    const std::size_t atlas_before = atlas_bytes();
    app.screen = Screen::Games;
    app.process_query.clear();
    name_in_scripts(app);
    // Only one frame here, so the printed figure is that frame's cost alone, not a mean over
    // 2,000.
    frames.time("games in 7 scripts, first frame", 1);
    // Measured in wall time, unlike the frames, which are measured in processor time.
    const auto rebuild_start = std::chrono::steady_clock::now();
    const bool rebuilt = app.refresh_fonts(1.0f);
    const auto rebuild = std::chrono::steady_clock::now() - rebuild_start;
    // Sizes print in KiB by integer division, so a 1024 x 1024 atlas at four bytes per texel shows
    // as 4096 KiB.
    std::printf("%-34s %8.1f ms wall, %zu code points, atlas %zu -> %zu KiB%s\n", "atlas rebuild",
                std::chrono::duration<double, std::milli>(rebuild).count(), fonts_asked(app),
                atlas_before / 1024, atlas_bytes() / 1024, rebuilt ? "" : " (not rebuilt)");
    // Skipped when there is no font set. Otherwise a second build at the current scale measures
    // the rebuild without reading the faces again.
    if (app.fonts()) {
        const auto again_start = std::chrono::steady_clock::now();
        app.fonts()->build(app.fonts()->scale());
        std::printf("%-34s %8.1f ms wall\n", "atlas rebuild, faces already read",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              again_start)
                        .count());
    }
    // The frames also call refresh_fonts on every frame, so this figure includes that call drawing
    // from the rebuilt atlas.
    frames.time("games, 40 titles in 7 scripts");
    run("processes, names in 7 scripts", [](App& a) { a.screen = Screen::Processes; });
    return 0;
}
