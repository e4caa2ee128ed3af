/*
 * Builds a journal card's meta line from the entry's time and its restore count, and sizes the
 * summary column with a 240 px floor.
 */
#include <algorithm>

#include "common/util.h"
#include "screens/journal.h"
#include "shell/job.h"

namespace varnowlet::gui {

std::string change_set_meta_line(const JournalEntry& entry) {
    const auto count = entry.restore.size();
    return format_datetime(entry.at) + "  |  " + std::to_string(count) + " change" +
           plural_s(count);
}

float change_set_summary_width(float available) { return std::max(240.0f, available - 90.0f); }

} // namespace varnowlet::gui
