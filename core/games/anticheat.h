// Which kernel anti-cheat a game uses, and which ones run now. The process names themselves
// are the platform layer's list (platform/anticheat.h).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "games/library.h"
#include "platform/anticheat.h"
#include "platform/processes.h"

namespace varnowlet {

struct KnownGame {
    std::string_view exe; // lower-case executable file name
    std::string_view title;
    AntiCheat anti_cheat = AntiCheat::None;
};

extern const std::array<KnownGame, 21> known_games;

std::string_view anticheat_name(AntiCheat kind);
AntiCheat anticheat_for_exe(std::string_view exe);
AntiCheat anticheat_for_title(std::string_view title);
AntiCheat anticheat_for_game(const GameEntry& game);
// Display names of the kinds whose processes run now, each once, in order of first sight.
std::vector<std::string> running_anticheats();
std::vector<std::string> running_anticheats_in(const std::vector<ProcessInfo>& processes);
// The same from a process table already taken, so a screen needs no snapshot of its own.
std::vector<std::string> running_anticheats_in(const std::vector<ProcessRow>& rows);

} // namespace varnowlet
