// The Processes body: the rules list, the find bar, and the process table with the detail card
// of the selected row. Values come from processes_view.cpp; this file paints and queues.
#include "screens/processes.h"

#include <algorithm>

#include "common/util.h"
#include "kit/glyphs.h"
#include "kit/layout.h"
#include "kit/text.h"
#include "kit/text_input.h"
#include "kit/widgets.h"
#include "platform/api.h"
#include "screens/screen_parts.h"
#include "screens/screens.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// ---- rules

void rule_row(const Rule& rule, ActionList& actions) {
    // A copy: clicks in this frame must not change what is being drawn.
    const std::string exe = rule.exe;
    const std::string summary = rule.summary();
    const bool enabled = rule.enabled;
    const float width = available_width();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The strip only senses hover; clicks land on the badges placed over it afterwards.
    const Response strip = allocate({width, 26}, Sense::Hover);
    ImDrawList* list = painter();
    if (strip.hovered) list->AddRectFilled(strip.min, strip.max, im(fade(RAISED, 0.45f)), 4);
    // A 3 px bar at the left edge, faded lime for an enabled rule and muted for a disabled one.
    list->AddRectFilled(strip.min, {strip.min.x + 3, strip.max.y},
                        im(enabled ? fade(LIME, 0.8f) : MUTED), 1);
    // Clipping stops the summary 150 px short of the right edge, so a long summary never runs
    // under the badges.
    list->PushClipRect({strip.min.x + 14, strip.min.y}, {strip.max.x - 150, strip.max.y}, true);
    paint_text(list, Family::Mono, 11.5f, {strip.min.x + 14, strip.centre().y},
               enabled ? TEXT : MUTED, summary, 0, Anchor::LeftCentre);
    list->PopClipRect();
    // From the right edge inwards: "forget", then the on/off badge.
    const float forget_w = badge_width("forget");
    const std::string_view state = enabled ? "on" : "off";
    const float state_w = badge_width(state);
    // Badge height is one mono 10.5 px line plus 6 px, and y centres it inside the 26 px strip.
    const float badge_h = text_size(Family::Mono, 10.5f, "X").y + 6;
    const float y = top.y + (26 - badge_h) * 0.5f;
    float right = strip.max.x - 8;
    place_at(right - forget_w, y);
    // Both actions carry the copied exe, so the queued action names the drawn rule even if the
    // rules change before it runs.
    if (badge("forget", MUTED)) actions.push_back(Action::ForgetRule{exe});
    right -= forget_w;
    place_at(right - state_w, y);
    if (badge(state, enabled ? LIME : MUTED)) actions.push_back(Action::ToggleRule{exe});
    // Returns the cursor to the left edge below the strip, and the zero-size Dummy submits an item
    // there, so the next row starts below instead of after the badges.
    place_at(top.x, strip.max.y);
    ImGui::Dummy({0, 0});
}

void draw_rules_list(const App& app, ActionList& actions) {
    // An empty rules list shows a hint card in place of rows.
    section_heading("Rules", rules_subtitle(app.rules));
    space_y(5);
    if (app.rules.empty()) {
        card([] {
            wrapped_text("No rules yet. Open a process and press keep - the priority and cores you "
                         "set stay with it, including after a restart.",
                         TEXT_DIM, 12.5f);
        });
        return;
    }
    for (const Rule& rule : app.rules)
        rule_row(rule, actions);
}

// ---- find bar

struct FindBarState {
    // Copied from App before the bar is drawn and written back afterwards, so the bar edits this
    // local state.
    std::string query;
    // Indexes the CPU, RAM and Name orders, 0 to 2.
    std::uint8_t sort = 0;
    bool orphans_only = false;
};

// Lays buttons out from the right edge inwards: "Free memory" at the far right, then "Close N"
// when offered, then the shown-count caption, each step moving x left by a width and a gap.
void process_list_buttons(const App& app, std::size_t orphans, bool orphans_only, float top,
                          float right, ActionList& actions) {
    const std::string shown = upper_text(std::to_string(app.process_rows.size()) + " shown");
    float x = right - button_width("Free memory");
    place_at(x, top);
    if (button("Free memory", ButtonStyle::Quiet).clicked)
        actions.push_back(Action::TrimAllProcesses{});
    // The close button appears only while the orphans filter is on and at least one orphan is
    // counted.
    if (orphans > 0 && orphans_only) {
        // The dispatcher asks again before it closes anything; an armed list shows in danger.
        const std::string text = "Close " + std::to_string(orphans);
        x -= 8 + button_width(text);
        place_at(x, top);
        if (button(text, app.leftovers_armed ? ButtonStyle::Danger : ButtonStyle::Secondary)
                .clicked)
            actions.push_back(Action::CloseLeftovers{});
    }
    x -= 10 + caption_width(shown);
    place_at(x, top + 8);
    caption(shown);
}

void process_find_bar(const App& app, FindBarState& state, ActionList& actions) {
    CardStyle style;
    style.rounding = 4;
    style.margin_min = {10, 7};
    style.margin_max = {10, 7};
    style.ticks = false;
    // Counts orphans over all of app.process_rows, before the query filter is applied.
    const std::size_t orphans = orphan_count(app.process_rows);
    card(style, [&] {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const float right = origin.x + available_width();
        // Each control below is set to a fixed offset from this y (8 for captions, 4 for the
        // input, 5 for segments), so widgets of different heights share one line.
        const float top = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(top + 8);
        caption("FIND");
        same_row(8);
        ImGui::SetCursorPosY(top + 4);
        ImGui::SetNextItemWidth(150);
        bool hovered = false;
        {
            // The mono style and tighter padding cover only the text input; both end with this
            // block.
            const TextStyleScope mono(TextStyle::Monospace);
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4, 3});
            text_input_with_hint("##process-find", "name or pid", state.query);
            note_glyphs(ImGui::GetFont(), state.query);
            // Read right after the input, while it is still the last submitted item.
            hovered = ImGui::IsItemHovered();
            ImGui::PopStyleVar();
        }
        if (hovered)
            ImGui::SetTooltip("pid:1234 lists only that process's children - the way to see what "
                              "a finished program left running");
        same_row(12);
        struct Order {
            const char* label;
            const char* hover;
        };
        static constexpr Order orders[] = {
            {"CPU", "the hungriest first"},
            {"RAM", "the largest resident set first"},
            {"Name", "alphabetical, for when you know the name"},
        };
        // The loop index becomes the sort value, so the order of orders must match how
        // shown_processes and processes_subtitle read process_sort.
        for (std::uint8_t i = 0; i < 3; ++i) {
            ImGui::SetCursorPosY(top + 5);
            if (segment_button(orders[i].label, state.sort == i, orders[i].hover)) state.sort = i;
            same_row(0);
        }
        same_row(8);
        ImGui::SetCursorPosY(top + 5);
        // Unlike the order buttons, this segment toggles on each click.
        if (segment_button("Orphans " + std::to_string(orphans), state.orphans_only,
                           "processes still running after whatever started them is gone"))
            state.orphans_only = !state.orphans_only;
        // Remembers where the last control ended, before the right-hand buttons move the cursor.
        const ImVec2 end = ImGui::GetItemRectMax();
        process_list_buttons(app, orphans, state.orphans_only, origin.y, right, actions);
        // Drops the cursor below the taller of the controls and a 31 px minimum, and the Dummy
        // submits an item there so the card encloses the whole bar.
        place_at(origin.x, std::max(end.y, origin.y + 31));
        ImGui::Dummy({0, 0});
    });
}

// ---- table

struct ColumnRights {
    // Each column's right edge, measured in px from the row's right edge; headings and cells both
    // use these, so they stay aligned.
    float cpu = 172, ram = 118, prio = 74, cores = 20;
};
constexpr ColumnRights columns{};

void process_column_header(ImDrawList* list, std::string_view text, float right, float top) {
    // Right-aligns the heading by subtracting its measured width from the column's right edge.
    const float w = text_size(Family::Mono, 9, text).x;
    paint_text(list, Family::Mono, 9, {right - w, top + 2}, MUTED, text);
}

void heading_row() {
    const Response strip = allocate({available_width(), 16}, Sense::Hover);
    ImDrawList* list = painter();
    paint_text(list, Family::Mono, 9, {strip.min.x + 14, strip.min.y + 2}, MUTED, "PROCESS");
    process_column_header(list, "CPU", strip.max.x - columns.cpu, strip.min.y);
    process_column_header(list, "RAM", strip.max.x - columns.ram, strip.min.y);
    process_column_header(list, "PRIO", strip.max.x - columns.prio, strip.min.y);
    process_column_header(list, "CORES", strip.max.x - columns.cores, strip.min.y);
}

// Paints one right-aligned cell; true while the pointer is over it.
bool right_cell(ImDrawList* list, std::string_view text, Rgba colour, float right, float mid_y) {
    const ImVec2 extent = text_size(Family::Mono, 9.5f, text);
    const ImVec2 min{right - extent.x, mid_y - extent.y * 0.5f};
    paint_text(list, Family::Mono, 9.5f, min, colour, text);
    // The hover test uses the text's own bounds, so the pointer must be over the text, not just
    // somewhere in the column.
    return ImGui::IsMouseHoveringRect(min, {right, min.y + extent.y});
}

void process_row_cells(const ProcessRow& row, const ProcessRowView& view, const Response& strip,
                       bool foreground) {
    ImDrawList* list = painter();
    const float mid = strip.centre().y;
    // A green dot marks the row whose pid is the foreground pid.
    if (foreground) list->AddCircleFilled({strip.min.x + 10, mid}, 2.5f, im(GREEN));
    // Name cell.
    list->PushClipRect({strip.min.x + 18, strip.min.y}, {strip.max.x - 200, strip.max.y}, true);
    // Name, pid and an optional ORPHAN tag flow left to right, each advanced by its measured width
    // plus 6 px, all inside a clip that ends 200 px from the right edge.
    float x = strip.min.x + 18;
    paint_text(list, Family::Body, 12, {x, mid}, view.name_colour, row.name, 0, Anchor::LeftCentre);
    x += text_size(Family::Body, 12, row.name).x + 6;
    const std::string pid = std::to_string(row.pid);
    paint_text(list, Family::Mono, 9, {x, mid + 1.5f}, MUTED, pid, 0, Anchor::LeftCentre);
    x += text_size(Family::Mono, 9, pid).x + 6;
    if (row.orphaned) {
        // The ORPHAN tag is 17 px tall, with its text inset 7 px and a width of the text plus 14.
        const float w = text_size(Family::Mono, 9.5f, "ORPHAN").x + 14;
        const ImVec2 min{x, mid - 8.5f}, max{x + w, mid + 8.5f};
        list->AddRectFilled(min, max, im(fade(AMBER, 0.12f)), 3);
        list->AddRect(min, max, im(fade(AMBER, 0.45f)), 3);
        paint_text(list, Family::Mono, 9.5f, {x + 7, mid}, AMBER, "ORPHAN", 0, Anchor::LeftCentre);
    }
    list->PopClipRect();
    // Right-hand cells, aligned under their headings.
    const float right = strip.max.x;
    // Texts and colours come from the precomputed view. Only the RAM and CPU hover results are
    // kept, because only they choose tooltips.
    right_cell(list, process_cores_cell(view.cores), view.cores_colour, right - columns.cores, mid);
    right_cell(list, process_level_cell(view.level), view.level_colour, right - columns.prio, mid);
    // A cell counts as hovered only while the strip itself reports hover as well.
    const bool on_memory =
        right_cell(list, view.memory_text, TEXT_DIM, right - columns.ram, mid) && strip.hovered;
    const bool on_cpu =
        right_cell(list, view.share_text, view.share_colour, right - columns.cpu, mid) &&
        strip.hovered;
    // At most one tooltip per frame, in priority order memory, then CPU, then the path; the path
    // tooltip needs a hovered row and non-empty path text.
    if (on_memory) {
        ImGui::SetTooltip("%s", view.memory_hover.c_str());
    } else if (on_cpu) {
        ImGui::SetTooltip("%s", view.cpu_hover.c_str());
    } else if (strip.hovered && !view.path_hover.empty()) {
        note_glyphs(ImGui::GetFont(), view.path_hover);
        ImGui::SetTooltip("%s", view.path_hover.c_str());
    }
}

// ---- detail card

void process_priority_choice(const ProcessRow& row, const ProcessRowView& view,
                             const MachineFacts& facts, ActionList& actions) {
    struct Level {
        const char* label;
        const char* hover;
    };
    // The loop index is both the level compared with view.level and the value sent in
    // SetProcessPriority, so entries run from 0 for idle to 4 for high.
    static constexpr Level levels[] = {{"idle", "Idle"},
                                       {"low", "Low"},
                                       {"norm", "Normal"},
                                       {"above", "Above normal"},
                                       {"high", "High"}};
    const float top = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(top + 3);
    caption("PRIORITY");
    for (std::uint8_t i = 0; i < 5; ++i) {
        // The first segment sits 8 px after the caption and the rest butt together; resetting y to
        // top keeps them on one line.
        same_row(i == 0 ? 8 : 0);
        ImGui::SetCursorPosY(top);
        if (segment_button(levels[i].label, view.level == i, levels[i].hover))
            actions.push_back(Action::SetProcessPriority{row.pid, i});
    }
    same_row(10);
    ImGui::SetCursorPosY(top + 3);
    caption("CORES");
    same_row(8);
    ImGui::SetCursorPosY(top);
    // Core choices go out as 0 for all, 1 for P and 2 for E, and P and E are offered only when
    // facts.efficiency_mask is non-zero.
    if (segment_button("all", view.cores == 0, "Every core"))
        actions.push_back(Action::SetProcessCores{row.pid, 0});
    if (facts.efficiency_mask != 0) {
        same_row(0);
        ImGui::SetCursorPosY(top);
        if (segment_button("P", view.cores == 1, "Performance cores"))
            actions.push_back(Action::SetProcessCores{row.pid, 1});
        same_row(0);
        ImGui::SetCursorPosY(top);
        if (segment_button("E", view.cores == 2, "Efficiency cores"))
            actions.push_back(Action::SetProcessCores{row.pid, 2});
    }
}

void process_detail_actions(App& app, const ProcessRow& row, const ProcessRowView& view,
                            ActionList& actions) {
    const float top = ImGui::GetCursorPosY();
    // The right edge is captured before any button moves the cursor, for right-aligning the path
    // caption at the end.
    const float right = ImGui::GetCursorScreenPos().x + available_width();
    // With a rule present the buttons read "Rule kept" and "forget". Both branches queue KeepRule
    // with the process name, so rules are keyed by name.
    if (view.rule) {
        if (button("Rule kept", ButtonStyle::Quiet).clicked)
            actions.push_back(Action::KeepRule{row.name});
        same_row(6);
        ImGui::SetCursorPosY(top + 5);
        if (badge("forget", MUTED)) actions.push_back(Action::ForgetRule{row.name});
    } else if (button("Keep this rule", ButtonStyle::Secondary).clicked) {
        actions.push_back(Action::KeepRule{row.name});
    }
    same_row(6);
    ImGui::SetCursorPosY(top + 5);
    // The badge offers the opposite of the current state: excluded names get "allow", the others
    // "never".
    if (excluded_from_probalance(app.probalance.exclusions, row.name)) {
        if (badge("allow", AMBER)) actions.push_back(Action::AllowProBalance{row.name});
    } else if (badge("never", MUTED)) {
        actions.push_back(Action::ExcludeFromProBalance{row.name});
    }
    // Protected processes get neither Trim nor Close.
    if (!row.is_protected) {
        same_row(6);
        ImGui::SetCursorPosY(top);
        if (button("Trim", ButtonStyle::Quiet).clicked)
            actions.push_back(Action::TrimProcess{row.pid});
        same_row(6);
        ImGui::SetCursorPosY(top);
        const bool armed = close_armed_for(app.close_armed, row);
        // Close needs repeated presses: close_armed_for picks the label and style, and
        // press_close, reached only after a click because && short-circuits, decides whether this
        // press queues CloseProcess.
        if (button(armed ? "Close - sure?" : "Close",
                   armed ? ButtonStyle::Danger : ButtonStyle::Quiet)
                .clicked &&
            press_close(app.close_armed, row))
            actions.push_back(Action::CloseProcess{row.pid});
    }
    same_row(8);
    ImGui::SetCursorPosY(top + 9);
    caption(parent_caption(row));
    // The path is shortened to 78 characters, and a missing path gives an empty caption.
    const std::string path = ellipsize(row.path.value_or(""), 78);
    const float w = caption_width(path);
    // Right-aligns the path but keeps it at least 12 px after the parent caption, so a long path
    // starts right after the caption instead.
    const float x = std::max(ImGui::GetItemRectMax().x + 12, right - w);
    place_at(x, ImGui::GetItemRectMin().y);
    caption(path);
}

void detail_card(App& app, const ProcessRow& row, const ProcessRowView& view, ActionList& actions) {
    // A flat card with no corners, stroke or ticks, inset more on the left (18 px) than on the
    // right (12 px).
    CardStyle style;
    style.rounding = 0;
    style.stroked = false;
    style.ticks = false;
    style.margin_min = {18, 8};
    style.margin_max = {12, 8};
    card(style, [&] {
        process_priority_choice(row, view, app.facts, actions);
        space_y(4);
        process_detail_actions(app, row, view, actions);
    });
}

void process_rows(App& app, const std::vector<std::size_t>& shown, ActionList& actions) {
    // The foreground pid is fetched once per frame, not per row.
    const auto foreground = platform::foreground_pid();
    // Clicks are recorded here and applied after the loop, so selected_process stays fixed while
    // the rows are drawn.
    std::optional<std::uint32_t> clicked;
    const float width = available_width();
    for (const std::size_t index : shown) {
        const ProcessRow& row = app.process_rows[index];
        const bool selected = app.selected_process == row.pid;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Rows out of sight only take their place: a long table stays cheap.
        if (!selected && !ImGui::IsRectVisible(at, {at.x + width, at.y + 26})) {
            ImGui::Dummy({width, 26});
            continue;
        }
        // The row view is built only for rows that are actually drawn.
        const ProcessRowView view = process_row_view(row, app.facts, app.rules);
        const Response strip = allocate({width, 26}, Sense::Click);
        ImDrawList* list = painter();
        if (selected) {
            list->AddRectFilled(strip.min, strip.max, im(RAISED), 4);
        } else if (strip.hovered) {
            list->AddRectFilled(strip.min, strip.max, im(fade(RAISED, 0.45f)), 4);
            pointing_hand();
        }
        // An optional marker colour paints a 3 px bar at the row's left edge.
        if (view.marker)
            list->AddRectFilled(strip.min, {strip.min.x + 3, strip.max.y}, im(*view.marker), 1);
        process_row_cells(row, view, strip, foreground == row.pid);
        // The detail card is drawn directly under the selected row, inside the loop, pushing later
        // rows down.
        if (selected) detail_card(app, row, view, actions);
        if (strip.clicked) clicked = row.pid;
    }
    // Applied once after every row is drawn; if several strips report a click, the last one wins.
    if (clicked) app.selected_process = toggled_selection(app.selected_process, *clicked);
}

} // namespace

void draw_processes(App& app, ActionList& actions) {
    draw_rules_list(app, actions);
    space_y(12);
    section_heading("Processes", processes_subtitle(app.process_rows.size(), app.process_sort,
                                                    app.facts.logical_processors));
    space_y(5);
    // The find bar edits a copy of these three App fields, which are written back right after it;
    // the query is assigned only when it changed.
    FindBarState state{app.process_query, app.process_sort, app.orphans_only};
    process_find_bar(app, state, actions);
    if (state.query != app.process_query) app.process_query = state.query;
    app.process_sort = state.sort;
    app.orphans_only = state.orphans_only;
    space_y(8);
    // Filtering uses the values just written back, so an edit takes effect in the same frame.
    const auto shown =
        shown_processes(app.process_rows, app.process_query, app.orphans_only, app.process_sort);
    heading_row();
    // The heading row stays drawn even when nothing matches, with the message card below it.
    if (shown.empty()) {
        card([] { wrapped_text("Nothing matches that name or pid.", TEXT_DIM, 12.5f); });
        return;
    }
    process_rows(app, shown, actions);
}

} // namespace varnowlet::gui
