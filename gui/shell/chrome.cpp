/*
 * Draws the window chrome with Dear ImGui: the top status bar, the left navigation with the
 * power-mode and boost block at its foot, the bottom events strip, the stacked notice cards, and
 * the command palette and keyboard map overlays. The drawing functions take App as const and
 * report clicks by pushing Action values onto an ActionList for the caller to run. Rows are laid
 * out with RowCursor from the left and RightCursor from the right, each item centred on one
 * horizontal line. Overlays split their draw list into two channels so the backdrop and frame,
 * which are drawn after the content, end up beneath it. begin_overlay and end_overlay must be
 * called as a pair within one frame, because the window, style variables and channels opened by
 * one are closed by the other.
 */
#include "shell/chrome.h"

#include <algorithm>
#include <cstdio>

#include "common/util.h"
#include "kit/glyphs.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/text_input.h"
#include "kit/widgets.h"
#include "platform/api.h"
#include "platform/process_probe.h"
#include "tweaks/catalogue.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Formats one double through snprintf; any output longer than 63 characters is truncated.
std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// Vertical budget of draw_header, taking its offsets, caption and label sizes and gaps in order
// from the top, plus a 12 px margin: 193.5 px in all.
constexpr float header_block_height =
    4 + 9.5f + 4 + 10.5f + 10 + 9.5f + 3 + 24 + 3 + 14 + 8 + 32 + 6 + 28 + 6 + 10 + 12;

// Short tags indexed by PowerMode 0 to 4; the arrows in draw_header treat lower indices as more
// saving and higher ones as more speed.
constexpr std::array<std::string_view, 5> mode_tags{"MIN", "SAVE", "BAL", "FULL", "MAX"};

// A mode past the end of the rows gives an empty summary instead of reading out of range.
std::string_view mode_summary(PowerMode mode) {
    const auto& rows = power_mode_rows();
    return mode < rows.size() ? rows[mode].summary : std::string_view{};
}

// Any mode of 5 or more is shown as BAL.
std::string_view mode_tag(PowerMode mode) { return mode < 5 ? mode_tags[mode] : "BAL"; }

// Places items left to right on one horizontal line, each centred on it.
struct RowCursor {
    float x;
    float centre;
    // Call at with the item's height before drawing it so the item is centred on the line; after
    // then moves x to the drawn item's right edge plus a gap.
    void at(float height) const { ImGui::SetCursorScreenPos({x, centre - height / 2}); }
    void after(const Response& r, float gap = 0) { x = r.max.x + gap; }
    void skip(float px) { x += px; }
};

// Places items from the right edge leftwards.
struct RightCursor {
    float x;
    float centre;
    // x moves left by the width first, so it ends on the left edge of the item just placed and the
    // next item goes to its left.
    void at(float width, float height) {
        x -= width;
        ImGui::SetCursorScreenPos({x, centre - height / 2});
    }
    void skip(float px) { x -= px; }
};

// Pill and key-chip sizes come from uppercased mono text so that a cursor can reserve room before
// the widget is drawn.
ImVec2 pill_size(std::string_view text) {
    const ImVec2 t = text_size(Family::Mono, 9.5f, upper_text(text));
    return {t.x + 14, t.y + 6};
}
ImVec2 key_chip_size(std::string_view text) {
    const ImVec2 t = text_size(Family::Mono, 9, upper_text(text));
    return {t.x + 12, t.y + 7};
}
ImVec2 caption_size(std::string_view text) { return text_size(Family::Mono, 9.5f, text, 1.2f); }

// Finds this program's own row by pid; returns nullptr until the process list contains it.
const ProcessRow* own_process_row(const std::vector<ProcessRow>& rows) {
    const std::uint32_t own = process_probe::own_pid();
    for (const auto& row : rows)
        if (row.pid == own) return &row;
    return nullptr;
}

// Draws an 80 by 28 framed plot of at most the newest 48 values with crosshair guides; fewer than
// two values leave only the frame.
void sparkline(const std::vector<float>& history) {
    const Response r = allocate({80, 28}, Sense::Hover);
    ImDrawList* list = painter();
    list->AddRectFilled(r.min, r.max, im(Rgba{8, 10, 12}), 3);
    list->AddRect(r.min, r.max, im(LINE), 3);
    const float mid_y = (r.min.y + r.max.y) / 2;
    const float mid_x = (r.min.x + r.max.x) / 2;
    list->AddLine({r.min.x, mid_y}, {r.max.x, mid_y}, im(Rgba{26, 30, 36}));
    list->AddLine({mid_x, r.min.y}, {mid_x, r.max.y}, im(Rgba{22, 26, 31}));
    const std::size_t k = std::min<std::size_t>(history.size(), 48);
    if (k < 2) return;
    const auto first = history.end() - static_cast<std::ptrdiff_t>(k);
    // The peak never goes below 0.05, which avoids dividing by zero and keeps a quiet history low:
    // if every sample is 0.02, each is plotted at 0.4 of the height.
    float peak = 0.05f;
    for (auto it = first; it != history.end(); ++it)
        if (*it > peak) peak = *it;
    std::vector<ImVec2> points;
    for (std::size_t i = 0; i < k; ++i) {
        const float v = std::clamp(*(first + static_cast<std::ptrdiff_t>(i)) / peak, 0.0f, 1.0f);
        // x spreads the k points evenly from the left edge to the right edge, width/(k-1) apart; y
        // keeps a 3 px margin at top and bottom.
        points.push_back({r.min.x + static_cast<float>(i) * r.width() / static_cast<float>(k - 1),
                          (r.max.y - 3) - v * (r.height() - 6)});
    }
    // A wide faint line goes under a thin solid one, then a dot marks the newest value.
    list->AddPolyline(points.data(), static_cast<int>(k), im(fade(LIME, 0.1f)), 0, 3.5f);
    list->AddPolyline(points.data(), static_cast<int>(k), im(LIME), 0, 1.2f);
    list->AddCircleFilled(points.back(), 5, im(fade(LIME, 0.16f)));
    list->AddCircleFilled(points.back(), 2.2f, im(LIME));
}

// Items go from right to left: the account pill sits at the far right, followed by TIMER, SYS RAM,
// CPU, CLOCK, the sparkline and the ctrl k chip.
void draw_status_bar(RightCursor& right, const App& app, ActionList& actions) {
    if (app.facts.elevated) {
        const ImVec2 s = pill_size("administrator");
        right.at(s.x, s.y);
        pill("administrator", LIME);
    } else {
        const ImVec2 t = text_size(Family::Mono, 9.5f, "ELEVATE");
        const ImVec2 b{t.x + 24, t.y + 12};
        right.at(b.x, b.y);
        const Response r = allocate(b, Sense::Click);
        painter()->AddRect(r.min, r.max, im(fade(AMBER, 0.5f)), 3);
        paint_text(painter(), Family::Mono, 9.5f, r.centre(), AMBER, "ELEVATE", 0, Anchor::Centre);
        tooltip(r, "Restart Varnowlet as administrator to change machine-wide settings");
        if (r.clicked) actions.push_back(Action::RestartElevated{});
        right.skip(8);
        const ImVec2 s = pill_size("standard user");
        right.at(s.x, s.y);
        pill("standard user", AMBER);
    }
    right.skip(10 + 8);
    const LiveSample& live = app.live;
    // Byte counts are converted to GiB; for example 17179869184 total bytes show as 16.
    const double gib = 1024.0 * 1024.0 * 1024.0;
    const double used = static_cast<double>(live.memory_used) / gib;
    const double total = static_cast<double>(live.memory_total) / gib;
    right.at(78, 36);
    kv_cell("TIMER", format("%.2f ms", live.timer_ms));
    right.skip(8);
    right.at(78, 36);
    char ram[64];
    std::snprintf(ram, sizeof ram, "%.1f/%.0fG", used, total);
    const Response ram_cell = kv_cell("SYS RAM", ram);
    std::string footprint = "not sampled yet";
    if (const ProcessRow* own = own_process_row(app.process_rows))
        footprint = format_bytes(own->private_bytes ? own->private_bytes : own->working_set);
    char tip[400];
    std::snprintf(tip, sizeof tip,
                  "Memory in use across the whole machine: %.1f GiB of %.0f GiB.\nVarnowlet's own "
                  "footprint is %s - it is not part of this figure in any larger way.",
                  used, total, footprint.c_str());
    tooltip(ram_cell, tip);
    right.skip(8);
    right.at(78, 36);
    // cpu_busy is multiplied by 100, so 0.374 prints as 37%.
    kv_cell("CPU", format("%.0f%%", static_cast<double>(live.cpu_busy) * 100.0));
    right.skip(8);
    right.at(78, 36);
    kv_cell("CLOCK", std::to_string(live.cpu_current_mhz) + " MHz");
    right.skip(8);
    right.at(80, 28);
    sparkline(app.cpu_history);
    right.skip(10);
    const ImVec2 k = key_chip_size("ctrl k");
    right.at(k.x, k.y);
    if (key_chip("ctrl k").clicked) actions.push_back(Action::OpenCommandPalette{});
}

} // namespace

// Adds an s for every count except 1, so a count of 0 gives 0 undo points.
std::string plural(std::size_t count, std::string_view word) {
    return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// Counts tweaks that are not applied and whose fit is not Unavailable, which leaves out tweaks
// that cannot be applied here.
std::size_t open_tweak_count(const std::vector<TweakStatus>& statuses) {
    return static_cast<std::size_t>(std::ranges::count_if(statuses, [](const TweakStatus& s) {
        return s.state == TweakState::NotApplied && s.fit.kind != TweakFit::Kind::Unavailable;
    }));
}

// Badge number for a navigation row; screens not listed give 0, and draw_navigation paints no
// badge for 0.
std::size_t nav_count(const App& app, Screen screen) {
    switch (screen) {
    case Screen::Tweaks:
        return open_tweak_count(app.statuses);
    case Screen::Games:
        return app.games.size();
    case Screen::Journal:
        return app.journal.entries.size();
    default:
        return 0;
    }
}

// Lays out the logo, name, version, truncated machine line and an optional measuring pill from the
// left, then hands the right side to draw_status_bar with an 18 px margin.
void status_bar_frame(const PanelRect& panel, const App& app, ActionList& actions) {
    ImDrawList* list = painter();
    // The border is drawn half a pixel inside the bottom edge so it stays within the panel.
    list->AddLine({panel.min.x, panel.max.y - 0.5f}, {panel.max.x, panel.max.y - 0.5f}, im(LINE));
    const float centre = (panel.min.y + panel.max.y) / 2;
    RowCursor row{panel.min.x + 16, centre};
    row.at(24);
    ImGui::SetCursorScreenPos({row.x, centre - 12});
    paint_logo_mark(24);
    row.skip(24 + 6);
    const ImVec2 name = text_size(Family::Display, 17, "VARNOWLET", 2);
    row.at(name.y);
    row.after(label(Family::Display, 17, TEXT, "VARNOWLET", 2), 8);
    const std::string version = "v" + std::string(version_text);
    row.at(caption_size(version).y);
    row.after(caption(version), 14);
    // The machine description is cut to 44 characters.
    const std::string machine = ellipsize(machine_line(app.facts), 44);
    row.at(text_size(Family::Body, 12, machine).y);
    row.after(label(Family::Body, 12, TEXT_DIM, machine), 8);
    if (app.measuring()) {
        const ImVec2 s = pill_size("measuring - ui still");
        row.at(s.y);
        pill("measuring - ui still", AMBER);
    }
    RightCursor right{panel.max.x - 18, centre};
    draw_status_bar(right, app, actions);
}

void nav_group_heading(std::string_view name) {
    space_y(16);
    caption(name);
}

// Draws grouped screen rows from the top, then places the header block at the bottom of the panel.
void draw_navigation(const PanelRect& panel, const App& app, ActionList& actions) {
    ImDrawList* list = painter();
    list->AddLine({panel.max.x - 0.5f, panel.min.y}, {panel.max.x - 0.5f, panel.max.y}, im(LINE));
    float y = panel.min.y + 10;
    bool first = true;
    for (const NavGroup& group : nav_groups()) {
        // 6 px goes before the first group heading and 10 px before each later one.
        y += first ? 6 : 10;
        first = false;
        ImGui::SetCursorScreenPos({panel.min.x + 16, y});
        const Response heading = caption(group.label);
        y = heading.max.y + 3;
        for (const Screen screen : group.screens) {
            ImGui::SetCursorScreenPos({panel.min.x, y});
            // Each row spans the full panel width at 33 px high; the selected row gets a tinted
            // inset, a side band and a lime marker, and a hovered row gets a lighter inset and a
            // pointing cursor.
            const Response row = allocate({panel.max.x - panel.min.x, 33}, Sense::Click);
            const bool selected = screen == app.screen;
            const ImVec2 inset_min{row.min.x + 6, row.min.y + 3};
            const ImVec2 inset_max{row.max.x - 6, row.max.y - 3};
            if (selected) {
                list->AddRectFilled(inset_min, inset_max, im(Rgba{11, 13, 4, 14}), 4);
                list->AddRect(inset_min, inset_max, im(Rgba{43, 53, 16, 56}), 4);
                list->AddRectFilled({row.min.x, row.min.y + 3}, {row.min.x + 6, row.max.y - 3},
                                    im(Rgba{27, 34, 10, 36}));
                list->AddRectFilled({row.min.x, row.min.y + 7}, {row.min.x + 2, row.max.y - 7},
                                    im(LIME));
            } else if (row.hovered) {
                list->AddRectFilled(inset_min, inset_max, im(Rgba{13, 15, 17, 153}), 4);
                pointing_hand();
            }
            const float mid = (row.min.y + row.max.y) / 2;
            const ImVec2 icon_min{row.min.x + 26 - 8.5f, mid - 8.5f};
            paint_nav_icon(list, icon_min, {icon_min.x + 17, icon_min.y + 17}, screen_slug(screen),
                           selected ? LIME : TEXT_DIM);
            paint_text(list, Family::Body, 12.5f, {row.min.x + 46, mid}, selected ? TEXT : TEXT_DIM,
                       screen_title(screen), 0, Anchor::LeftCentre);
            const std::size_t count = nav_count(app, screen);
            if (count > 0)
                paint_text(list, Family::Mono, 10, {row.max.x - 16, mid}, selected ? LIME : MUTED,
                           std::to_string(count), 0, Anchor::RightCentre);
            if (row.clicked) actions.push_back(Action::ShowScreen{screen});
            y = row.max.y;
        }
    }
    // The block needs about 182 px; a 146 px region would push its buttons out of the window.
    const float block_top = std::max(panel.max.y - std::max(146.0f, header_block_height), y);
    draw_header({{panel.min.x, block_top}, panel.max}, app, actions);
}

// Draws the session line, the power-mode stepper and bar, BOOST NOW, REVERT EVERYTHING and the
// undo-point count as one group with zero item spacing, so only the explicit space_y gaps separate
// rows.
void draw_header(const PanelRect& block, const App& app, ActionList& actions) {
    const PowerMode current = app.power_mode;
    // A running job whose kind is not job_kind_other counts as a power-mode switch, and its kind
    // is shown in place of the current mode.
    const bool switching = app.running_job && app.running_job->kind != job_kind_other;
    const PowerMode shown = switching ? app.running_job->kind : current;
    const bool not_elevated = !app.elevated_now;
    ImDrawList* list = painter();

    const float left = block.min.x + 16;
    const float width = block.max.x - left - 12;
    ImGui::SetCursorScreenPos({left, block.min.y + 4});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    ImGui::BeginGroup();
    caption("session");
    space_y(4);
    char session[64];
    std::snprintf(session, sizeof session, "%.0f%% CPU  %llu proc",
                  static_cast<double>(app.live.cpu_busy) * 100.0,
                  static_cast<unsigned long long>(app.live.process_count));
    label(Family::Mono, 10.5f, MUTED, session);
    space_y(10);
    caption("power mode");
    space_y(3);

    // Step row: left arrow, the shown position's tag, right arrow.
    const std::string status_text =
        switching      ? "switching - this takes a moment and the window keeps running"
        : not_elevated ? "needs administrator, click ELEVATE first"
                       : "arrows step one, a bar below jumps straight there";
    // Steps are taken from current, not from the shown target, and clamped to 0..4; at either end
    // the target equals current and a click queues nothing, so current 4 plus 1 stays 4.
    const auto arrow = [&](std::string_view glyph, bool at_end, std::string_view tip, int step) {
        const Response r = allocate({22, 24}, Sense::Click);
        list->AddRect(r.min, r.max, im(LINE), 3);
        paint_text(list, Family::Mono, 11, r.centre(), at_end ? MUTED : TEXT, glyph, 0,
                   Anchor::Centre);
        tooltip(r, tip);
        const int target = std::clamp(static_cast<int>(current) + step, 0, 4);
        if (r.clicked && target != current)
            actions.push_back(Action::SetPowerMode{static_cast<std::uint8_t>(target)});
    };
    arrow("<", current == 0, "One step more saving", -1);
    ImGui::SameLine(0, 4);
    {
        // Subtracting 60 leaves room for two 22 px arrows and two 4 px gaps, so the whole row is
        // width minus 8 wide, like the buttons below it.
        const Response r = allocate({width - 30 - 22 - 8, 24}, Sense::Hover);
        list->AddRectFilled(r.min, r.max, im(RAISED), 3);
        // While a switch is running, the tag gets three middle dots and a faded colour.
        const std::string tag = switching ? std::string(mode_tag(shown)) + "\u00b7\u00b7\u00b7"
                                          : std::string(mode_tag(shown));
        paint_text(list, Family::Mono, 10.5f, r.centre(), switching ? fade(LIME, 0.6f) : LIME, tag,
                   0, Anchor::Centre);
        std::string tip = std::string(power_mode_name(shown)) + " - " +
                          std::string(mode_summary(shown)) + "\n" + status_text + "\nranks:";
        for (std::size_t i = 0; i < mode_tags.size(); ++i)
            tip += std::string(i ? " | " : " ") + std::string(mode_tags[i]);
        tooltip(r, tip);
    }
    ImGui::SameLine(0, 4);
    arrow(">", current == 4, "One step more speed", +1);
    space_y(3);

    // Bar row: five segments that jump straight to a position.
    const float segment = std::max(width - 8, 60.0f) / 5;
    for (PowerMode i = 0; i < 5; ++i) {
        if (i > 0) ImGui::SameLine(0, 0);
        const Response r = allocate({segment, 14}, Sense::Click);
        if (r.hovered) {
            list->AddRectFilled({r.min.x + 1, r.min.y + 2}, {r.max.x - 1, r.max.y - 2}, im(RAISED),
                                2);
            pointing_hand();
        }
        const ImVec2 c = r.centre();
        // Segments up to and including shown are lit; with shown at 2, segments 0 to 2 are lime
        // and segments 3 and 4 use LINE_STRONG.
        const Rgba bar = shown < i ? LINE_STRONG : switching ? fade(LIME, 0.6f) : LIME;
        list->AddRectFilled({c.x - (segment - 6) / 2, c.y - 1.5f},
                            {c.x + (segment - 6) / 2, c.y + 1.5f}, im(bar), 1.5f);
        const std::string_view status = switching      ? "switching - one moment"
                                        : not_elevated ? "needs administrator, click ELEVATE first"
                                        : i == current ? "already in force"
                                                       : "click to switch straight to it";
        tooltip(r, std::string(power_mode_name(i)) + " - " + std::string(mode_summary(i)) + "\n" +
                       std::string(status));
        // A click queues a switch for any segment other than current; the switching and elevation
        // states only change the tooltip.
        if (r.clicked && i != current) actions.push_back(Action::SetPowerMode{i});
    }
    space_y(8);

    const Response boost = allocate({width - 8, 32}, Sense::Click);
    list->AddRectFilled(boost.min, boost.max, im(boost.hovered ? Rgba{214, 255, 106} : LIME), 4);
    const float boost_mid = (boost.min.y + boost.max.y) / 2;
    paint_nav_icon(list, {boost.min.x + 20 - 7.5f, boost_mid - 7.5f},
                   {boost.min.x + 20 + 7.5f, boost_mid + 7.5f}, "boost", BG);
    paint_text(list, Family::Mono, 12, {boost.min.x + 36, boost_mid}, BG, "BOOST NOW", 0,
               Anchor::LeftCentre);
    if (boost.clicked) actions.push_back(Action::BoostNow{});
    space_y(6);

    const Response revert = allocate({width - 8, 28}, Sense::Click);
    list->AddRect(revert.min, revert.max, im(LINE_STRONG), 4);
    paint_text(list, Family::Mono, 9.5f, revert.centre(), revert.hovered ? RED : TEXT_DIM,
               "REVERT EVERYTHING", 0, Anchor::Centre);
    if (revert.clicked) actions.push_back(Action::RevertEverything{});
    space_y(6);
    label(Family::Mono, 10, MUTED, plural(app.journal.entries.size(), "undo point"));
    // EndGroup and PopStyleVar close the group and the spacing opened at the top, and the two must
    // stay paired.
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

// Shows a live or measuring dot, the three newest notices with their age in seconds, and at the
// right edge the version, the undo-point count and the auto-boost state.
void events_strip_frame(const PanelRect& panel, const App& app) {
    ImDrawList* list = painter();
    list->AddLine({panel.min.x, panel.min.y + 0.5f}, {panel.max.x, panel.min.y + 0.5f}, im(LINE));
    const float centre = (panel.min.y + panel.max.y) / 2;
    RowCursor row{panel.min.x + 18, centre};
    const bool measuring = app.measuring();
    const Rgba dot = measuring ? AMBER : LIME;
    row.at(10);
    status_dot(dot, true, 10);
    row.skip(10 + 8);
    const std::string_view state = measuring ? "measuring" : "live";
    row.at(text_size(Family::Mono, 9, state, 1.4f).y);
    row.after(label(Family::Mono, 9, dot, state, 1.4f), 12);
    row.at(caption_size("|").y);
    row.after(caption("|"), 4);
    const Instant now = app.now();
    if (app.notice_log.empty()) {
        row.at(caption_size("no events yet").y);
        caption("no events yet");
    } else {
        const std::size_t shown = std::min<std::size_t>(3, app.notice_log.size());
        for (std::size_t k = 0; k < shown; ++k) {
            // Indexing from the end puts the newest notice first.
            const Notice& notice = app.notice_log[app.notice_log.size() - 1 - k];
            const std::string age = std::to_string(notice_age_seconds(notice, now)) + "s";
            row.at(text_size(Family::Mono, 9.5f, age).y);
            row.after(label(Family::Mono, 9.5f, MUTED, age), 8);
            const std::string text = ellipsize(notice.text, 44);
            row.at(text_size(Family::Body, 10.5f, text).y);
            // The level is masked with 3, so any value picks one of the four colours.
            static constexpr std::array<Rgba, 4> strip{RED, AMBER, BLUE, GREEN};
            row.after(label(Family::Body, 10.5f,
                            fade(strip[static_cast<std::size_t>(notice.level) & 3], 0.85f), text),
                      12);
        }
    }
    RightCursor right{panel.max.x - 18, centre};
    // Placed right to left, so the version ends up rightmost.
    for (const std::string& text :
         {"v" + std::string(version_text), plural(app.journal.entries.size(), "undo point"),
          std::string(app.watcher.enabled ? "auto-boost on" : "auto-boost off")}) {
        const ImVec2 s = caption_size(text);
        right.at(s.x, s.y);
        caption(text);
        right.skip(14);
    }
}

// Stacks the current notices as cards in the bottom-right corner, 18 px from both edges, and fades
// each one by notice_opacity.
void draw_notice_cards(const App& app, ImVec2 display) {
    if (app.notices.empty()) return;
    static constexpr std::array<Rgba, 4> dots{RED, AMBER, BLUE, GREEN};
    const float width = 420;
    const float text_width = width - 20 - 10 - 8;
    ImFont* font = family_font(Family::Body);
    std::vector<float> heights;
    float total = 0;
    // Heights are measured first so the stack can be placed by its total: each card is its wrapped
    // text height, at least 10, plus 20, with 6 px between cards, so two 15 px texts give 35 + 6 +
    // 35 = 76.
    for (const Notice& notice : app.notices) {
        const float text_h = font->CalcTextSizeA(12, FLT_MAX, text_width, notice.text.c_str()).y;
        heights.push_back(std::max(10.0f, text_h) + 20);
        total += heights.back();
    }
    total += 6 * static_cast<float>(app.notices.size() - 1);
    const ImVec2 origin{display.x - 18 - width, display.y - 18 - total};
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize({width, total});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // NoInputs lets mouse clicks pass through the cards to whatever lies beneath them.
    ImGui::Begin("##notices", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav);
    ImDrawList* list = painter();
    float y = origin.y;
    const Instant now = app.now();
    for (std::size_t k = 0; k < app.notices.size(); ++k) {
        const Notice& notice = app.notices[k];
        const float opacity = notice_opacity(notice, now);
        const Rgba level = dots[static_cast<std::size_t>(notice.level) & 3];
        const ImVec2 a{origin.x, y};
        const ImVec2 b{origin.x + width, y + heights[k]};
        list->AddRectFilled(a, b, im(fade(RAISED, opacity)), 6);
        list->AddRect(a, b, im(fade(level, opacity * 0.5f)), 6);
        // The level dot is drawn at full opacity while the fill and outline fade.
        list->AddCircleFilled({a.x + 10 + 5, a.y + 10 + 5}, 3.5f, im(level));
        note_glyphs(font, notice.text);
        list->AddText(font, 12, {a.x + 10 + 10 + 8, a.y + 10}, im(TEXT), notice.text.c_str(),
                      nullptr, text_width);
        y = b.y + 6;
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

namespace {

// Widens the clip to the full screen so the dimming covers the whole display, not only the overlay
// window.
void backdrop(ImDrawList* list, ImVec2 display) {
    list->PushClipRectFullScreen();
    list->AddRectFilled({0, 0}, display, IM_COL32(0, 0, 0, 150));
    list->PopClipRect();
}

// Opens a fixed-width overlay window that sizes its height to its content, takes focus and cannot
// be moved; it must be followed by end_overlay in the same frame.
bool begin_overlay(const char* id, ImVec2 at, float width) {
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize({width, 0});
    ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    const bool open =
        ImGui::Begin(id, nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove);
    // The content goes to the upper channel; end_overlay paints the frame beneath it.
    ImDrawList* list = painter();
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    // This spacing push is the one end_overlay pops first, before it ends the window.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 0});
    return open;
}

// Pops in the reverse order of begin_overlay: the item spacing before End, then the window border
// and padding variables and the background colour after it.
void end_overlay(ImVec2 display, Rgba outline) {
    ImGui::PopStyleVar();
    ImDrawList* list = painter();
    const ImVec2 a = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 b{a.x + size.x, a.y + size.y};
    // Backdrop and frame go beneath the content already drawn.
    list->ChannelsSetCurrent(0);
    backdrop(list, display);
    list->AddRectFilled(a, b, im(PANEL_ALT), 7);
    list->AddRect(a, b, im(outline), 7);
    glow_frame(list, a, b);
    list->ChannelsMerge();
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

// Places the esc chip so that its right side sits 12 px in from right_edge.
void esc_chip(float right_edge, float y) {
    const ImVec2 s = key_chip_size("esc");
    ImGui::SetCursorScreenPos({right_edge - 12 - s.x, y});
    key_chip("esc");
}

} // namespace

// Draws the command palette centred and 560 px wide at y 96; run is set by Enter in the query
// field or by a click on a row, and clicked holds that row's index among the matches.
PaletteResult draw_palette(ImVec2 display, const std::vector<PaletteEntry>& entries,
                           std::string& query, std::size_t highlighted, bool focus) {
    PaletteResult result;
    const float width = 560;
    const ImVec2 at{display.x / 2 - 280, 96};
    begin_overlay("##palette", at, width);
    ImDrawList* list = painter();
    space_y(10);
    const float header_y = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos({at.x + 14, header_y});
    paint_logo_mark(15);
    ImGui::SetCursorScreenPos({at.x + 14 + 15 + 6, header_y + 2});
    caption("command");
    esc_chip(at.x + width, header_y);
    ImGui::SetCursorScreenPos({at.x, header_y + 17});
    space_y(8);
    ImGui::SetCursorScreenPos({at.x + 14, ImGui::GetCursorScreenPos().y});
    {
        const TextStyleScope mono(Family::Mono, 15);
        ImGui::SetNextItemWidth(width - 60);
        // When focus is true, keyboard focus goes to the query field for this frame.
        if (focus) ImGui::SetKeyboardFocusHere();
        if (text_input_with_hint("##query", "screen or action", query,
                                 ImGuiInputTextFlags_EnterReturnsTrue))
            result.run = true;
        note_glyphs(ImGui::GetFont(), query);
    }
    space_y(8);
    const float rule_y = ImGui::GetCursorScreenPos().y;
    list->AddLine({at.x, rule_y}, {at.x + width, rule_y}, im(LINE));
    space_y(1);

    const auto matches = collect_palette_matches(entries, query);
    // At most seven matches are drawn; highlighted is compared against these row indices, so a
    // value of 7 or more lights no row.
    for (std::size_t i = 0; i < std::min<std::size_t>(matches.size(), 7); ++i) {
        ImGui::SetCursorScreenPos({at.x, ImGui::GetCursorScreenPos().y});
        const Response row = allocate({width, 30}, Sense::Click);
        const bool lit = i == highlighted;
        if (lit) {
            list->AddRectFilled(row.min, row.max, im(Rgba{14, 17, 5, 18}));
            list->AddRectFilled(row.min, {row.min.x + 2, row.max.y}, im(LIME));
        } else if (row.hovered) {
            list->AddRectFilled(row.min, row.max, im(Rgba{17, 19, 22, 191}));
            pointing_hand();
        }
        const float mid = (row.min.y + row.max.y) / 2;
        paint_text(list, Family::Body, 13, {row.min.x + 18, mid}, lit ? TEXT : TEXT_DIM,
                   matches[i]->title, 0, Anchor::LeftCentre);
        paint_text(list, Family::Mono, 9.5f, {row.max.x - 16, mid}, MUTED, matches[i]->hint, 0,
                   Anchor::RightCentre);
        if (row.clicked) {
            result.clicked = i;
            result.run = true;
        }
    }
    if (matches.empty()) {
        space_y(8);
        ImGui::SetCursorScreenPos({at.x + 18, ImGui::GetCursorScreenPos().y});
        label(Family::Body, 12.5f, TEXT_DIM, "nothing matches that");
        space_y(8);
    }
    space_y(4);
    const float rule2 = ImGui::GetCursorScreenPos().y;
    list->AddLine({at.x, rule2}, {at.x + width, rule2}, im(LINE));
    space_y(6);
    const float footer_y = ImGui::GetCursorScreenPos().y;
    // The footer line is centred on the height of an enter key chip; the two key hints run from
    // the left and the count is right-aligned on the same centre.
    RowCursor row{at.x + 14, footer_y + key_chip_size("enter").y / 2};
    for (const auto& [key, word] : {std::pair{"up/down", "move"}, std::pair{"enter", "run"}}) {
        row.at(key_chip_size(key).y);
        row.after(key_chip(key), 6);
        row.at(caption_size(word).y);
        row.after(caption(word), 10);
    }
    // The count covers every match, including any past the seven that are drawn.
    const std::string count = plural(matches.size(), "action");
    const ImVec2 cs = caption_size(count);
    ImGui::SetCursorScreenPos({at.x + width - 14 - cs.x, row.centre - cs.y / 2});
    caption(count);
    ImGui::SetCursorScreenPos({at.x, footer_y + key_chip_size("enter").y});
    space_y(10);
    // A zero-height dummy of the full width keeps the auto-resizing window at 560 px.
    ImGui::Dummy({width, 0});
    end_overlay(display, fade(LIME, 0.3f));
    return result;
}

// Draws a fixed list of four shortcuts in an overlay 430 px wide at y 150.
void draw_keyboard_map(ImVec2 display) {
    const float width = 430;
    const ImVec2 at{display.x / 2 - 215, 150};
    begin_overlay("##keymap", at, width);
    ImDrawList* list = painter();
    space_y(12);
    const float header_y = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos({at.x + 14, header_y + 2});
    caption("keyboard");
    esc_chip(at.x + width, header_y);
    ImGui::SetCursorScreenPos({at.x, header_y + key_chip_size("esc").y});
    space_y(10);
    const float rule_y = ImGui::GetCursorScreenPos().y;
    list->AddLine({at.x, rule_y}, {at.x + width, rule_y}, im(LINE));
    space_y(8);
    static constexpr std::pair<std::string_view, std::string_view> rows[] = {
        {"ctrl k", "command palette - every action, filtered"},
        {"ctrl 1-8", "jump straight to a screen"},
        {"f1", "this map"},
        {"esc", "close an overlay"},
    };
    // Each row is 20 px high with the chip and description centred on it, the description starting
    // 86 px right of the chip column, and 7 px between rows.
    for (const auto& [key, description] : rows) {
        const float y = ImGui::GetCursorScreenPos().y;
        const ImVec2 chip = key_chip_size(key);
        ImGui::SetCursorScreenPos({at.x + 14, y + 10 - chip.y / 2});
        key_chip(key);
        const ImVec2 d = text_size(Family::Body, 12, description);
        ImGui::SetCursorScreenPos({at.x + 14 + 86, y + 10 - d.y / 2});
        label(Family::Body, 12, TEXT_DIM, description);
        ImGui::SetCursorScreenPos({at.x, y + 20});
        space_y(7);
    }
    space_y(8);
    ImGui::Dummy({width, 0});
    end_overlay(display, Rgba{70, 79, 90, 230});
}

} // namespace varnowlet::gui
