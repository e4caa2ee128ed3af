// A program for the writers' kill tests: it runs one of the writers that change the machine
// outside the journalled job over the shared machine, the way the program runs it, and ends
// abruptly part of the way through, as a kill or a power loss would end the real program.
//   varnowlet_writer_kill_child <writer> <n> <game exe>
// Points 2k-1 and 2k lie just before and just after the writer's k-th journal write; the last
// write is the one the program makes after the writer returns. n = 0 runs to the end and notes
// the number of points in <writer>-points.txt in the data folder. The writers:
//   flags        fullscreen optimizations off, then the high performance graphics adapter
//   watch        the game watcher boosts the game, then releases it when it is gone
//   launch       a boosted launch of the game (an executable that ends at once)
//   launch-fail  a boosted launch of a game that cannot start: its changes are undone
//   autopilot    the autopilot takes the game scene's position, then the desktop's
// Exit code 0: ran to the end; 9: ended at the kill point; 2: bad arguments.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation/autopilot.h"
#include "automation/watcher.h"
#include "common/util.h"
#include "games/graphics_flags.h"
#include "games/launch.h"
#include "games/matching.h"
#include "games/profiles.h"
#include "platform/data_folder.h"
#include "platform/process_probe.h"
#include "support/kill_points.h"
#include "support/shared_machine.h"
#include "tweaks/journal.h"

namespace {

using namespace varnowlet;

using testing::KillPoints;

GameEntry game_at(const std::string& exe) {
    GameEntry game;
    game.id = "test:writer-kill";
    game.name = "Kill Game";
    game.launcher = "Installed";
    game.exe = exe;
    game.install_dir = path_to_utf8(path_from_utf8(exe).parent_path());
    return game;
}

// Every per-executable and machine setting a profile can ask for; nothing that needs waiting.
Profile full_profile(const GameEntry& game) {
    Profile profile = default_profile(game.id);
    profile.priority = Priority::Default;
    profile.precision_timer = false;
    profile.switch_power_plan = true;
    profile.disable_fullscreen_optimizations = true;
    profile.gpu_preference = true;
    return profile;
}

void set_flags(const GameEntry& game, Journal& journal, const JournalWriter& write) {
    (void)set_fullscreen_optimizations(*game.exe, true, journal, write);
    (void)set_gpu_preference(*game.exe, true, journal, write);
}

// As the shell runs the watcher: a tick over the process list, the journal written after a tick
// that made events. The game runs as this very process, which the watcher must not take for
// its own.
void watch(const GameEntry& game, Journal& journal, const JournalWriter& write) {
    if (save_profile(full_profile(game))) std::exit(2);
    Watcher watcher = Watcher::load(MachineFacts{}, {game});
    watcher.enabled = true;
    watcher.system.own_pid = [] { return 0u; };
    watcher.system.started_at = [](std::uint32_t) { return std::optional<std::uint64_t>(); };
    const ProcessInfo running{path_to_utf8(path_from_utf8(*game.exe).filename()), *game.exe,
                              process_probe::own_pid()};
    for (const auto& processes : {std::vector<ProcessInfo>{running}, std::vector<ProcessInfo>{}}) {
        if (!watcher.tick(journal, processes, write).empty()) (void)write(journal);
    }
}

// As the shell runs a boosted launch: the journal written after a successful one.
void launch(const GameEntry& game, Journal& journal, const JournalWriter& write) {
    if (launch_boosted(game, full_profile(game), MachineFacts{}, journal, write)) {
        (void)write(journal);
    }
}

// As the shell runs the autopilot: a tick with the game in front, then one at the desktop.
void autopilot(Journal& journal, const JournalWriter& write) {
    Autopilot pilot = Autopilot::load();
    pilot.settings = AutopilotSettings::defaults();
    pilot.settings.enabled = true;
    pilot.settings.game_grace = 0;
    for (const auto& probe :
         {SceneProbe{"Kill Game", 0, false}, SceneProbe{std::nullopt, 0, false}}) {
        if (!pilot.tick(probe, journal, write).empty()) (void)write(journal);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string writer = argv[1];
    const long kill_point = std::strtol(argv[2], nullptr, 10);
    const GameEntry game = game_at(argv[3]);
    testing::attach_shared_machine();
    KillPoints counting(kill_point);
    const JournalWriter write = counting.writer();
    Journal journal = load_journal();
    if (writer == "flags") {
        set_flags(game, journal, write);
    } else if (writer == "watch") {
        watch(game, journal, write);
    } else if (writer == "launch" || writer == "launch-fail") {
        launch(game, journal, write);
    } else if (writer == "autopilot") {
        autopilot(journal, write);
    } else {
        return 2;
    }
    // How many kill points the whole run has, so the test can spread its kills over them.
    std::ofstream(data_file(writer + "-points.txt")) << counting.points();
    return 0;
}
