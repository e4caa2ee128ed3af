// The Tweaks filter card, fixed above the scrolling body: find box, state chips, bulk buttons,
// category chips and the catalogue summary. It edits working copies and writes them back after.
#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "kit/layout.h"
#include "kit/text.h"
#include "kit/text_input.h"
#include "kit/widgets.h"
#include "screens/screens.h"
#include "screens/tweaks.h"
#include "shell/app.h"
#include "shell/selections.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Frame-local copies of the App's filter fields. The widgets edit these, and
// draw_tweak_filter_card writes them back after the card is drawn.
struct WorkingFilters {
    std::string query;
    std::uint8_t state = 0;
    std::uint8_t category = every_category;
    bool focus = false;
};

void tweak_find_box(WorkingFilters& working) {
    CardStyle frame;
    frame.fill = Rgba{10, 11, 13};
    frame.rounding = 3;
    frame.margin_min = {8, 5};
    frame.margin_max = {8, 5};
    frame.ticks = false;
    const float caption_width = text_size(Family::Mono, 9.5f, "FIND", 1.2f).x;
    // The key hint shows "/" while the query is empty and "esc" once something is typed. Its width
    // feeds the frame width.
    const std::string_view key = working.query.empty() ? "/" : "esc";
    const float key_width = text_size(Family::Mono, 9, upper_text(key)).x + 12;
    // The frame width adds up the margins, the caption, the 178-wide field and the key chip, so
    // the box hugs its content.
    frame.width = 8 + caption_width + 8 + 178 + 8 + key_width + 8;
    card(frame, [&] {
        const float top = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(top + 5);
        caption("FIND");
        same_row(8);
        ImGui::SetCursorPosY(top);
        // The focus request is consumed here, so it applies for a single frame.
        if (working.focus) {
            ImGui::SetKeyboardFocusHere();
            working.focus = false;
        }
        ImGui::SetNextItemWidth(178);
        const TextStyleScope mono(Family::Mono, 12.5f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4, 2});
        // A transparent field background lets the card's own fill show through.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        // The field gives up the focus on Escape inside its own call, so ask before it.
        const bool focused = ImGui::GetActiveID() == ImGui::GetID("##tweak-find");
        text_input_with_hint("##tweak-find", "name, id or category", working.query);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        // Passing false means a held Escape does not repeat. The query is cleared only if the
        // field was active before its call.
        if (focused && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            working.query.clear();
        same_row(8);
        ImGui::SetCursorPosY(top + 2);
        key_chip(key);
    });
}

void tweak_filter_bar(App& app, WorkingFilters& working, const CatalogueCounts& counts,
                      ActionList& actions) {
    const bool elevated = app.facts.elevated;
    // Laid out by hand along one row: the items differ in height and share a top edge.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float x = origin.x;
    float bottom = origin.y;
    // place puts the next item at the running x, dy below the row's top. placed moves x past the
    // last item plus a gap and records the lowest bottom seen.
    const auto place = [&](float dy) { ImGui::SetCursorScreenPos({x, origin.y + dy}); };
    const auto placed = [&](float gap) {
        x = ImGui::GetItemRectMax().x + gap;
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
    };
    tweak_find_box(working);
    placed(10);
    // Built from the working copies after the find box has had its chance to edit the query.
    const TweakListFilters filters{working.query, working.state, working.category};
    for (const StateChip& chip : state_chips(app.statuses, filters, elevated)) {
        place(4);
        // The chip value is pushed as an ID, so two chips with the same label stay distinct
        // widgets.
        ImGui::PushID(chip.value);
        if (segment_button(chip.label, chip.selected, chip.hover)) working.state = chip.value;
        ImGui::PopID();
        placed(2);
    }
    // The bulk button appears only when the catalogue counts at least one safe tweak.
    if (counts.safe > 0) {
        x += 4;
        place(0);
        if (button("Apply all safe (" + std::to_string(counts.safe) + ")", ButtonStyle::Secondary)
                .clicked)
            actions.push_back(Action::ApplySafeVisible{});
        placed(0);
    }
    if (!app.selected_tweaks.empty()) {
        x += 6;
        place(0);
        const auto pending = pending_selection_count(app.statuses, app.selected_tweaks);
        if (button("Apply selected (" + std::to_string(pending) + ")", ButtonStyle::Primary)
                .clicked)
            actions.push_back(Action::ApplySelected{});
        placed(4);
        place(5);
        if (badge("clear", MUTED)) actions.push_back(Action::ClearSelection{});
        placed(0);
    }
    // The cursor returns to the row's left at the lowest bottom reached, so what follows clears
    // the tallest item. The Dummy makes the toolkit register that position.
    ImGui::SetCursorScreenPos({origin.x, bottom});
    ImGui::Dummy({0, 0});
}

void tweak_category_bar(App& app, WorkingFilters& working, const CatalogueCounts& counts,
                        ActionList& actions) {
    const bool elevated = app.facts.elevated;
    const TweakListFilters filters{working.query, working.state, working.category};
    const std::size_t shown = shown_count(app.statuses, filters, elevated);
    bool first = true;
    // Every item after the first goes on the same row, 4 apart, and wraps when the remaining width
    // is less than the item's estimated width.
    const auto next_item = [&](float width) {
        if (!first) {
            same_row(4);
            if (available_width() < width) ImGui::NewLine();
        }
        first = false;
    };
    for (const CategoryChip& entry : category_chips(app.statuses, filters, elevated)) {
        // The chip's width is estimated as its uppercased label text plus 18.
        next_item(text_size(Family::Mono, 10.5f, upper_text(entry.label)).x + 18);
        ImGui::PushID(entry.value);
        if (chip(entry.label, entry.selected)) working.category = entry.value;
        ImGui::PopID();
    }
    const std::string summary = upper_text(catalogue_summary(shown, counts));
    next_item(10 + text_size(Family::Mono, 9.5f, summary, 1.2f).x);
    space_x(6);
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 5);
    caption(summary);
    // The tick-all badge appears only when the catalogue counts open rows.
    if (counts.open > 0) {
        next_item(8 + text_size(Family::Mono, 10.5f, "TICK EVERY OPEN ROW").x + 14);
        space_x(4);
        ImGui::SetCursorPosY(top + 2);
        if (badge("tick every open row", MUTED)) actions.push_back(Action::SelectAllVisible{});
    }
}

} // namespace

void draw_tweak_filter_card(App& app, ActionList& actions) {
    // The one-shot focus flag moves into the working copy and is cleared on the App at once.
    WorkingFilters working{app.tweak_query, app.tweak_state_filter, app.tweak_category_filter,
                           app.focus_tweak_find};
    app.focus_tweak_find = false;
    const CatalogueCounts counts = catalogue_counts(app.statuses, app.facts.elevated);
    CardStyle style;
    style.rounding = 4;
    style.margin_min = {12, 9};
    style.margin_max = {12, 9};
    style.ticks = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, screen_item_spacing);
    card(style, [&] {
        tweak_filter_bar(app, working, counts, actions);
        space_y(7);
        tweak_category_bar(app, working, counts, actions);
    });
    ImGui::PopStyleVar();
    // A category change goes through an action; the query and state filters are written straight
    // back.
    if (working.category != app.tweak_category_filter)
        actions.push_back(Action::SetTweakFilter{working.category});
    app.tweak_query = std::move(working.query);
    app.tweak_state_filter = working.state;
    // tweak_find_box clears working.focus when it grants focus, so the request does not repeat on
    // later frames.
    app.focus_tweak_find = working.focus;
}

} // namespace varnowlet::gui
