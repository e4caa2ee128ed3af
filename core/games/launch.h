// The boosted launch: applies a game's profile around the start of its executable and hands
// back the started game, whose exit a worker thread waits for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "games/library.h"
#include "games/profiles.h"
#include "platform/child_process.h"
#include "platform/hw.h"
#include "platform/timer_service.h"
#include "tweaks/engine.h"
#include "tweaks/journal.h"

namespace varnowlet {

// What became of the 0.5 ms timer request of one launch or boost.
enum class TimerRequest : std::uint8_t {
    Released = 0, // asked for and refused, or already given back
    Held = 1,     // this holder has a share of the request and must give it back
    NotAsked = 2, // the profile did not ask, or the share was handed back after the exit
};

struct LaunchedGame {
    platform::ChildProcess child;
    std::string name;
    std::vector<std::string> lines; // report lines of the steps, in step order
    std::uint32_t pid = 0;
    TimerRequest timer = TimerRequest::NotAsked;
    // The share of the timer request while timer is Held; dropping it gives the share back.
    platform::PreciseTimerHold timer_hold;

    // Gives the timer share back when held; timer becomes the given state.
    void release_timer(TimerRequest after);
};

// Entries that are watched but never launched and never get per-executable flags: their
// executable is a shared runtime, not the game (Minecraft's Java).
bool is_watch_only(const GameEntry& game);

// Each change's record is written ahead through write_ahead; a change whose record cannot be
// written is not made, and its line says why. When the game does not start, the changes are
// undone and the journal is written again without them.
Outcome<LaunchedGame> launch_boosted(const GameEntry& game, const Profile& profile,
                                     const MachineFacts& facts, Journal& journal,
                                     const JournalWriter& write_ahead);

// What the user reads when the game's executable did not start: the system's text, or for a
// game that asks for administrator rights, what the user can do about it.
std::string launch_failure_text(std::string_view exe, const OsError& error);

// Waits for the game to exit, then gives the timer share back (timer becomes NotAsked).
OsResult<std::uint32_t> wait_launched_game(LaunchedGame& launched);

} // namespace varnowlet
