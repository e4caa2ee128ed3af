// The Journal body: every change set, newest first, each with its undo. Drawn straight from the
// App's journal; nothing is copied per frame.
#include "screens/journal.h"

#include <algorithm>

#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "screens/screens.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Reserves space for the button by measuring its upper-case text in the 11.5 px mono face plus 28
// px. The text column loses that width and a 12 px gap, never dropping below 1 px, only when
// entries exist; an empty journal gets the full width and no button.
void draw_journal_header(const Journal& journal, ActionList& actions) {
    const float width = available_width();
    const float button_width = text_size(Family::Mono, 11.5f, "REVERT EVERYTHING").x + 28;
    const bool any = !journal.entries.empty();
    column(any ? std::max(1.0f, width - button_width - 12) : width, [] {
        label(Family::Display, 22, TEXT, "Every change, and the way back");
        space_y(4);
        wrapped_text("Varnowlet snapshots each value before it writes and keeps the snapshot "
                     "until you undo it.",
                     TEXT_DIM, 12.5f);
    });
    if (!any) return;
    same_row(0);
    // Pushes the button to the row's right edge; the clamp at zero keeps a narrow window from
    // giving a negative spacer.
    space_x(std::max(0.0f, available_width() - button_width));
    if (button("Revert everything", ButtonStyle::Danger).clicked)
        actions.push_back(Action::RevertEverything{});
}

// Returns the drawn card's height, which draw_journal reuses as the fixed height of cards it
// skips.
float change_set_card(const JournalEntry& entry, ActionList& actions) {
    const auto [min, max] = card([&] {
        column(change_set_summary_width(available_width()), [&] {
            label(Family::Body, 13, TEXT, entry.name);
            same_row(8);
            pill(entry.origin, MUTED);
            space_y(2);
            label(Family::Mono, 10, MUTED, change_set_meta_line(entry));
        });
        same_row(0);
        // Reserves an 80 px undo column at the right and right-aligns the button inside it by
        // padding with the leftover width.
        space_x(std::max(0.0f, available_width() - 80));
        column(80, [&] {
            const float w = text_size(Family::Mono, 11.5f, "UNDO").x + 28;
            space_x(std::max(0.0f, 80 - w));
            if (button("undo", ButtonStyle::Quiet).clicked)
                actions.push_back(Action::RevertChangeSet{entry.id});
        });
    });
    return max.y - min.y;
}

} // namespace

void draw_journal(App& app, ActionList& actions) {
    const Journal& journal = app.journal;
    draw_journal_header(journal, actions);
    space_y(12);
    if (journal.entries.empty()) {
        card([] {
            label(Family::Display, 18, TEXT, "Nothing recorded");
            space_y(4);
            wrapped_text("Varnowlet has not changed this machine. When it does, every value it "
                         "replaced appears here.",
                         TEXT_DIM, 12.5f);
        });
        return;
    }
    // Every card has the same height: cards outside the visible area only claim it, so a
    // long journal costs little per frame.
    const auto& entries = journal.entries;
    const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
    float card_height = 0;
    // Walks the entries from last to first, so the last entry in the vector is drawn at the top.
    for (std::size_t i = entries.size(); i-- > 0;) {
        const float top = ImGui::GetCursorScreenPos().y;
        // The first card is always drawn because card_height starts at 0, which measures the
        // height. After that, any card entirely above or below the clip rect is replaced by a
        // Dummy of that height, and drawn cards refresh it.
        if (card_height > 0 && (top + card_height < clip_min.y || top > clip_max.y)) {
            ImGui::Dummy({available_width(), card_height});
        } else {
            // Every card has an "undo" button with the same label, so the index ID keeps their
            // widget IDs distinct.
            ImGui::PushID(static_cast<int>(i));
            card_height = change_set_card(entries[i], actions);
            ImGui::PopID();
        }
        space_y(6);
    }
}

} // namespace varnowlet::gui
