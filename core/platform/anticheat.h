// Kernel anti-cheat processes: never touched by anything that changes processes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnowlet {

// The kernel anti-cheat kinds, in the order the program lists them.
enum class AntiCheat : std::uint8_t {
    BattlEye = 0,
    EasyAntiCheat = 1,
    Vanguard = 2,
    Ricochet = 3,
    Ace = 4,
    GameGuard = 5,
    XignCode3 = 6,
    PunkBuster = 7,
    None = 8,
};

// True when the file name of a process name or path is a known kernel anti-cheat process.
bool is_anticheat_process(std::string_view name_or_path);

// The kind whose process this is (by file name); none for any other process.
std::optional<AntiCheat> anticheat_process_kind(std::string_view name_or_path);

// The file name of a name or path: the text after its last '\' or '/'.
std::string_view file_name_of(std::string_view name_or_path);

// Lowercases a name for comparison with ASCII names. Matches full Unicode lowercasing for that
// use: the only other letter that lowercases into ASCII is the Kelvin sign (to 'k'); every other
// non-ASCII byte is kept and can never match.
std::string lowercase_for_match(std::string_view name);

} // namespace varnowlet
