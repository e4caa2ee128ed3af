// A/B proof runs: benchmark the machine without and with the recommended tweaks in alternating
// rounds, put it back as it was found, and judge each metric against its own run-to-run noise.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "measure/bench.h"
#include "platform/store.h"
#include "tweaks/journal.h"

namespace varnowlet {

struct Metric {
    std::string name;
    std::string unit;
    double before = 0;
    double after = 0;
    double spread = 0;
    std::uint64_t samples = 1;
    bool higher_is_better = true;
    bool operator==(const Metric&) const = default;

    static Metric from_samples(std::string_view name, std::string_view unit,
                               const std::vector<double>& before, const std::vector<double>& after,
                               bool higher_is_better);
};

struct Proof {
    std::uint64_t at = 0;
    std::uint64_t rounds = 1;
    std::string label_before;
    std::string label_after;
    std::vector<std::string> applied;
    std::vector<std::string> skipped;
    std::vector<Metric> metrics;
    double score_before = 0;
    double score_after = 0;
    bool elevated = false;
    double elapsed_s = 0;
    bool operator==(const Proof&) const = default;
};

double median(const std::vector<double>& values);
double mean_abs_deviation(const std::vector<double>& values);

// The change in percent, signed so that a positive change is always an improvement.
double metric_change(const Metric& metric);
std::string metric_change_text(const Metric& metric);
// "better", "worse" or "noise".
std::string metric_verdict(const Metric& metric);
std::string proof_summary(const Proof& proof);
std::string change_count_text(const JournalEntry& entry);

store::Json proof_to_json(const Proof& proof);
Proof proof_from_json(const store::Json& json);
std::vector<Metric> deserialize_metrics(const store::Json& json);

inline constexpr std::size_t proof_history_cap = 20;

std::filesystem::path proofs_path();
std::vector<Proof> load_proofs();
std::expected<void, std::string> record_proof(const Proof& proof);

// --- The proof run -------------------------------------------------------------------------

struct ProofProgress {
    std::string text;
    float fraction = 0;
};

// Always the last message: the proof and the journal as the run leaves it, which the shell
// adopts in place of its own copy (the run owned the journal while it ran). When the run's last
// write of journal.json failed, the error says so: the file is then older than the journal.
struct ProofFinished {
    Proof proof;
    Journal journal;
    std::optional<std::string> journal_error;
};

using ProofUpdate = std::variant<ProofProgress, ProofFinished>;
using ProofSink = std::function<void(ProofUpdate)>;

// What the run needs of the tweak engine. Each tweak call changes the journal in place and
// returns the engine's error text on failure. Applying writes ahead through the writer: each
// change is in journal.json before it is made, and refused when it cannot be.
struct ProofEngine {
    std::function<std::vector<std::string>()> recommended_ids;
    std::function<bool(const std::string& id)> is_applied;
    std::function<std::expected<void, std::string>(const std::string& id, Journal& journal,
                                                   const JournalWriter& write_ahead)>
        apply; // with the journal origin "prove"
    std::function<std::expected<void, std::string>(const std::string& id, Journal& journal)> revert;
};

using ProofBenchmark = std::function<std::expected<BenchRun, std::string>(
    const BenchOptions& options, const BenchProgress& progress)>;

struct ProofInputs {
    Journal journal; // the shell's journal, handed over for the length of the run
    ProofEngine engine;
    // Writes journal.json: ahead of each change and after each step of the run.
    JournalWriter write_journal = save_journal;
    ProofBenchmark benchmark = run_benchmark;
    bool elevated = false;
    std::uint64_t requested_rounds = 3;
};

std::uint64_t proof_rounds(std::uint64_t requested);

// The progress callable lent to each benchmark of a round.
BenchProgress bench_round_progress(const ProofSink& sink, std::uint64_t round_index,
                                   std::uint64_t rounds, std::string label, float slot_start,
                                   float slot_width);

std::expected<BenchRun, std::string>
run_benchmark_in_temp(const ProofBenchmark& benchmark, double scale, std::uint64_t rounds,
                      const std::string& label, std::uint64_t round_index, float slot_start,
                      float slot_width, const ProofSink& sink);

// The body of the proof thread: never throws, always ends with one ProofFinished. The stop flag
// is shared with the shell and read before each round. A run whose journal cannot be written at
// its start changes nothing: it could not put back what it takes off.
void proof_thread(ProofInputs inputs, ProofSink sink,
                  std::shared_ptr<const std::atomic<bool>> stop);

} // namespace varnowlet
