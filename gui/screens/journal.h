// The Journal screen: its derived texts and layout numbers.
#pragma once

#include <string>

#include "tweaks/journal.h"

namespace varnowlet::gui {

// "{time}  |  {n} change{s}" under an entry's name; the time in UTC.
std::string change_set_meta_line(const JournalEntry& entry);
// The summary column of a card: at least 240 px, else all but the undo column's 90 px.
float change_set_summary_width(float available);

} // namespace varnowlet::gui
