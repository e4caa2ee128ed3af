// The Benchmark body: suite button and index dial, the proof card, the running benchmark, the
// latest numbers and the stored history.
#include "screens/benchmark.h"

#include <algorithm>
#include <cmath>

#include "common/util.h"
#include "kit/gauges.h"
#include "kit/layout.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "screens/screen_parts.h"
#include "screens/screen_text.h"
#include "screens/screens.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// The arc starts at 2.356 rad (135 degrees, lower left) and sweeps 4.712 rad (270 degrees). Screen
// y grows downward, so the sweep passes the top: t=0.5 is 270 degrees, straight above the centre,
// and t=1 ends at lower right, leaving a gap at the bottom.
ImVec2 dial_point(ImVec2 centre, float radius, float t) {
    const float angle = 2.3561945f + t * 4.712389f;
    return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// k is always divided by 64, not by steps, so steps counts 64ths of the full sweep: 64 draws the
// whole track and 32 draws half. The stroke width 7 matches index_dial_stroke.
void dial_polyline(ImDrawList* list, ImVec2 centre, float radius, int steps, Rgba colour) {
    for (int k = 0; k <= steps; ++k)
        list->PathLineTo(dial_point(centre, radius, static_cast<float>(k) / 64));
    list->PathStroke(im(colour), 0, 7);
}

// The dial is drawn in a 128x128 hover-only cell in this order: a grey full-length track, then the
// lime value arc on top of it, 21 ticks from 8 px to index_tick_reach outside the radius, the
// rounded score and the caption.
void bench_index_chart(const BenchRun& run) {
    const Response area = allocate({128, 128}, Sense::Hover);
    const ImVec2 c = area.centre();
    const float r = index_dial_radius;
    const IndexDial dial = index_dial(run.score);
    ImDrawList* list = painter();
    dial_polyline(list, c, r, 64, Rgba{26, 29, 34});
    // A zero step count means the score is too small for an arc, so no value stroke is drawn over
    // the track.
    if (dial.arc_steps > 0) dial_polyline(list, c, r, dial.arc_steps, LIME);
    for (int k = 0; k <= 20; ++k) {
        const float t = static_cast<float>(k) / 20;
        // Ticks below lit_ticks get a translucent lime with alpha 179; the rest use LINE_STRONG.
        const Rgba colour = k < dial.lit_ticks ? Rgba{136, 169, 52, 179} : LINE_STRONG;
        list->AddLine(dial_point(c, r + 8, t), dial_point(c, r + index_tick_reach, t), im(colour),
                      1);
    }
    paint_text(list, Family::Display, 38.4f, {c.x, c.y - 6}, TEXT, fixed(run.score, 0), 0,
               Anchor::Centre);
    const std::string caption_text = upper_text("varnowlet index");
    // The caption height is measured with the same family, size and letter spacing it is painted
    // with, so index_caption_offset can keep a caption of that height clear of the arc's ends.
    const float caption_height = text_size(Family::Mono, 9.5f, caption_text, 1.2f).y;
    paint_text(list, Family::Mono, 9.5f, {c.x, c.y + index_caption_offset(caption_height)},
               TEXT_DIM, caption_text, 1.2f, Anchor::Centre);
}

void run_suite_button(App& app, ActionList& actions) {
    // The run button exists only while no benchmark is running, and its trailing same_row is only
    // emitted with it. A click queues RunBenchmark rather than starting the suite here.
    if (!app.bench_run) {
        if (button("Run suite", ButtonStyle::Primary).clicked)
            actions.push_back(Action::RunBenchmark{});
        same_row(8);
    }
    // The disk toggle flips app.bench_include_disk in place, so the next queued run sees the new
    // choice.
    if (toggle_switch(app.bench_include_disk).clicked)
        app.bench_include_disk = !app.bench_include_disk;
    same_row(8);
    label(Family::Body, 12.5f, TEXT_DIM, "include disk pass (256 MB, deleted after)");
}

void draw_bench_intro(App& app, ActionList& actions) {
    const float width = available_width();
    // 128 px are kept for the dial only when a latest run exists. The text column gets the rest
    // minus a 16 px gap, never less than 200 px.
    const float gauge = app.latest_bench ? 128.0f : 0.0f;
    column(std::max(width - gauge - 16, 200.0f), [&] {
        label(Family::Display, 22, TEXT, "Measure, then change");
        space_y(4);
        wrapped_text("The suite measures single core latency, all core throughput, memory "
                     "bandwidth and timer granularity on this machine. It is a synthetic index "
                     "for comparing this PC against itself - not a frame rate.",
                     TEXT_DIM, 12);
        space_y(10);
        run_suite_button(app, actions);
    });
    if (!app.latest_bench) return;
    same_row(0);
    push_to_right(128);
    bench_index_chart(*app.latest_bench);
}

void proof_card_heading() {
    kicker("proof");
    space_y(2);
    label(Family::Display, 17, TEXT, "Measure it, don't argue about it");
    space_y(2);
    wrapped_text("Three alternating stock/tuned rounds. Each metric has to beat its own measured "
                 "noise before it counts. The machine is put back exactly as it was found.",
                 TEXT_DIM, 12.5f);
}

void draw_proof_result(const Proof& proof) {
    space_y(8);
    const auto rows = proof_rows(proof.metrics);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ProofRow& row = rows[i];
        // Each row pushes its index as an ID so that the widgets in different rows get distinct
        // IDs.
        ImGui::PushID(static_cast<int>(i));
        const Response cell = allocate({190, 14}, Sense::Hover);
        paint_text(painter(), Family::Body, 11, {cell.min.x, cell.centre().y}, TEXT_DIM, row.name,
                   0, Anchor::LeftCentre);
        same_row(8);
        // The metric name sits in a 190 px cell. The meter takes the remaining width minus 170, at
        // least 80 px, which leaves room for the text after it.
        meter_bar(std::max(available_width() - 170, 80.0f), 12, row.fill, row.colour, "");
        same_row(8);
        label(Family::Mono, 10, row.colour, row.text);
        ImGui::PopID();
    }
    space_y(6);
    wrapped_text(proof_summary(proof), TEXT, 12);
    space_y(2);
    label(Family::Mono, 9.5f, MUTED, proof_counts_line(proof));
}

void draw_proof_card(const App& app, ActionList& actions) {
    const bool running = app.proof_running();
    card([&] {
        // The button label is decided once, so that its measured width and the drawn button agree.
        // The heading column leaves that width plus 16 px, and push_to_right aligns the button to
        // the card's right edge.
        const char* button_label = running ? "stop" : "Prove it";
        const float button_w = button_width(button_label);
        column(std::max(available_width() - button_w - 16, 200.0f), proof_card_heading);
        same_row(0);
        push_to_right(button_w);
        if (running) {
            if (button("stop", ButtonStyle::Danger).clicked) actions.push_back(Action::StopProof{});
        } else if (button("Prove it", ButtonStyle::Primary).clicked) {
            // The round count 3 matches the three alternating rounds the heading promises.
            actions.push_back(Action::StartProof{3});
        }
        if (running) {
            space_y(8);
            // This dereferences proof_run, so proof_running() may only be true while proof_run
            // holds a value.
            meter_bar(available_width(), 12, app.proof_run->fraction, LIME,
                      progress_percent(app.proof_run->fraction));
            space_y(3);
            label(Family::Mono, 10.5f, TEXT_DIM, app.proof_run->stage);
        } else if (app.proof_run && app.proof_run->result) {
            draw_proof_result(*app.proof_run->result);
        }
    });
}

void bench_progress_card(const BenchRunState& run) {
    card([&] {
        busy_spinner();
        same_row(8);
        label(Family::Display, 16, TEXT, run.stage);
        same_row(10);
        label(Family::Mono, 13, LIME, progress_percent(run.fraction));
    });
}

void bench_numbers(const BenchRun& run) {
    // bench_tile_width gives a quarter of the width minus 12 for each of the four tiles, never
    // below 60 px. The tiles are laid on one row 6 px apart.
    const float width = bench_tile_width(available_width());
    const auto tiles = bench_tiles(run);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (i > 0) same_row(6);
        column(std::max(width, 60.0f), [&] {
            card([&] {
                muted_label_fmt(tiles[i].caption, tiles[i].value, tiles[i].colour, tiles[i].unit);
            });
        });
    }
    if (const auto disk = disk_pass_line(run)) {
        space_y(4);
        wrapped_text(*disk, run.disk_cached ? AMBER : MUTED, 11);
    }
}

void bench_history_rows(const std::vector<BenchRun>& runs) {
    // The heading counts every stored run, although at most eight rows are drawn below it.
    section_heading("History", std::to_string(runs.size()) + " runs");
    if (runs.empty()) {
        card([] {
            label(Family::Body, 12.5f, TEXT_DIM,
                  "No runs stored yet. Run the suite once before you change anything, then "
                  "again after.");
        });
        return;
    }
    // The scale is the largest stored score, at least 1, so a full-length bar means the best run
    // on record.
    const double scale = history_scale(runs);
    ImDrawList* list = painter();
    for (const std::size_t index : history_rows(runs)) {
        const BenchRun& run = runs[index];
        const Response row = allocate({available_width(), 34}, Sense::Hover);
        const float x0 = row.min.x;
        const float x1 = row.max.x;
        const float cy = row.centre().y;
        // Each 34 px row puts the label at x0+2, the date at x0+150, the bar from x0+300 and the
        // score right-aligned at x1.
        paint_text(list, Family::Body, 12, {x0 + 2, cy}, TEXT, run.label, 0, Anchor::LeftCentre);
        paint_text(list, Family::Mono, 10, {x0 + 150, cy}, MUTED, format_datetime(run.at), 0,
                   Anchor::LeftCentre);
        const auto end = static_cast<float>(history_bar_end(x0, x1, run.score, scale));
        // The bar is drawn only if it ends past its start, so a zero or negative score, or a row
        // too narrow, shows no bar.
        if (end > x0 + 300)
            list->AddRectFilled({x0 + 300, cy - 5}, {end, cy + 5}, im(Rgba{136, 169, 52, 179}), 2);
        paint_text(list, Family::Mono, 12, {x1, cy}, LIME, fixed(run.score, 0), 0,
                   Anchor::RightCentre);
    }
    // This is empty with fewer than two runs, and then the comparison card is skipped.
    const auto changes = last_change(runs);
    if (changes.empty()) return;
    space_y(8);
    card([&] {
        kicker("last change, measured");
        space_y(4);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (i > 0) same_row(18);
            ImGui::BeginGroup();
            kicker(changes[i].caption);
            label(Family::Display, 15, changes[i].colour, changes[i].value);
            ImGui::EndGroup();
        }
    });
}

} // namespace

// Sections go top to bottom: intro with the dial, the proof card, progress while a run is going,
// the latest run's tiles, then history.
void draw_benchmark(App& app, ActionList& actions) {
    draw_bench_intro(app, actions);
    space_y(12);
    draw_proof_card(app, actions);
    space_y(12);
    if (app.bench_run) {
        bench_progress_card(*app.bench_run);
        space_y(8);
    }
    if (app.latest_bench) {
        bench_numbers(*app.latest_bench);
        space_y(10);
    }
    bench_history_rows(app.bench_history);
}

} // namespace varnowlet::gui
