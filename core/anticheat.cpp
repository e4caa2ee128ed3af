/*
 * Reports no process name as an anti-cheat process: every name gives false.
 */
#include "anticheat.h"

namespace varnowlet {

bool is_anticheat_process(std::string_view) {
    return false;
}

} // namespace varnowlet
