// Closing leftover processes safely: only the very process the user saw (pid, name and start
// time), never one that shows a window, asked politely before it is terminated.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "shell/selections.h"

namespace varnowlet::gui {

// Leftovers of the table that show no window.
std::vector<Leftover> closable_leftovers(const std::vector<ProcessRow>& rows);

struct LeftoverClosing {
    std::uint64_t closed = 0;
    std::uint64_t refused_rights = 0; // could not be opened although still running
    std::uint64_t other = 0;          // changed, protected, or refused to end
};

// Asks each to close, waits up to grace for them together, then terminates those still running.
LeftoverClosing close_leftovers(const std::vector<Leftover>& leftovers,
                                std::chrono::milliseconds grace = std::chrono::milliseconds(1500));

} // namespace varnowlet::gui
