// Idle child processes for the process-table benchmark, so that the table has enough rows.
// idle_children_posix.cpp starts /bin/sleep; idle_children_win32.cpp starts this program again
// with the idle-child switch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnowlet::bench {

// The switch that makes the benchmark program an idle child.
inline constexpr const char* idle_child_switch = "--idle-child";

// Children that idle for two minutes at most; ended and reaped when the value goes.
class IdleChildren {
  public:
    IdleChildren() = default;
    IdleChildren(const IdleChildren&) = delete;
    IdleChildren& operator=(const IdleChildren&) = delete;
    ~IdleChildren();
    void add(std::size_t count);

  private:
    std::vector<std::intptr_t> children_;
};

} // namespace varnowlet::bench
