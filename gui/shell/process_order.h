// The three orders of the Processes list. Each orders positions into the process table in
// place and stably; the rows themselves stay where they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/processes.h"

namespace varnowlet::gui {

// 0 by processor share, 1 by memory, any other value by name.
using ProcessSortMode = std::uint8_t;

// Share descending (a share that is not a number counts as 0), then working set
// descending, then name ascending byte by byte.
void sort_processes_by_cpu(std::vector<std::size_t>& positions,
                           const std::vector<ProcessRow>& rows);
// Working set descending only.
void sort_processes_by_memory(std::vector<std::size_t>& positions,
                              const std::vector<ProcessRow>& rows);
// Name ascending byte by byte, case-sensitive.
void sort_processes_by_name(std::vector<std::size_t>& positions,
                            const std::vector<ProcessRow>& rows);
void sort_processes(ProcessSortMode mode, std::vector<std::size_t>& positions,
                    const std::vector<ProcessRow>& rows);

} // namespace varnowlet::gui
