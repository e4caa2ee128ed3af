// The Tweaks body: the starting points, then the filtered tweak list with its details.
#include "screens/tweaks.h"

#include <algorithm>

#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "screens/screen_text.h"
#include "screens/screens.h"
#include "shell/app.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

constexpr float row_height = 26;

// Estimated badge width: the upper-cased text measured in the mono face at 10.5, plus 14 of
// padding. tweak_row_actions places each badge from this figure, so it has to agree with the width
// a badge is drawn at, or neighbouring badges overlap or leave gaps.
float badge_width(std::string_view text) {
    return text_size(Family::Mono, 10.5f, upper_text(text)).x + 14;
}

// ---- starting points

void starting_point_card(const StartingPointCardView& view, ActionList& actions) {
    CardStyle style;
    style.fill = view.open ? RAISED : CARD;
    // A suggested card keeps its lime-dim stroke even while open; only non-suggested cards switch
    // to the strong line when opened.
    style.stroke = view.suggested ? LIME_DIM : view.open ? LINE_STRONG : LINE;
    style.rounding = 4;
    style.margin_min = {11, 9};
    style.margin_max = {11, 9};
    style.ticks = false;
    style.width = 200;
    style.min_height = 168;
    // Dereferenced without a check; starting_point_cards always fills tmpl from the template list.
    const TweakTemplate& tmpl = *view.tmpl;
    card(style, [&] {
        const float top = ImGui::GetCursorScreenPos().y;
        label(Family::Display, 13.5f, TEXT, tmpl.name);
        // Cards that are not suggested get blank space in place of the label, so the lines below
        // sit at about the same height on every card.
        if (view.suggested)
            label(Family::Mono, 8.5f, LIME, "SUGGESTED", 1.3f);
        else
            space_y(11);
        if (view.to_apply > 0)
            label(Family::Mono, 9, fade(LIME, 0.85f), std::to_string(view.to_apply) + " to apply");
        else
            label(Family::Mono, 9, MUTED, "nothing left to apply");
        label(Family::Mono, 9, MUTED,
              std::to_string(view.on) + " on - " + std::to_string(view.blocked) + " blocked");
        space_y(3);
        wrapped_text(tmpl.tagline, TEXT_DIM, 10.5f);
        // The height the text took since the title, used to push the button row down to a common
        // height. With used = 90 the gap is 150 - 90 - 24 - 8 = 28; with used = 130 it would be
        // -12, so the floor of 2 applies.
        const float used = ImGui::GetCursorScreenPos().y - top;
        space_y(std::max(2.0f, 150 - used - 24 - 8));
        // Every card has buttons with the same labels ("details", and "apply N" when counts
        // match), so the template id is pushed to keep their ImGui IDs apart.
        ImGui::PushID(tmpl.id.data(), tmpl.id.data() + tmpl.id.size());
        if (button("apply " + std::to_string(view.to_apply), ButtonStyle::Secondary).clicked)
            actions.push_back(Action::ApplyStartingPoint{std::string(tmpl.id)});
        same_row(6);
        if (badge(view.open ? "hide" : "details", MUTED))
            actions.push_back(Action::ToggleStartingPointCard{std::string(tmpl.id)});
        ImGui::PopID();
    });
}

// Tags arrive padded to at least 8 characters and are drawn in the mono face, so the titles that
// follow line up in a column. A reason appears only when the row is blocked and has one.
void starting_point_plan_row(const PlanRowView& row) {
    label(Family::Mono, 9.5f, row.tag_colour, row.tag);
    same_row(4);
    label(Family::Body, 11.5f, row.blocked ? TEXT_DIM : TEXT, row.title);
    if (row.blocked && row.reason) {
        same_row(8);
        label(Family::Body, 10, MUTED, *row.reason);
    }
}

// The risk pill shows the highest risk among the ready items, and the apply button appears only
// when something is left to apply.
void draw_open_plan(const OpenPlanView& view, ActionList& actions) {
    space_y(4);
    card([&] {
        label(Family::Display, 15, TEXT, view.tmpl->name);
        same_row(8);
        pill(risk_word(view.risk), risk_colour(view.risk));
        if (view.needs_restart) {
            same_row(6);
            pill("needs a restart", AMBER);
        }
        if (view.blocked > 0) {
            same_row(6);
            pill(std::to_string(view.blocked) + " blocked", MUTED);
        }
        space_y(4);
        wrapped_text(view.tmpl->for_whom, TEXT_DIM, 11.5f);
        space_y(4);
        wrapped_text(view.tmpl->description, TEXT_DIM, 11.5f);
        space_y(8);
        if (view.to_apply > 0) {
            if (button("apply " + std::to_string(view.to_apply) + " now", ButtonStyle::Primary)
                    .clicked)
                actions.push_back(Action::ApplyStartingPoint{std::string(view.tmpl->id)});
            space_y(8);
        }
        // Each plan row is estimated at 15 plus the style's vertical item spacing. With a spacing
        // of 4, five rows give 5 * 19 + 4 = 99; twenty rows would give 384, so the height is
        // capped at 224 and the child scrolls.
        const float line = 15 + ImGui::GetStyle().ItemSpacing.y;
        const float height = std::min(224.0f, static_cast<float>(view.rows.size()) * line + 4);
        ImGui::BeginChild("##plan", {0, height}, false);
        for (const PlanRowView& row : view.rows)
            starting_point_plan_row(row);
        ImGui::EndChild();
        space_y(4);
        caption("EVERY CHANGE IS JOURNALLED; REVERT EVERYTHING WALKS IT BACK");
    });
    space_y(10);
}

void draw_starting_points(const App& app, ActionList& actions) {
    const bool elevated = app.facts.elevated;
    section_heading("Starting points",
                    "bundles, resolved for this " + lower_text_full(machine_word(app.facts)));
    space_y(4);
    wrapped_text(machine_kind_text(app.facts), TEXT_DIM, 11.5f);
    space_y(7);
    const auto cards =
        starting_point_cards(app.statuses, app.facts, elevated, app.open_starting_point);
    bool first = true;
    // Cards flow left to right with a gap of 6. After moving onto the same row, a new line starts
    // when less than a card's 200 width is left.
    for (const auto& view : cards) {
        if (!first) {
            same_row(6);
            if (available_width() < 200) ImGui::NewLine();
        }
        first = false;
        starting_point_card(view, actions);
    }
    // open_plan_view gives nothing when no card is open or the open id names no template. The
    // extra space is added only when no card is open; an unknown id adds nothing.
    if (const auto open = open_plan_view(app.statuses, elevated, app.open_starting_point))
        draw_open_plan(*open, actions);
    else if (!app.open_starting_point)
        space_y(3);
}

// ---- the list

void tick_box(ImVec2 at, const TweakRowView& row, ActionList& actions) {
    // The box sits at the position the caller gives, 12 by 12. draw_tweak_row puts it at left +
    // 27, which is the range row_click_target treats as the tick box.
    ImGui::SetCursorScreenPos(at);
    const Response box = allocate({12, 12}, Sense::Click);
    ImDrawList* list = painter();
    if (row.ticked) {
        list->AddRectFilled(box.min, box.max, im(fade(LIME, 0.22f)), 2);
        list->AddRect(box.min, box.max, im(LIME), 2);
        const float cy = box.centre().y;
        // Three points form the tick: a short stroke down to near the bottom, then a long stroke
        // up to the top-right corner.
        const ImVec2 points[] = {{box.min.x + 2.5f, cy + 0.5f},
                                 {box.min.x + 5, box.max.y - 3},
                                 {box.max.x - 2.5f, box.min.y + 3}};
        list->AddPolyline(points, 3, im(LIME), 0, 1.6f);
    } else {
        list->AddRectFilled(box.min, box.max, im(Rgba{10, 11, 13}), 2);
        list->AddRect(box.min, box.max, im(LINE_STRONG), 2);
    }
    if (box.hovered) pointing_hand();
    // The row itself also sees this click, but row_click_target classes this x range as the tick
    // box, so the click does not also open the details.
    if (box.clicked)
        actions.push_back(Action::ToggleTweakSelection{std::string(row.status->tweak->id)});
}

void tweak_row_badges(ImVec2 min, ImVec2 max, const TweakRowView& row, bool elevated) {
    const Tweak& tweak = *row.status->tweak;
    const float centre = (min.y + max.y) * 0.5f;
    // Clipped to the area the caller passes (up to 238 short of the row's right edge), so a long
    // title or extra pills are cut off before they reach the action badges.
    ImGui::PushClipRect(min, max, true);
    ImGui::SetCursorScreenPos({min.x, centre - 8});
    const bool unavailable = row.status->fit.kind == TweakFit::Kind::Unavailable;
    ImGui::BeginGroup();
    label(Family::Body, 12.5f, unavailable ? TEXT_DIM : TEXT, tweak.title);
    same_row(8);
    // The vertical position is set again after same_row so the pills are centred on the row (7.5
    // above it), apart from the title's 8.
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, centre - 7.5f});
    pill(risk_word(tweak.risk), risk_colour(tweak.risk));
    same_row(4);
    pill(impact_word(tweak.impact), BLUE);
    if (row.status->admin_needed && !elevated) {
        same_row(4);
        pill("admin", AMBER);
    }
    if (tweak.needs_restart) {
        same_row(4);
        pill("restart", MUTED);
    }
    ImGui::EndGroup();
    ImGui::PopClipRect();
}

// Placement runs right to left: the why/hide badge first, then apply, then revert, then the tag
// text. Each place() moves the edge left by the badge width, sets the cursor there, and leaves a
// gap of 4. With max.x = 1000 the first badge starts at 990 - w, and the next ends at 986 - w.
void tweak_row_actions(ImVec2 max, const TweakRowView& row, ActionList& actions) {
    const Tweak& tweak = *row.status->tweak;
    // The row is row_height tall, so half of it up from the bottom edge is the centre.
    const float centre = max.y - row_height * 0.5f;
    float right = max.x - 10;
    const auto place = [&](float width) {
        right -= width;
        ImGui::SetCursorScreenPos({right, centre - 8.5f});
        right -= 4;
    };
    const std::string_view toggle = row.open ? "hide" : "why";
    place(badge_width(toggle));
    if (badge(toggle, MUTED)) actions.push_back(Action::ToggleTweakDetails{std::string(tweak.id)});
    if (row.offer_apply) {
        place(badge_width("apply"));
        if (badge("apply", LIME)) actions.push_back(Action::ApplyTweak{std::string(tweak.id)});
    }
    if (row.offer_revert) {
        place(badge_width("revert"));
        if (badge("revert", TEXT_DIM))
            actions.push_back(Action::RevertChangeSet{std::string(tweak.id)});
    }
    // The tag is painted so that its right end meets the last badge's gap; the width is measured
    // with the same letter spacing (1.2) it is painted with.
    const float tag_width = text_size(Family::Mono, 9.5f, row.tag, 1.2f).x;
    paint_text(painter(), Family::Mono, 9.5f, {right - tag_width, centre}, row.tag_colour, row.tag,
               1.2f, Anchor::LeftCentre);
}

void draw_tweak_row(const TweakRowView& row, bool elevated, ActionList& actions) {
    const Tweak& tweak = *row.status->tweak;
    ImGui::PushID(tweak.id.data(), tweak.id.data() + tweak.id.size());
    // The row only senses hover; clicks are read by hand below, so the tick box and badges inside
    // it can keep their own clicks.
    const Response r = allocate({available_width(), row_height}, Sense::Hover);
    // The nested controls move the cursor with SetCursorScreenPos, so the position after the row
    // is saved here and restored at the end to keep the next row in place.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImDrawList* list = painter();
    const float centre = r.centre().y;
    if (row.open) {
        list->AddRectFilled(r.min, r.max, im(RAISED), 4);
    } else if (r.hovered) {
        list->AddRectFilled(r.min, r.max, im(fade(RAISED, 0.45f)), 4);
        pointing_hand();
    }
    // A 3-wide strip on the left edge in the tweak's risk colour.
    list->AddRectFilled(r.min, {r.min.x + 3, r.max.y}, im(fade(risk_colour(tweak.risk), 0.8f)), 1);
    // The state dot is drawn in the full tag colour only when the tweak is applied, and at half
    // strength otherwise.
    list->AddCircleFilled(
        {r.min.x + 16, centre}, 3,
        im(row.status->state == TweakState::Applied ? row.tag_colour : fade(row.tag_colour, 0.5f)));
    list->AddLine({r.min.x + 32, r.max.y}, {r.max.x - 12, r.max.y}, im(fade(LINE, 0.55f)));

    tick_box({r.min.x + 27, centre - 6}, row, actions);
    tweak_row_badges({r.min.x + 48, r.min.y}, {r.max.x - 238, r.max.y}, row, elevated);
    tweak_row_actions(r.max, row, actions);

    if (r.hovered) {
        tooltip(r, tweak.summary);
        // Any left click while the row is hovered lands here, including clicks on the tick box and
        // badges. Only positions row_click_target calls Details toggle the panel. An invalid mouse
        // position counts as Details.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            const std::optional<float> x =
                ImGui::IsMousePosValid(&mouse) ? std::optional<float>(mouse.x) : std::nullopt;
            if (row_click_target(x, r.min.x, r.max.x) == RowClick::Details)
                actions.push_back(Action::ToggleTweakDetails{std::string(tweak.id)});
        }
    }
    // Puts the cursor back below the full-width row, undoing the moves made by the tick box,
    // badges and actions.
    ImGui::SetCursorScreenPos(after);
    ImGui::PopID();
}

void details_caption(std::string_view text) { caption(upper_text(text)); }

// An unstroked card with a 28 left margin, so the details sit indented under the row they belong
// to. The Caution and Unavailable sections are exclusive, since both test the same fit kind.
void draw_tweak_details(const TweakRowView& row, bool elevated, ActionList& actions) {
    const TweakStatus& status = *row.status;
    const Tweak& tweak = *status.tweak;
    CardStyle style;
    style.stroked = false;
    style.ticks = false;
    style.rounding = 0;
    style.margin_min = {28, 8};
    style.margin_max = {16, 10};
    card(style, [&] {
        wrapped_text(tweak.summary, TEXT_DIM, 12);
        space_y(4);
        label(Family::Mono, 10.5f, MUTED, status.message);
        space_y(5);
        wrapped_text(tweak.why, TEXT_DIM, 12);
        if (status.fit.kind == TweakFit::Kind::Caution) {
            space_y(5);
            details_caption("fits only sometimes");
            wrapped_text(status.fit.note, fade(AMBER, 0.9f), 11.5f);
        }
        if (status.fit.kind == TweakFit::Kind::Unavailable) {
            space_y(5);
            details_caption("not for this machine");
            wrapped_text(status.fit.note, fade(RED, 0.9f), 11.5f);
        }
        if (tweak.warning) {
            space_y(6);
            details_caption("caveat");
            wrapped_text(*tweak.warning, fade(AMBER, 0.85f), 11.5f);
        }
        // The note is the fit note for an unavailable tweak, or otherwise the standard-user note.
        // It is wrapped in a column beside the caption so it wraps within the remaining width.
        if (row.note) {
            space_y(6);
            details_caption("locked");
            same_row(8);
            column(available_width(), [&] { wrapped_text(*row.note, AMBER, 11.5f); });
        }
        if (status.admin_needed && !elevated) {
            space_y(6);
            if (button("restart as administrator", ButtonStyle::Secondary).clicked)
                actions.push_back(Action::RestartElevated{});
        }
    });
}

void draw_empty_list(App& app, ActionList& actions) {
    card([&] {
        label(Family::Display, 16, TEXT, "Nothing matches");
        space_y(4);
        wrapped_text("No tweak is left once the find, the state filter and the category are "
                     "combined.",
                     TEXT_DIM, 12.5f);
        space_y(8);
        // The query and state filter are cleared directly on the App, while the category goes back
        // to every category through an action.
        if (button("reset filters", ButtonStyle::Secondary).clicked) {
            app.tweak_query.clear();
            app.tweak_state_filter = 0;
            actions.push_back(Action::SetTweakFilter{every_category});
        }
    });
}

void draw_tweak_list(App& app, ActionList& actions) {
    const bool elevated = app.facts.elevated;
    const TweakListFilters filters{app.tweak_query, app.tweak_state_filter,
                                   app.tweak_category_filter};
    const auto items =
        tweak_list(app.statuses, filters, elevated, app.selected_tweaks, app.open_tweak);
    // An empty list replaces the whole list with the reset card.
    if (items.empty()) {
        draw_empty_list(app, actions);
        return;
    }
    bool first_heading = true;
    for (const TweakListItem& item : items) {
        if (item.heading) {
            // Every heading after the first gets 9 of space above it, to separate it from the
            // previous group's last row.
            if (!first_heading) space_y(9);
            first_heading = false;
            section_heading(item.heading->title, item.heading->subtitle);
            space_y(8);
        }
        draw_tweak_row(item.row, elevated, actions);
        // The details panel is drawn straight under its row, only for the open tweak.
        if (item.row.open) draw_tweak_details(item.row, elevated, actions);
    }
}

} // namespace

void draw_tweaks(App& app, ActionList& actions) {
    // The starting points come first, and the tweak list follows them in the same flow.
    draw_starting_points(app, actions);
    draw_tweak_list(app, actions);
}

} // namespace varnowlet::gui
