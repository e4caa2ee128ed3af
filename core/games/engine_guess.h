// The engine a game's name and executable point to, and graphics advice for this machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "games/library.h"
#include "platform/hw.h"

namespace varnowlet {

enum class GameEngine : std::uint8_t {
    Unreal = 0,
    Unity = 1,
    Source = 2,
    Frostbite = 3,
    REDengine = 4,
    Creation = 5,
    ForzaTech = 6,
    IdTech = 7,
    Rage = 8,
    Unknown = 9,
};

std::string_view engine_name(GameEngine engine);
GameEngine guess_engine(const GameEntry& game);

struct GpuTip {
    std::string title;
    std::string text;
    bool highlight = false;
    bool operator==(const GpuTip&) const = default;
};

std::vector<GpuTip> gpu_tips(const MachineFacts& facts);

} // namespace varnowlet
