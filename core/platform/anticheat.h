// Kernel anti-cheat processes: never touched by anything that changes processes.
#pragma once

#include <string>
#include <string_view>

namespace varnowlet {

// True when the file name of a process name or path is a known kernel anti-cheat process.
bool is_anticheat_process(std::string_view name_or_path);

// The full Unicode lowercase of a process name, under which names are compared with the lists.
std::string lowercase_for_match(std::string_view name);

} // namespace varnowlet
