// The Dashboard body: install prompt, overview, telemetry with the condition score, the machine
// card and the findings. Everything drawn here was derived in dashboard_view.cpp.
#include "screens/dashboard.h"

#include <algorithm>

#include "kit/gauges.h"
#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "screens/screen_text.h"
#include "screens/screens.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Everything the parts below share, computed once at the top of the body.
struct DashboardFrame {
    // All four fields are filled at the start of draw_dashboard, so every part below lays out
    // against the same width and counts.
    float width = 0;
    BandWidths band;
    DashboardCounts counts;
    std::string score_text;
};

void draw_install_card(const InstallCard& content, ActionList& actions) {
    card([&] {
        section_heading(content.title, content.subtitle);
        space_y(6);
        wrapped_text(content.explanation, TEXT_DIM, 11.5f);
        space_y(8);
        if (button(content.button, ButtonStyle::Primary).clicked) actions.push_back(content.action);
    });
}

// One tile at the given left edge, centred in the row; returns its right edge.
float overview_tile(const Tile& tile, float left, float top, float row_height) {
    // The 12 px dot is centred in the 74 px row at (74-12)/2=31 px down. The two-line text group
    // is treated as 27 px tall and starts 23.5 px down, 18 px right of the dot. The group's right
    // edge is returned, and the caller adds a 14 px gap.
    ImGui::SetCursorScreenPos({left, top + (row_height - 12) * 0.5f});
    status_dot(tile.colour, true, 12);
    ImGui::SetCursorScreenPos({left + 18, top + (row_height - 27) * 0.5f});
    ImGui::BeginGroup();
    label(Family::Mono, 8.5f, MUTED, upper_text(tile.label), 1.0f);
    label(Family::Mono, 10.5f, tile.colour, tile.value);
    ImGui::EndGroup();
    return ImGui::GetItemRectMax().x;
}

void usage_gauges(const App& app) {
    struct Gauge {
        const char* caption;
        float value;
        Rgba colour;
        float zone;
        const std::vector<float>* history;
        float peak;
    };
    const Gauge gauges[] = {
        {"% disk", app.gauge_display[2], disk_gauge_colour(app.gauge_display[2]), 0.9f,
         &app.disk_history, app.gauge_peak[2]},
        {"% ram", app.gauge_display[1], AMBER, 0.85f, &app.memory_history, app.gauge_peak[1]},
        {"% cpu", app.gauge_display[0], LIME, 0.85f, &app.cpu_history, app.gauge_peak[0]},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const Gauge& g = gauges[i];
        GaugeSpec spec;
        spec.value_text = fixed(g.value * 100.0, 0);
        spec.unit = g.caption;
        spec.history = *g.history;
        spec.size = 74;
        spec.value = g.value;
        spec.colour = g.colour;
        spec.zone_from = g.zone;
        spec.marker = g.peak;
        ring_gauge(spec);
        // Only the first two gauges are followed by a same-line call, and the second gap is 2 px
        // wider, so all three sit on one row.
        if (i == 0) ImGui::SameLine();
        if (i == 1) ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + 2);
    }
}

void draw_overview(const App& app, const DashboardFrame& frame) {
    const auto tiles = overview_tiles(frame.counts, app.facts.elevated, app.live.timer_ms,
                                      app.facts.logical_processors, system_disk_use(app.facts));
    card([&] {
        constexpr float row_height = 74;
        const ImVec2 start = ImGui::GetCursorScreenPos();
        float x = start.x;
        for (const Tile& tile : tiles)
            x = overview_tile(tile, x, start.y, row_height) + 14;
        ImGui::SetCursorScreenPos({x, start.y});
        usage_gauges(app);
    });
}

void draw_condition_score(const App& app, const DashboardFrame& frame, ActionList& actions) {
    const std::uint32_t score = app.findings.score;
    GaugeSpec spec;
    spec.value_text = frame.score_text;
    spec.unit = "of 100";
    spec.caption = "condition";
    spec.size = 178;
    // The fill and the number both follow score_display, scaled by 100 in draw_dashboard, while
    // the colour and verdict use the integer findings score, so the two can differ for a moment.
    spec.value = app.score_display;
    spec.colour = score_colour(score);
    spec.zone_from = 0.62f;
    ring_gauge(spec);
    same_row(6);
    ImGui::BeginGroup();
    space_y(28);
    label(Family::Mono, 9.5f, MUTED, "STATE OF THE MACHINE", 1.2f);
    space_y(4);
    label(Family::Display, 25, TEXT, machine_verdict(score));
    space_y(6);
    wrapped_text(changes_sentence(frame.counts.available, app.journal.entries.size()), TEXT_DIM,
                 12.5f);
    space_y(10);
    if (button("Boost now", ButtonStyle::Primary).clicked) actions.push_back(Action::BoostNow{});
    same_row(8);
    // Both buttons only queue actions; Review tweaks asks for a switch to the Tweaks screen.
    if (button("Review tweaks", ButtonStyle::Secondary).clicked)
        actions.push_back(Action::ShowScreen{Screen::Tweaks});
    ImGui::EndGroup();
}

void chart_column(std::string_view caption_text, std::span<const float> values, Rgba colour,
                  float width) {
    ImGui::BeginGroup();
    caption(upper_text(caption_text));
    line_chart(width, 54, values, colour);
    ImGui::EndGroup();
}

void draw_live_telemetry(const App& app, const DashboardFrame& frame, ActionList& actions) {
    card([&] { draw_condition_score(app, frame, actions); });
    space_y(12);
    card([&] {
        section_heading("Live telemetry", "300 ms sample");
        space_y(6);
        // Each chart is 26% of the body width, the same for both, so the pair stays aligned.
        const float chart_width = 0.26f * frame.width;
        chart_column("cpu load", app.cpu_history, LIME, chart_width);
        same_row(10);
        // The clock history is passed through rescale_clock before charting, unlike the load
        // history.
        const auto clocks = rescale_clock(app.clock_history);
        chart_column("cpu clock", clocks, CYAN, chart_width);
        space_y(6);
        label(Family::Mono, 10.5f, MUTED,
              core_timer_line(app.facts.logical_processors, app.facts.physical_cores,
                              app.live.timer_ms));
    });
}

void ready_to_apply_row(const TweakStatus& status, ActionList& actions) {
    // Each row has a 9 px dot and then a title column of at least 120 px with the title cut to 60
    // characters. A 64 px right column holds the apply button, padded to its right edge.
    const Response dot = allocate({9, 9}, Sense::Hover);
    painter()->AddCircleFilled(dot.centre(), 3.15f, im(LIME));
    same_row(6);
    const float a = available_width();
    column(std::max(120.0f, a - 70),
           [&] { label(Family::Body, 12.5f, TEXT_DIM, ellipsize(status.tweak->title, 60)); });
    same_row(0);
    space_x(std::max(0.0f, available_width() - 64));
    column(64, [&] {
        // The tweak id is pushed as an ID so each row's apply button stays distinct.
        ImGui::PushID(status.tweak->id.data(), status.tweak->id.data() + status.tweak->id.size());
        // The padding assumes the button is as wide as "APPLY" in mono 11.5 plus 28 px.
        const float w = text_size(Family::Mono, 11.5f, "APPLY").x + 28;
        space_x(std::max(0.0f, 64 - w));
        if (button("apply", ButtonStyle::Quiet).clicked)
            actions.push_back(Action::ApplyTweak{std::string(status.tweak->id)});
        ImGui::PopID();
    });
}

void draw_this_machine(const App& app, ActionList& actions) {
    card([&] {
        section_heading("This machine", "");
        space_y(4);
        for (const MachineRow& row : machine_rows(app.facts))
            caption_fmt(row.key, row.value, row.colour);
        rule_strip(1);
        space_y(4);
        const ReadyList ready = ready_to_apply(app.statuses);
        // An empty ready list shows the message and returns from the card's lambda, which ends the
        // card without a ready section.
        if (ready.rows.empty()) {
            wrapped_text("Every per-user tweak Varnowlet knows is already in effect.", TEXT_DIM,
                         12.5f);
            return;
        }
        caption("READY TO APPLY");
        space_y(2);
        for (const TweakStatus* status : ready.rows)
            ready_to_apply_row(*status, actions);
    });
}

void draw_findings(const App& app, ActionList& actions) {
    const FindingsView view = findings_view(app.findings, app.statuses);
    // The heading shows view.open, which is not the number of rows drawn below.
    section_heading("Findings", std::to_string(view.open) + " open");
    if (view.rows.empty()) {
        card([] {
            wrapped_text("Nothing to fix. The machine is already at the recommended state.",
                         TEXT_DIM, 12.5f);
        });
        return;
    }
    int index = 0;
    for (const FindingRow& row : view.rows) {
        // Each finding card is given its index as an ID, so fix buttons with the same label stay
        // distinct.
        ImGui::PushID(index++);
        card([&] {
            const Response stripe = allocate({3, 34}, Sense::Hover);
            painter()->AddRectFilled(stripe.min, stripe.max, im(row.colour), 2);
            same_row(6);
            // Width for the fix button is reserved only when the finding has a fix id, measured
            // the same way as the apply button, so the text column otherwise takes the full width.
            const float fix_width = row.fix_id ? text_size(Family::Mono, 11.5f, "FIX").x + 28 : 0;
            column(std::max(120.0f, available_width() - fix_width - 12), [&] {
                label(Family::Body, 13.5f, TEXT, row.finding->title);
                same_row(8);
                pill(row.level_word, row.colour);
                space_y(2);
                wrapped_text(row.finding->detail, MUTED, 11.5f);
            });
            if (row.fix_id) {
                same_row(0);
                space_x(std::max(0.0f, available_width() - fix_width));
                if (button("fix", ButtonStyle::Secondary).clicked)
                    actions.push_back(Action::ApplyTweak{std::string(*row.fix_id)});
            }
        });
        ImGui::PopID();
        space_y(6);
    }
}

} // namespace

void draw_dashboard(App& app, ActionList& actions) {
    DashboardFrame frame;
    frame.width = available_width();
    frame.band = band_widths(frame.width);
    frame.counts = dashboard_counts(app.statuses);
    frame.score_text = fixed(app.score_display * 100.0, 0);
    // The install state is refreshed before install_card reads it, so the prompt reflects a recent
    // check.
    app.refresh_install_state_if_stale();

    if (const auto prompt = install_card(app.install_state)) {
        draw_install_card(*prompt, actions);
        space_y(12);
    }
    draw_overview(app, frame);
    space_y(12);
    ColumnsRow band;
    // The two band columns take the widths band_widths computed from this frame's width, 14 px
    // apart; finish closes the row before the findings are laid out beneath it.
    band.add(frame.band.left, [&] { draw_live_telemetry(app, frame, actions); });
    band.gap(14);
    band.add(frame.band.right, [&] { draw_this_machine(app, actions); });
    band.finish();
    space_y(14);
    draw_findings(app, actions);
}

} // namespace varnowlet::gui
