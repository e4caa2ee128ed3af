// The journal writer of the kill tests' child programs: it saves the journal, with a kill point
// just before and just after each write, and ends the process abruptly at the chosen one, as a
// kill or a power loss would end the real program.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/data_folder.h"
#include "tweaks/journal.h"

namespace varnowlet::testing {

// The exit code of a child ended at its kill point.
inline constexpr int killed_code = 9;

[[noreturn]] inline void end_as_killed() { std::_Exit(killed_code); }

class KillPoints {
  public:
    // Point 0 never comes: the run goes to its end.
    explicit KillPoints(long kill_point) : kill_point_(kill_point) {}

    JournalWriter writer() {
        return [this](const Journal& journal) {
            pass();
            auto written = save_journal(journal);
            pass();
            return written;
        };
    }
    long points() const { return point_; }
    // How many kill points the whole run has, so the test can spread its kills over them.
    void report(std::string_view file) const { std::ofstream(data_file(file)) << point_; }

  private:
    void pass() {
        if (++point_ == kill_point_) end_as_killed();
    }
    long kill_point_;
    long point_ = 0;
};

} // namespace varnowlet::testing
