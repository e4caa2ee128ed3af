/*
 * Turns benchmark runs and proof metrics into plain display values for the Benchmark screen: dial
 * arc and tick counts, caption placement, tile texts, percent changes with bar fills and colours,
 * and the order and length of history bars. Nothing here draws; the screen's drawing code reads
 * these results every frame. Proof rows take their percent change from signed_change, and the
 * last-change columns use a local lambda; both report 0 when the earlier value is zero.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/util.h"
#include "screens/benchmark.h"
#include "screens/screen_text.h"

namespace varnowlet::gui {

using namespace theme;

namespace {

std::string signed_fixed(double value, int decimals) {
    const std::string text = fixed(value, decimals);
    // Anything fixed does not render with a leading minus gets a plus, so zero shows as "+0.0".
    return text.front() == '-' ? text : "+" + text;
}

// This is the smallest double step above 1, used as the threshold for treating a metric's value
// before as zero.
constexpr double epsilon = std::numeric_limits<double>::epsilon();

} // namespace

// At a score of 1500, v is 0.5, which gives 32 arc steps and ticks 0..10 lit (11). A score of 3
// gives v=0.001, which is not above the threshold, so there is no arc but one lit tick. Above 3000
// the arc clamps to 64 steps and all 21 ticks light; a negative score lights none.
IndexDial index_dial(double score) {
    const double v = score / index_full_scale;
    IndexDial dial;
    if (v > 0.001)
        dial.arc_steps = std::max(1, static_cast<int>(std::round(std::clamp(v, 0.0, 1.0) * 64)));
    for (int k = 0; k <= 20; ++k)
        if (v >= k / 20.0) dial.lit_ticks = k + 1;
    return dial;
}

float index_caption_offset(float caption_height) {
    // The arc and the outer ticks end at 45 degrees below the horizontal on both sides; the
    // lowest point of either, the tick's 1 px width included.
    const float half_sqrt2 = 0.70710678f;
    const float arc_bottom = (index_dial_radius + index_dial_stroke / 2) * half_sqrt2;
    const float tick_bottom = (index_dial_radius + index_tick_reach) * half_sqrt2 + 0.5f;
    // The arc bottom is (53.76+3.5)*0.7071, about 40.5, and the tick bottom is 65.76*0.7071+0.5,
    // about 47.0. A 12 px caption is therefore centred about 55 px below the centre, and the 25.6
    // floor only matters if that sum were smaller.
    return std::max(25.6f, std::max(arc_bottom, tick_bottom) + 2 + caption_height / 2);
}

std::array<BenchTile, 4> bench_tiles(const BenchRun& run) {
    return {{
        {"single core", fixed(run.single_mops, 0), "Mops/s", TEXT},
        {"all cores", fixed(run.multi_mops, 0),
         "across " + std::to_string(run.threads) + " threads", TEXT},
        {"memory", fixed(run.mem_gbps, 1), "GB/s copy", TEXT},
        {"timer", fixed(run.timer_ms, 2), "ms granularity", run.timer_ms > 5.0 ? AMBER : TEXT},
    }};
}

float bench_tile_width(float available) { return available * 0.25f - 12; }

std::optional<std::string> disk_pass_line(const BenchRun& run) {
    // There is no line when neither disk figure exists; a missing one of the two shows as "-".
    if (!run.disk_write_mbs && !run.disk_read_mbs) return std::nullopt;
    std::string line =
        "disk pass: write " + (run.disk_write_mbs ? fixed(*run.disk_write_mbs, 0) + " MB/s" : "-") +
        ", read " + (run.disk_read_mbs ? fixed(*run.disk_read_mbs, 0) + " MB/s" : "-");
    if (run.disk_cached)
        line += "  |  through the file cache: this volume refused unbuffered reads and writes, "
                "so the figures flatter the drive";
    return line;
}

std::string progress_percent(float fraction) {
    return fixed(static_cast<double>(fraction) * 100, 0) + "%";
}

double signed_change(const Metric& metric) {
    if (std::abs(metric.before) < epsilon) return 0;
    // Before 100 and after 110 gives +10. The sign flips when lower is better, so that 110 shows
    // -10 there.
    const double change = (metric.after - metric.before) / metric.before * 100;
    return metric.higher_is_better ? change : -change;
}

std::vector<ProofRow> proof_rows(const std::vector<Metric>& metrics) {
    double scale = 0;
    for (const auto& metric : metrics) {
        // The scale is the largest absolute change, ignoring NaN and at least 1. Changes of 4 and
        // -2 give fills of 1.0 and 0.5, while changes all under 1% are measured against 1, so 0.5%
        // fills half.
        const double c = std::abs(signed_change(metric));
        if (!std::isnan(c)) scale = std::max(scale, c);
    }
    scale = std::max(scale, 1.0);
    std::vector<ProofRow> rows;
    for (const auto& metric : metrics) {
        const double c = signed_change(metric);
        const std::string verdict = metric_verdict(metric);
        // The colour follows metric_verdict, not the sign of the change, so a row's colour and its
        // signed text can disagree.
        const Rgba colour = verdict == "better" ? GREEN : verdict == "worse" ? RED : MUTED;
        const double fill = std::isnan(c) ? 0 : std::abs(c) / scale;
        rows.push_back({metric.name, static_cast<float>(fill),
                        signed_fixed(c, 1) + "% (" + fixed(metric.before, 1) + " -> " +
                            fixed(metric.after, 1) + " " + metric.unit + ")",
                        colour});
    }
    return rows;
}

std::string proof_counts_line(const Proof& proof) {
    return std::to_string(proof.applied.size()) + " applied, " +
           std::to_string(proof.skipped.size()) + " skipped  |  " + std::to_string(proof.rounds) +
           " rounds  |  " + fixed(proof.elapsed_s, 1) + "s";
}

double history_scale(const std::vector<BenchRun>& runs) {
    // Starting at 1 means an empty history, or only zero or negative scores, still gives a nonzero
    // divisor for history_bar_end.
    double largest = 1.0;
    for (const auto& run : runs)
        if (!std::isnan(run.score)) largest = std::max(largest, run.score);
    return largest;
}

std::vector<std::size_t> history_rows(const std::vector<BenchRun>& runs) {
    std::vector<std::size_t> rows;
    // The walk goes backward from the last index until eight are taken: ten runs give indices 9
    // down to 2.
    for (std::size_t i = runs.size(); i-- > 0 && rows.size() < history_rows_shown;)
        rows.push_back(i);
    return rows;
}

double history_bar_end(double x0, double x1, double score, double scale) {
    const double start = x0 + 300;
    // Full scale spans from x0+300 to x1-70, leaving 70 px for the score text. With x0=0, x1=800
    // and a score at half scale, the bar ends at 300+430*0.5=515.
    return start + ((x1 - 70) - start) * score / scale;
}

std::vector<LastChange> last_change(const std::vector<BenchRun>& runs) {
    if (runs.size() < 2) return {};
    const BenchRun& newer = runs[runs.size() - 1];
    const BenchRun& older = runs[runs.size() - 2];
    const auto change = [](double before, double after) {
        // This checks for exactly zero, unlike signed_change. No figure is inverted here, timer
        // included, so each colour below follows the raw sign, with zero counted as green.
        return before == 0 ? 0.0 : (after - before) / before * 100;
    };
    const std::pair<const char*, double> numbers[] = {
        {"index", change(older.score, newer.score)},
        {"single", change(older.single_mops, newer.single_mops)},
        {"all cores", change(older.multi_mops, newer.multi_mops)},
        {"memory", change(older.mem_gbps, newer.mem_gbps)},
        {"timer", change(older.timer_ms, newer.timer_ms)},
    };
    std::vector<LastChange> columns;
    for (const auto& [caption, d] : numbers)
        columns.push_back({caption, signed_fixed(d, 1) + "%", d >= 0 ? GREEN : RED});
    return columns;
}

} // namespace varnowlet::gui
