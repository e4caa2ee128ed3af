/*
 * Decides whether a running process is one of the library's games, and builds the scene probe from
 * the process table, the foreground process and the input idle time. fold_game_path normalises
 * path text. is_game_process first compares file names cheaply, then compares drive-mapped paths
 * against the exact executable or anything below the install folder. probe_scene gathers the live
 * platform data and hands it to probe_scene_of, which walks the games in library order, so the
 * first game found running wins.
 */
#include "games/matching.h"

#include "common/unicode.h"
#include "games/game_files.h"
#include "platform/anticheat.h"
#include "platform/host_path.h"
#include "platform/input_idle.h"
#include "platform/process_probe.h"

namespace varnowlet {

// White space is trimmed before the quotes are stripped, so white space inside the quotes stays;
// for example ` "C:/Games/A.exe" ` folds to c:\games\a.exe. Only ASCII letters change case.
std::string fold_game_path(std::string_view text) {
    text = unicode::trim_white_space(text);
    while (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '"') {
        text.remove_suffix(1);
    }
    std::string folded = game_files::ascii_lower(text);
    for (char& c : folded) {
        if (c == '/') {
            c = '\\';
        }
    }
    return folded;
}

namespace {

// Text without a backslash is returned whole, and text ending in a backslash gives an empty name.
std::string_view after_last_backslash(std::string_view text) {
    const auto at = text.rfind('\\');
    return at == std::string_view::npos ? text : text.substr(at + 1);
}

// A path folded as this system names it: launcher data holds drive paths, the process table
// the system's own, so both go through the same drive mapping before they are compared.
std::string fold_host_path(std::string_view text) {
    // When the drive mapping gives an empty path, the plain fold is used, so the text is still
    // compared as given.
    const auto host = platform::host_path(fold_game_path(text));
    if (host.empty()) return fold_game_path(text);
    // The generic form spells separators as '/'; the second fold turns them back into '\' so both
    // sides compare alike.
    const auto spelled = host.generic_u8string();
    return fold_game_path(
        std::string_view(reinterpret_cast<const char*>(spelled.data()), spelled.size()));
}

} // namespace

bool is_game_process(const GameEntry& game, std::string_view path, std::string_view name) {
    if (!game.exe) {
        return false;
    }
    const std::string exe = fold_game_path(*game.exe);
    const std::string_view exe_name = after_last_backslash(exe);
    // An executable path ending in a separator has no file name and matches no process.
    if (exe_name.empty()) {
        return false;
    }
    const std::string folded_process = fold_game_path(path);
    // Without a process path, the process name is compared case-insensitively with the
    // executable's file name.
    if (folded_process.empty()) {
        return game_files::equal_ascii_nocase(name, exe_name);
    }
    // Only the same file name can match; the drive mapping is paid for those alone.
    if (after_last_backslash(folded_process) != exe_name) {
        return false;
    }
    const std::string process = fold_host_path(path);
    if (process == fold_host_path(*game.exe)) {
        return true;
    }
    std::string folder = fold_host_path(game.install_dir);
    // "C:\Games\X\" names the same folder as "C:\Games\X".
    while (!folder.empty() && folder.back() == '\\') {
        folder.pop_back();
    }
    // The character after the folder prefix must be a separator, so "c:\games\x" does not claim
    // "c:\games\xy\a.exe". The size check keeps that index in range and rules out the folder
    // itself.
    return !folder.empty() && process.size() > folder.size() && process.starts_with(folder) &&
           process[folder.size()] == '\\';
}

std::vector<GameEntry> games_with_exe(const std::vector<GameEntry>& library) {
    std::vector<GameEntry> games;
    for (const auto& game : library) {
        if (game.exe && !game.exe->empty()) {
            games.push_back(game);
        }
    }
    return games;
}

SceneProbe probe_scene_of(const std::vector<GameEntry>& library,
                          const std::vector<ProcessInfo>& processes, std::uint32_t own_pid,
                          std::optional<std::uint32_t> foreground_pid, std::uint64_t idle_secs) {
    SceneProbe probe;
    probe.idle_secs = idle_secs;
    for (const auto& game : games_with_exe(library)) {
        for (const auto& process : processes) {
            // This program's own pid is skipped, so it never counts as a game.
            if (process.pid != own_pid &&
                is_game_process(game, process.path.value_or(""), process.name)) {
                probe.game = game.name;
                break;
            }
        }
        // The inner break only leaves the process loop; this one stops at the first matching game.
        if (probe.game) {
            break;
        }
    }
    bool anticheat_in_front = false;
    // A foreground pid of 0 is treated like no foreground process.
    if (foreground_pid && *foreground_pid != 0) {
        for (const auto& process : processes) {
            if (process.pid == *foreground_pid) {
                anticheat_in_front = is_anticheat_process(process.name);
                break;
            }
        }
    }
    // The anticheat flag is cleared whenever a library game was found, even if an anticheat
    // process is in front.
    probe.anticheat_in_front = anticheat_in_front && !probe.game;
    return probe;
}

SceneProbe probe_scene(const std::vector<GameEntry>& library) {
    const auto processes = platform::list_processes();
    // Idle time is derived from the current tick count and the tick of the last input.
    const auto idle =
        platform::idle_seconds(platform::tick_count_ms(), platform::last_input_tick());
    return probe_scene_of(library, processes, process_probe::own_pid(), platform::foreground_pid(),
                          idle);
}

} // namespace varnowlet
