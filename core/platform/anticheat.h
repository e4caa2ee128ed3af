// Kernel anti-cheat processes: never touched by anything that changes processes.
#pragma once

#include <string>
#include <string_view>

namespace varnowlet {

// True when the file name of a process name or path is a known kernel anti-cheat process.
bool is_anticheat_process(std::string_view name_or_path);

// Lowercases a name for comparison with ASCII names. Matches full Unicode lowercasing for that
// use: the only other letter that lowercases into ASCII is the Kelvin sign (to 'k'); every other
// non-ASCII byte is kept and can never match.
std::string lowercase_for_match(std::string_view name);

} // namespace varnowlet
