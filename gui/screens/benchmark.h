// The Benchmark screen: index dial, tiles, proof rows, history rows and the last change.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/theme.h"
#include "measure/bench.h"
#include "measure/proof.h"

namespace varnowlet::gui {

inline constexpr std::size_t history_rows_shown = 8;
inline constexpr double index_full_scale = 3000;

// The dial: how many of its 64 steps the value arc covers (0: no arc), and how many of its 21
// ticks are lit.
struct IndexDial {
    int arc_steps = 0;
    int lit_ticks = 0;
    bool operator==(const IndexDial&) const = default;
};
IndexDial index_dial(double score);
inline constexpr float index_dial_radius = 53.76f;
inline constexpr float index_dial_stroke = 7;
inline constexpr float index_tick_reach = 12; // the ticks run from 8 to 12 px outside the arc
// How far below the dial's centre the caption is centred: in the gap under the arc's two
// ends, clear of their stroke and their ticks, so a wide caption never crosses them.
float index_caption_offset(float caption_height);

struct BenchTile {
    std::string caption;
    std::string value;
    std::string unit;
    Rgba colour;
    bool operator==(const BenchTile&) const = default;
};
std::array<BenchTile, 4> bench_tiles(const BenchRun& run);
float bench_tile_width(float available);
// The disk pass's figures, and whether they went through the file cache; none without a pass.
std::optional<std::string> disk_pass_line(const BenchRun& run);
std::string progress_percent(float fraction);

// A proof's metric as its row shows it.
struct ProofRow {
    std::string name;
    float fill = 0;
    std::string text;
    Rgba colour;
    bool operator==(const ProofRow&) const = default;
};
// Signed so that a positive change is better; 0 when the value before is 0.
double signed_change(const Metric& metric);
std::vector<ProofRow> proof_rows(const std::vector<Metric>& metrics);
std::string proof_counts_line(const Proof& proof);

// The history's bar scale: the largest stored score, at least 1.
double history_scale(const std::vector<BenchRun>& runs);
// Newest first, at most eight.
std::vector<std::size_t> history_rows(const std::vector<BenchRun>& runs);
double history_bar_end(double x0, double x1, double score, double scale);

struct LastChange {
    std::string caption;
    std::string value;
    Rgba colour;
    bool operator==(const LastChange&) const = default;
};
// The change of five numbers between the two newest runs; empty with fewer than two runs.
std::vector<LastChange> last_change(const std::vector<BenchRun>& runs);

} // namespace varnowlet::gui
