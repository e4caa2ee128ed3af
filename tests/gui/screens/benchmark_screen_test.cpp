/*
 * Checks the benchmark screen's helpers: the index dial's arc and ticks, where its caption sits,
 * the result tiles and the disk pass line. It also checks the proof rows that compare metrics
 * before and after, and the history and last-change views over several runs. The run and metric
 * helpers build inputs with fixed figures, so each test changes only what it checks. The caption
 * test samples the dial geometry numerically rather than trusting the constants.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "screens/benchmark.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// A run with fixed figures for every tile; callers override only the score, the time and the field
// under test.
BenchRun run(double score, std::uint64_t at = 0) {
    BenchRun r;
    r.score = score;
    r.at = at;
    r.label = "stock";
    r.single_mops = 100;
    r.multi_mops = 800;
    r.mem_gbps = 12.0;
    r.timer_ms = 1.0;
    r.threads = 1;
    return r;
}

TEST(BenchmarkScreen, IndexDialArcAndTicks) {
    struct Case {
        double score;
        IndexDial dial;
    };
    // Full scale is 3000, split into 64 arc steps and 21 ticks. 1500 gives 1500 / 3000 × 64 = 32
    // steps and 1 + 10 = 11 ticks. Scores past 3000 stay full, and a negative score lights
    // nothing.
    const Case cases[] = {
        {0, {0, 1}},      // first tick lit from 0
        {3, {0, 1}},      // below a thousandth of the scale: no arc
        {3.1, {1, 1}},    // the smallest arc is one step
        {1500, {32, 11}}, // top of the dial
        {3000, {64, 21}}, // full
        {9000, {64, 21}}, {-5, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(index_dial(c.score), c.dial) << c.score;
}

TEST(BenchmarkScreen, IndexCaptionStaysClearOfTheArcAndInsideTheDial) {
    // The caption box, centred under the dial's centre, against the arc's whole stroke.
    for (const float height : {10.0f, 12.0f, 14.0f}) {
        // The caption box reaches from offset − height/2 to offset + height/2 below the centre,
        // with a half-width of width/2.
        const float offset = index_caption_offset(height);
        const float top = offset - height / 2;
        EXPECT_LE(offset + height / 2, 64.0f) << height; // inside the 128 px square
        for (const float width : {60.0f, 102.0f, 120.0f}) {
            double nearest = 1e9;
            for (int k = 0; k <= 640; ++k) {
                // The arc starts at 3π/4 (2.3561945) and sweeps 3π/2 (4.712389), so its midpoint
                // lies at 3π/2, the angle dial_angle(0.5) is expected to give. 641 points are
                // sampled along it.
                const double angle = 2.3561945 + k / 640.0 * 4.712389;
                const double x = index_dial_radius * std::cos(angle);
                const double y = index_dial_radius * std::sin(angle);
                // dx and dy are the gaps from the point to the box along each axis, zero when the
                // point is inside, so their hypotenuse is the distance to the box.
                const double dx = std::max(0.0, std::abs(x) - width / 2);
                const double dy = std::max({0.0, top - y, y - (offset + height / 2)});
                nearest = std::min(nearest, std::hypot(dx, dy));
            }
            // The stroke is centred on the radius, so half of its width must still clear the box.
            EXPECT_GT(nearest, index_dial_stroke / 2) << "height " << height << " width " << width;
            // The 21 ticks, 8 to 12 px outside the arc.
            double nearest_tick = 1e9;
            for (int k = 0; k <= 20; ++k) {
                const double angle = 2.3561945 + k / 20.0 * 4.712389;
                // Each tick is sampled radially every 0.25 px along its 4 px length.
                for (double radius = index_dial_radius + 8; radius <= index_dial_radius + 12;
                     radius += 0.25) {
                    const double dx = std::max(0.0, std::abs(radius * std::cos(angle)) - width / 2);
                    const double y = radius * std::sin(angle);
                    const double dy = std::max({0.0, top - y, y - (offset + height / 2)});
                    nearest_tick = std::min(nearest_tick, std::hypot(dx, dy));
                }
            }
            EXPECT_GT(nearest_tick, 0.5) << "height " << height << " width " << width;
        }
    }
}

TEST(BenchmarkScreen, TilesAndTimerColour) {
    BenchRun r = run(1000);
    r.timer_ms = 5.0;
    auto tiles = bench_tiles(r);
    // The unit repeats the thread count as given, with no singular form for 1.
    EXPECT_EQ(tiles[1].unit, "across 1 threads");
    EXPECT_EQ(tiles[2].value, "12.0");
    // The timer tile shows two decimals and turns AMBER only above 5 ms: 5.00 stays TEXT, while
    // 5.01 does not.
    EXPECT_EQ(tiles[3].value, "5.00");
    EXPECT_EQ(tiles[3].colour, TEXT);
    r.timer_ms = 5.01;
    EXPECT_EQ(bench_tiles(r)[3].colour, AMBER);
    EXPECT_FLOAT_EQ(bench_tile_width(1000), 238);
}

TEST(BenchmarkScreen, DiskFiguresSayWhenTheyWentThroughTheCache) {
    BenchRun r = run(1000);
    // A run with no disk figures set gives no line at all.
    EXPECT_FALSE(disk_pass_line(r));
    r.disk_write_mbs = 512;
    r.disk_read_mbs = 2048;
    EXPECT_EQ(*disk_pass_line(r), "disk pass: write 512 MB/s, read 2048 MB/s");
    r.disk_cached = true;
    // A cached pass keeps its figures and adds a note about the file cache.
    EXPECT_NE(disk_pass_line(r)->find("through the file cache"), std::string::npos);
}

Metric metric(double before, double after, bool higher_is_better, double spread = 0,
              std::uint64_t samples = 3) {
    // Builds a Metric with a fixed name and unit; the spread and sample count default to 0 and 3.
    return Metric{"m", "ms", before, after, spread, samples, higher_is_better};
}

TEST(BenchmarkScreen, ProofRowsScaleAndColour) {
    const auto rows = proof_rows({metric(100, 112, true), metric(100, 97, true)});
    ASSERT_EQ(rows.size(), 2u);
    // Fills are scaled by the largest change, so +12 % fills the bar and −3 % fills 3 / 12 = 0.25,
    // in red because it went the wrong way.
    EXPECT_FLOAT_EQ(rows[0].fill, 1);
    EXPECT_NEAR(rows[1].fill, 0.25, 1e-6);
    EXPECT_EQ(rows[0].colour, GREEN);
    EXPECT_EQ(rows[1].colour, RED);
    EXPECT_EQ(rows[0].text, "+12.0% (100.0 -> 112.0 ms)");

    // Lower is better: a fall from 1.0 to 0.9 is ten per cent better.
    const auto lower = proof_rows({metric(1.0, 0.9, false)});
    EXPECT_EQ(lower[0].text, "+10.0% (1.0 -> 0.9 ms)");
    EXPECT_EQ(lower[0].colour, GREEN);

    // Below one per cent: scale 1, muted.
    const auto small = proof_rows({metric(100, 100.5, true)});
    // A change of 0.5 % against a scale of 1 fills half the bar.
    EXPECT_NEAR(small[0].fill, 0.5, 1e-6);
    EXPECT_EQ(small[0].colour, MUTED);

    const auto zero = proof_rows({metric(0, 5, true)});
    // A zero baseline gives no percentage, so the row stays empty and muted.
    EXPECT_EQ(zero[0].fill, 0);
    EXPECT_EQ(zero[0].colour, MUTED);
    EXPECT_TRUE(proof_rows({}).empty());
}

TEST(BenchmarkScreen, ProofCountsLine) {
    Proof proof;
    proof.applied = {"a", "b"};
    proof.skipped = {"x"};
    proof.rounds = 3;
    proof.elapsed_s = 61.24;
    // The elapsed time keeps one decimal, so 61.24 reads 61.2s.
    EXPECT_EQ(proof_counts_line(proof), "2 applied, 1 skipped  |  3 rounds  |  61.2s");
}

TEST(BenchmarkScreen, HistoryRowsNewestFirstScaledOverEveryRun) {
    std::vector<BenchRun> runs;
    for (int i = 0; i < 12; ++i)
        runs.push_back(run(i == 0 ? 5000 : 1000 + i, static_cast<std::uint64_t>(i)));
    const auto rows = history_rows(runs);
    ASSERT_EQ(rows.size(), 8u);
    // Newest first: the rows hold run indices from 11 down to 4, eight in all.
    EXPECT_EQ(rows.front(), 11u);
    EXPECT_EQ(rows.back(), 4u);
    EXPECT_DOUBLE_EQ(history_scale(runs), 5000); // the oldest run, not drawn, still counts
    // A largest score below 1 still gives a scale of 1.
    EXPECT_DOUBLE_EQ(history_scale({run(0.5)}), 1.0);
    // With a left edge of 0 and a width of 1370, the bar starts at 300 and half of the scale ends
    // 500 px further on.
    EXPECT_DOUBLE_EQ(history_bar_end(0, 1370, 0.5, 1.0), 300 + 1000 * 0.5);
}

TEST(BenchmarkScreen, LastChangeBetweenTheTwoNewest) {
    EXPECT_TRUE(last_change({run(1000)}).empty());
    BenchRun old_run = run(0);
    BenchRun new_run = run(1100);
    new_run.timer_ms = 1.5;
    new_run.single_mops = 90;
    // Only the two newest runs are compared, so the first run in the list, scoring 7, has no
    // effect.
    const auto columns = last_change({run(7), old_run, new_run});
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns[0], (LastChange{"index", "+0.0%", GREEN})); // old score 0
    // Single falls from 100 to 90, which is −10 %, shown in red.
    EXPECT_EQ(columns[1], (LastChange{"single", "-10.0%", RED}));
    EXPECT_EQ(columns[4], (LastChange{"timer", "+50.0%", GREEN})); // the sign alone decides
}

} // namespace
} // namespace varnowlet::gui
