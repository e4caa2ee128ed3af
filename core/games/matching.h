// Recognising a running process as a library game, and the scene probe of the autopilot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "games/library.h"
#include "platform/api.h"

namespace varnowlet {

struct SceneProbe {
    std::optional<std::string> game; // name of the first library game found running
    std::uint64_t idle_secs = 0;     // since the last keyboard or mouse input; 0 when unknown
    bool anticheat_in_front = false; // and no library game runs
    bool operator==(const SceneProbe&) const = default;
};

// Trimmed, outer '"' removed, '/' as '\', ASCII letters lower-cased.
std::string fold_game_path(std::string_view text);
// The very executable, a same-named executable below the install folder, or, when the process
// path is unknown (empty), any process of that file name.
bool is_game_process(const GameEntry& game, std::string_view path, std::string_view name);
// Copies of the entries that have a non-empty executable, in library order.
std::vector<GameEntry> games_with_exe(const std::vector<GameEntry>& library);

// The probe over given processes (own pid skipped) and foreground pid; idle time separately.
SceneProbe probe_scene_of(const std::vector<GameEntry>& library,
                          const std::vector<ProcessInfo>& processes, std::uint32_t own_pid,
                          std::optional<std::uint32_t> foreground_pid, std::uint64_t idle_secs);
SceneProbe probe_scene(const std::vector<GameEntry>& library);

} // namespace varnowlet
