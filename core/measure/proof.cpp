/*
 * Turns paired benchmark runs into before-and-after evidence and drives the run that gathers it.
 * Metric::from_samples reduces stock and tuned samples to medians and a spread, metric_verdict
 * weighs each change against that spread, and proof_summary words the whole result. proof_to_json
 * and proof_from_json carry a Proof to and from proofs.json, which record_proof trims to
 * proof_history_cap entries. ProofRun, started by proof_thread, takes the already applied part of
 * the recommended set off and alternates stock and tuned benchmarks round by round. It then puts
 * the machine back as it found it, saving the journal after each batch of applies or reverts, and
 * hands a ProofFinished to the sink.
 */
#include "measure/proof.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <utility>

#include "common/util.h"
#include "platform/data_folder.h"

namespace varnowlet {

namespace {

constexpr double epsilon = std::numeric_limits<double>::epsilon();

// The format attribute lets the compiler check the arguments against the format string. Output
// past 511 characters is cut, and vsnprintf still ends the buffer with a terminator.
__attribute__((format(printf, 1, 2))) std::string text_of(const char* format, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// Gives "1 tweak" but "0 tweaks" and "2 tweaks".
const char* plural_s(std::uint64_t count) { return count == 1 ? "" : "s"; }

// A value that is not finite would be written as null and make proofs.json unreadable.
store::Json finite_number(double value) { return store::Json(std::isfinite(value) ? value : 0.0); }

// These keys must match the ones metric_from_json reads back.
store::Json metric_to_json(const Metric& metric) {
    return store::Json{
        {"name", metric.name},
        {"unit", metric.unit},
        {"before", finite_number(metric.before)},
        {"after", finite_number(metric.after)},
        {"spread", finite_number(metric.spread)},
        {"samples", metric.samples},
        {"higher_is_better", metric.higher_is_better},
    };
}

Metric metric_from_json(const store::Json& json) {
    using store::member;
    Metric metric;
    metric.name = store::to_string(member(json, "name"));
    metric.unit = store::to_string(member(json, "unit"));
    metric.before = store::to_f64(member(json, "before"));
    metric.after = store::to_f64(member(json, "after"));
    metric.spread = store::to_f64(member(json, "spread"));
    metric.samples = store::to_u64(member(json, "samples"));
    metric.higher_is_better = store::to_bool(member(json, "higher_is_better"));
    return metric;
}

store::Json text_list(const std::vector<std::string>& texts) {
    return store::from_list(texts, [](const std::string& text) { return store::Json(text); });
}

} // namespace

// Empty input gives 0. An even count averages the middle two values, so {3, 1, 2, 8} sorts to 1,
// 2, 3, 8 and gives 2.5.
double median(const std::vector<double>& values) {
    if (values.empty()) {
        return 0.0;
    }
    // At most nine values per side: an insertion sort, in which NaN never moves past anything.
    std::vector<double> sorted = values;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const double key = sorted[i];
        std::size_t j = i;
        while (j > 0 && sorted[j - 1] > key) {
            sorted[j] = sorted[j - 1];
            --j;
        }
        sorted[j] = key;
    }
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
}

// Measures the average distance from the median, not from the mean: {1, 2, 6} has median 2 and
// gives (1 + 0 + 4) / 3 ≈ 1.67. Fewer than two values have no spread and give 0.
double mean_abs_deviation(const std::vector<double>& values) {
    if (values.size() < 2) {
        return 0.0;
    }
    const double center = median(values);
    double sum = 0.0;
    for (const double value : values) {
        sum += std::abs(value - center);
    }
    return sum / static_cast<double>(values.size());
}

Metric Metric::from_samples(std::string_view name, std::string_view unit,
                            const std::vector<double>& before, const std::vector<double>& after,
                            bool higher_is_better) {
    Metric metric;
    metric.name = std::string(name);
    metric.unit = std::string(unit);
    // The spread is the mean of both sides' deviations, so a noisy stock side widens the band as
    // much as a noisy tuned side.
    metric.spread = (mean_abs_deviation(before) + mean_abs_deviation(after)) * 0.5;
    metric.before = median(before);
    metric.after = median(after);
    // The smaller side counts, and never less than 1, so metric_verdict never divides by the
    // square root of 0.
    metric.samples = std::max<std::uint64_t>(std::min(before.size(), after.size()), 1);
    metric.higher_is_better = higher_is_better;
    return metric;
}

// Returns a percentage whose sign is flipped for lower-is-better metrics, so positive always means
// improvement: 10 ms going to 8 ms is -20 %, reported as +20 %. A baseline of about 0 gives 0.
double metric_change(const Metric& metric) {
    if (std::abs(metric.before) < epsilon) {
        return 0.0;
    }
    const double change = (metric.after - metric.before) / metric.before * 100.0;
    return metric.higher_is_better ? change : -change;
}

// For example "+20.0% (10.0 -> 8.0 ms)".
std::string metric_change_text(const Metric& metric) {
    return text_of("%+.1f%% (%.1f -> %.1f %s)", metric_change(metric), metric.before, metric.after,
                   metric.unit.c_str());
}

std::string metric_verdict(const Metric& metric) {
    const double magnitude = std::abs(metric.before);
    // Written as a negation so that a NaN baseline also counts as noise.
    if (!(magnitude >= epsilon)) {
        return "noise";
    }
    const double n = static_cast<double>(metric.samples == 0 ? 1 : metric.samples);
    // The noise band as a percentage of the baseline, shrinking as samples grow: a spread of 0.5,
    // 4 samples and a baseline of 10 give 0.5 × 1.4826 / 2 / 10 × 100 ≈ 3.71 %.
    const double band = metric.spread * 1.4826 / std::sqrt(n) / magnitude * 100.0;
    const double size = std::abs((metric.after - metric.before) / magnitude * 100.0);
    // A change must exceed twice the band and also 1 %. With the 3.71 % band above, 10 going to 11
    // (10 %) passes and 10 going to 10.5 (5 %) does not. A NaN size fails the test and stays
    // noise.
    if (!(size > std::max(2.0 * band, 1.0))) {
        return "noise";
    }
    return metric_change(metric) > 0.0 ? "better" : "worse";
}

// Checks in this order: nothing applied, nothing beyond noise, more regressions than improvements,
// and only then the winning text with the change in the composite index.
std::string proof_summary(const Proof& proof) {
    if (proof.applied.empty()) {
        return "Nothing was applied, so there is nothing to prove yet.";
    }
    std::uint64_t better = 0;
    std::uint64_t worse = 0;
    for (const auto& metric : proof.metrics) {
        const auto verdict = metric_verdict(metric);
        better += verdict == "better";
        // A bool adds as 0 or 1.
        worse += verdict == "worse";
    }
    const auto applied = static_cast<std::uint64_t>(proof.applied.size());
    if (better == 0 && worse == 0) {
        return text_of("No metric moved beyond this machine's own run-to-run spread. %llu tweak%s "
                       "applied, no measurable effect on this hardware.",
                       static_cast<unsigned long long>(applied), plural_s(applied));
    }
    if (worse > better) {
        return text_of("%llu metric%s improved but %llu got worse. This tuning is not a win on "
                       "this machine.",
                       static_cast<unsigned long long>(better), plural_s(better),
                       static_cast<unsigned long long>(worse));
    }
    // A baseline score of about 0 reports a 0 % index change instead of dividing by it.
    const double index_change =
        std::abs(proof.score_before) < epsilon
            ? 0.0
            : (proof.score_after - proof.score_before) / proof.score_before * 100.0;
    return text_of("%llu of %llu metrics improved beyond the measured noise, %llu regressed, "
                   "composite index %+.1f%%.",
                   static_cast<unsigned long long>(better),
                   static_cast<unsigned long long>(proof.metrics.size()),
                   static_cast<unsigned long long>(worse), index_change);
}

// Gives the size of one change set as text, such as "1 change" or "3 changes".
std::string change_count_text(const JournalEntry& entry) {
    const auto count = static_cast<std::uint64_t>(entry.restore.size());
    return std::to_string(count) + " change" + plural_s(count);
}

// Numbers that are not finite go through finite_number so the file stays readable; these keys must
// match the ones proof_from_json reads.
store::Json proof_to_json(const Proof& proof) {
    return store::Json{
        {"at", proof.at},
        {"rounds", proof.rounds},
        {"label_before", proof.label_before},
        {"label_after", proof.label_after},
        {"applied", text_list(proof.applied)},
        {"skipped", text_list(proof.skipped)},
        {"metrics", store::from_list(proof.metrics, metric_to_json)},
        {"score_before", finite_number(proof.score_before)},
        {"score_after", finite_number(proof.score_after)},
        {"elevated", proof.elevated},
        {"elapsed_s", finite_number(proof.elapsed_s)},
    };
}

std::vector<Metric> deserialize_metrics(const store::Json& json) {
    return store::to_list(json, metric_from_json);
}

Proof proof_from_json(const store::Json& json) {
    using store::member;
    Proof proof;
    proof.at = store::to_u64(member(json, "at"));
    proof.rounds = store::to_u64(member(json, "rounds"));
    proof.label_before = store::to_string(member(json, "label_before"));
    proof.label_after = store::to_string(member(json, "label_after"));
    proof.applied = store::to_list(member(json, "applied"), store::to_string);
    proof.skipped = store::to_list(member(json, "skipped"), store::to_string);
    proof.metrics = deserialize_metrics(member(json, "metrics"));
    proof.score_before = store::to_f64(member(json, "score_before"));
    proof.score_after = store::to_f64(member(json, "score_after"));
    proof.elevated = store::to_bool(member(json, "elevated"));
    proof.elapsed_s = store::to_f64(member(json, "elapsed_s"));
    return proof;
}

std::filesystem::path proofs_path() { return data_file("proofs.json"); }

// The empty list is the fallback passed to store::load_value together with the parser.
std::vector<Proof> load_proofs() {
    return store::load_value(proofs_path(), std::vector<Proof>{}, [](const store::Json& json) {
        return store::to_list(json, proof_from_json);
    });
}

// Loads every stored proof, appends this one, keeps only the newest proof_history_cap and writes
// the whole file back; a save error comes back as its message.
std::expected<void, std::string> record_proof(const Proof& proof) {
    auto proofs = load_proofs();
    proofs.push_back(proof);
    store::keep_newest(proofs, proof_history_cap);
    auto saved = store::save_document(proofs_path(), store::from_list(proofs, proof_to_json));
    if (!saved) {
        return std::unexpected(saved.error().message());
    }
    return {};
}

// --- The proof run -------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// Describes one metric of the proof: a pointer to the BenchRun member it reads, its unit, and
// which direction counts as better.
struct MetricRow {
    const char* name;
    double BenchRun::*field;
    const char* unit;
    bool higher_is_better;
};

// finish builds one Metric per row in this order, so adding a row here adds a metric to every
// proof.
constexpr MetricRow metric_rows[] = {
    {"single core throughput", &BenchRun::single_mops, "Mops/s", true},
    {"all core throughput", &BenchRun::multi_mops, "Mops/s", true},
    {"memory bandwidth", &BenchRun::mem_gbps, "GB/s", true},
    {"wake jitter p99", &BenchRun::jitter_p99_us, "us", false},
    {"timer granularity", &BenchRun::timer_ms, "ms", false},
    {"composite index", &BenchRun::score, "pts", true},
};

bool contains(const std::vector<std::string>& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Where the newest change set of a tweak stands in the journal; past the end when none does.
std::size_t newest_entry_index(const Journal& journal, const std::string& id) {
    // `i-- > 0` tests before decrementing, so the unsigned index goes from size-1 down to 0 and
    // stops without wrapping.
    for (std::size_t i = journal.entries.size(); i-- > 0;) {
        if (journal.entries[i].id == id) {
            return i;
        }
    }
    // This end position sorts after every real one, so a tweak missing from the journal is put
    // back last.
    return journal.entries.size();
}

std::vector<double> field_of(const std::vector<BenchRun>& runs, double BenchRun::*field) {
    std::vector<double> values;
    for (const auto& run : runs) {
        values.push_back(run.*field);
    }
    return values;
}

class ProofRun {
  public:
    // inputs_ is declared before rounds_ and so is initialised first, which lets rounds_ read the
    // moved-in request.
    ProofRun(ProofInputs inputs, const ProofSink& sink, const std::atomic<bool>& stop)
        : inputs_(std::move(inputs)), sink_(sink), stop_(stop),
          rounds_(proof_rounds(inputs_.requested_rounds)) {}

    void run() {
        // Before anything is taken off: what the run takes off it puts back on through the
        // journal, which must therefore be writable.
        if (!save()) {
            // journal_error_ holds the message of the save that just failed.
            skipped_.push_back("could not write the journal: " + *journal_error_);
            finish();
            return;
        }
        // Whatever happens while measuring, the machine is put back and the end is reported.
        try {
            stock_the_set();
            run_rounds();
        } catch (const std::exception& error) {
            skipped_.push_back(std::string("proof run stopped: ") + error.what());
        } catch (...) {
            skipped_.push_back("proof run stopped");
        }
        // Reached after a normal end, a stop request or an exception alike, so restore always gets
        // its turn.
        send("restoring the machine as it was found", 0.96f);
        try {
            restore();
        } catch (const std::exception& error) {
            skipped_.push_back(std::string("restoring stopped: ") + error.what());
        } catch (...) {
            skipped_.push_back("restoring stopped");
        }
        // finish runs even when restoring threw, so the sink always receives a ProofFinished.
        finish();
    }

  private:
    // Progress is best effort: a sink that throws loses only this line.
    void send(std::string text, float fraction) {
        try {
            sink_(ProofProgress{std::move(text), fraction});
        } catch (...) {
            // The shell may be gone; the run still goes to its end.
        }
    }

    // A failure is kept for the shell, which writes the journal again later; a later save
    // that succeeds writes the whole journal and clears it.
    bool save() {
        auto written = inputs_.write_journal(inputs_.journal);
        if (written) {
            journal_error_.reset();
            return true;
        }
        journal_error_ = written.error().message();
        return false;
    }

    // The engine writes the journal itself, through write_journal, as it applies.
    std::expected<void, std::string> apply(const std::string& id) {
        return inputs_.engine.apply(id, inputs_.journal, inputs_.write_journal);
    }

    void stock_the_set() {
        // stocked_ keeps the members of the recommended set that were already on before the run
        // touched anything.
        set_ = inputs_.engine.recommended_ids();
        for (const auto& id : set_) {
            if (inputs_.engine.is_applied(id)) {
                stocked_.push_back(id);
            }
        }
        send("stocking the recommended set for the baseline", 0.02f);
        std::vector<std::pair<std::size_t, std::string>> taken_off;
        for (auto it = stocked_.rbegin(); it != stocked_.rend(); ++it) {
            // The journal index is read before the revert, which may change the journal; it later
            // sets the order in which tweaks are applied again.
            const std::size_t found_at = newest_entry_index(inputs_.journal, *it);
            if (auto reverted = inputs_.engine.revert(*it, inputs_.journal)) {
                taken_off.emplace_back(found_at, *it);
            } else {
                skipped_.push_back("stock " + *it + ": " + reverted.error());
            }
        }
        // Put back on in the order they were first put on: a power value goes into the plan
        // that is active when it is written.
        std::sort(taken_off.begin(), taken_off.end());
        // After sorting by journal index, stocked_off_ lists the reverted tweaks oldest first. A
        // tweak that failed to revert is left out of it and stays on.
        for (auto& [found_at, id] : taken_off) {
            stocked_off_.push_back(std::move(id));
        }
        // A failed save is not fatal here; its message stays in journal_error_ and reaches the
        // shell through finish.
        save();
    }

    void run_rounds() {
        // The rounds share 88 % of the bar after its first 5 %. With 2 rounds each gets 0.44, so
        // round 2 starts at 0.49, its stock run fills 0.49 to 0.675, the apply message sits at
        // 0.688 and the tuned run starts at 0.692.
        const float slot = 0.88f / static_cast<float>(rounds_);
        for (std::uint64_t j = 0; j < rounds_; ++j) {
            // The stop flag is read only between rounds, so a benchmark in progress is never cut
            // short.
            if (stop_.load()) {
                break;
            }
            const float start = 0.05f + static_cast<float>(j) * slot;
            if (j > 0) {
                // Every round ends with the set on, so each round after the first takes it off
                // before measuring stock.
                take_set_off();
            }
            auto stock = benchmark("stock", j, start, 0.42f * slot);
            if (!stock) {
                break;
            }
            send("applying the recommended set", start + 0.45f * slot);
            put_set_on();
            auto tuned = benchmark("tuned", j, start + 0.46f * slot, 0.42f * slot);
            if (!tuned) {
                break; // the round's stock run has no partner and is left out
            }
            // Runs are kept only in pairs, so stock_runs_ and tuned_runs_ always have the same
            // length and round j of one matches round j of the other.
            stock_runs_.push_back(std::move(*stock));
            tuned_runs_.push_back(std::move(*tuned));
        }
    }

    std::optional<BenchRun> benchmark(const std::string& label, std::uint64_t round, float start,
                                      float width) {
        // Each benchmark runs at scale 1.0 with the disk part off, and its progress is mapped onto
        // [start, start + width] of the bar.
        auto run = run_benchmark_in_temp(inputs_.benchmark, 1.0, rounds_, label, round, start,
                                         width, sink_);
        if (!run) {
            skipped_.push_back("benchmark: " + run.error());
            return std::nullopt;
        }
        return std::move(*run);
    }

    // The first apply step puts the whole set on; later rounds put back what applied before,
    // or try the whole set again while nothing could be applied.
    void put_set_on() {
        const auto& ids = applied_.empty() ? set_ : applied_;
        // A copy is needed because ids may refer to applied_ itself, which grows inside the loop
        // and would invalidate the iteration.
        const auto wanted = ids;
        for (const auto& id : wanted) {
            // A tweak still on because its revert failed is not applied twice.
            if (contains(on_now_, id)) {
                continue;
            }
            if (auto applied = apply(id)) {
                on_now_.push_back(id);
                if (!contains(applied_, id)) {
                    // applied_ only grows: a tweak that applied once is reported as applied and
                    // retried in later rounds.
                    applied_.push_back(id);
                }
            } else {
                skipped_.push_back(id + ": " + applied.error());
            }
        }
        save();
    }

    // Every stock benchmark measures the machine without the set.
    void take_set_off() {
        for (auto it = on_now_.rbegin(); it != on_now_.rend();) {
            if (auto reverted = inputs_.engine.revert(*it, inputs_.journal)) {
                // Erases through a reverse iterator: std::next(it).base() is the forward iterator
                // to *it, and the returned position, turned back into a reverse iterator, points
                // at the next older element.
                it = std::make_reverse_iterator(on_now_.erase(std::next(it).base()));
            } else {
                skipped_.push_back("revert " + *it + ": " + reverted.error());
                // A tweak that will not come off stays in on_now_, so the next put_set_on skips it
                // and restore tries the revert again.
                ++it;
            }
        }
        save();
    }

    // Back to what the run found: its own applications undone, newest first, then the tweaks
    // that were on at the start put on again as they were first put on. Leaving the run's own
    // application of those in place is not enough: a power value lands in the plan that was
    // active when it was written, and the set may have switched plans before it.
    void restore() {
        std::vector<std::string> still_on;
        for (auto it = on_now_.rbegin(); it != on_now_.rend(); ++it) {
            // Undoes the run's own applications newest first, the reverse of the order in which
            // they went on.
            if (auto reverted = inputs_.engine.revert(*it, inputs_.journal); !reverted) {
                skipped_.push_back("revert " + *it + ": " + reverted.error());
                still_on.push_back(*it);
            }
        }
        for (const auto& id : stocked_off_) {
            // A stocked tweak whose revert just failed is still on, so it is not applied again.
            if (contains(still_on, id)) {
                continue;
            }
            if (auto applied = apply(id); !applied) {
                skipped_.push_back(id + ": " + applied.error());
            }
        }
        // Cleared whatever the outcome: failed reverts are already logged in skipped_ and nothing
        // more will be tried.
        on_now_.clear();
        save();
    }

    void finish() {
        Proof proof;
        // With no completed round both sample lists are empty, so every metric has medians of 0
        // and metric_verdict calls it noise.
        for (const auto& row : metric_rows) {
            proof.metrics.push_back(
                Metric::from_samples(row.name, row.unit, field_of(stock_runs_, row.field),
                                     field_of(tuned_runs_, row.field), row.higher_is_better));
        }
        proof.score_before = median(field_of(stock_runs_, &BenchRun::score));
        proof.score_after = median(field_of(tuned_runs_, &BenchRun::score));
        send("done", 1.0f);
        proof.at = now_unix();
        proof.rounds = rounds_;
        proof.label_before = "stock";
        proof.label_after = "after the recommended set";
        proof.applied = applied_;
        proof.skipped = skipped_;
        proof.elevated = inputs_.elevated;
        // Measured from construction, so the journal write before the first round counts too.
        const auto nanos =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started_).count();
        proof.elapsed_s = nanos > 0 ? static_cast<double>(nanos) / 1'000'000'000.0 : 0.0;
        try {
            // The journal is moved out together with the proof, so nothing may use inputs_ after
            // this point.
            sink_(ProofFinished{std::move(proof), std::move(inputs_.journal),
                                std::move(journal_error_)});
        } catch (...) {
            // Nothing is left to tell anyone.
        }
    }

    ProofInputs inputs_;
    const ProofSink& sink_;
    const std::atomic<bool>& stop_;
    const Clock::time_point started_ = Clock::now();
    const std::uint64_t rounds_;
    std::vector<std::string> set_;
    std::vector<std::string> stocked_;
    std::vector<std::string> stocked_off_; // taken off for the baseline, in journal order
    std::vector<std::string> applied_;
    std::vector<std::string> on_now_; // applied by the run and in force, oldest first
    std::vector<std::string> skipped_;
    std::vector<BenchRun> stock_runs_;
    std::vector<BenchRun> tuned_runs_;
    std::optional<std::string> journal_error_; // the last write of journal.json failed
};

} // namespace

// 0 becomes 1 and anything above 9 becomes 9 (12 gives 9), which keeps median's insertion sort
// small.
std::uint64_t proof_rounds(std::uint64_t requested) {
    return requested == 0 ? 1 : std::min<std::uint64_t>(requested, 9);
}

BenchProgress bench_round_progress(const ProofSink& sink, std::uint64_t round_index,
                                   std::uint64_t rounds, std::string label, float slot_start,
                                   float slot_width) {
    // The sink is copied into the callback so the benchmark can call it for as long as it keeps
    // the callback. With round_index 1 of 3 and the label "stock", it reports "round 2/3: stock "
    // plus the stage name, at slot_start + fraction × slot_width.
    return [sink, round_index, rounds, label = std::move(label), slot_start,
            slot_width](BenchStage stage, float fraction) {
        const std::string text = "round " + std::to_string(round_index + 1) + "/" +
                                 std::to_string(rounds) + ": " + label + " " +
                                 std::string(bench_stage_name(stage));
        try {
            sink(ProofProgress{text, slot_start + fraction * slot_width});
        } catch (...) {
            // A lost progress line does not stop the benchmark.
        }
    };
}

std::expected<BenchRun, std::string>
run_benchmark_in_temp(const ProofBenchmark& benchmark, double scale, std::uint64_t rounds,
                      const std::string& label, std::uint64_t round_index, float slot_start,
                      float slot_width, const ProofSink& sink) {
    BenchOptions options;
    // The benchmark's files go to the folder named by TEMP, with a fixed fallback when the
    // variable is unset.
    options.dir = path_from_utf8(platform::env_var("TEMP").value_or("C:\\"));
    options.label = label;
    options.scale = scale;
    options.disk = false;
    const auto progress =
        bench_round_progress(sink, round_index, rounds, label, slot_start, slot_width);
    try {
        // An exception from the benchmark becomes its error text, which benchmark() records in
        // skipped_.
        return benchmark(options, progress);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

void proof_thread(ProofInputs inputs, ProofSink sink,
                  std::shared_ptr<const std::atomic<bool>> stop) {
    try {
        // Without a stop flag the run reads this one, which stays false. It lives until the end of
        // this block and so outlives the ProofRun, which ends with the statement.
        const std::atomic<bool> never{false};
        ProofRun(std::move(inputs), sink, stop ? *stop : never).run();
    } catch (...) {
        // Only running out of memory gets here; nothing may escape the thread.
    }
}

} // namespace varnowlet
