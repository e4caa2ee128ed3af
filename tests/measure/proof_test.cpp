/*
 * Tests the proof statistics and the proofs.json store. The statistics tests are table-driven:
 * median and mean absolute deviation, a Metric built from before and after samples, the per-metric
 * verdict and change text, and the one-sentence summary of a whole proof. The store tests run
 * inside the data folder that DataFolderTest provides, and proofs.json sits in it. They check that
 * records round-trip, that only the newest twenty are kept, that a record missing a key makes the
 * whole file unreadable, and that values that are not finite are stored as zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "measure/proof.h"
#include "support/support.h"

namespace varnowlet {
namespace {

using testing::write_text;

// A quiet NaN checks that a non-finite after value reads as noise and that non-finite values are
// written to the store as zero.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

TEST(ProofStatistics, MedianAndMeanAbsoluteDeviation) {
    struct Case {
        std::vector<double> values;
        double median, deviation;
    };
    // The deviation is taken around the median, not the mean. In {1, 2, 6} the median is 2, so the
    // deviations 1, 0 and 4 give 5/3, while around the mean of 3 they would give 2. In {4, 1, 3,
    // 2} the median is (2 + 3) / 2 = 2.5 and the deviations 1.5, 0.5, 0.5 and 1.5 average to 1.
    // Empty input yields 0 for both values.
    const Case cases[] = {
        {{}, 0.0, 0.0},
        {{5}, 5.0, 0.0},
        {{3, 1, 2}, 2.0, 2.0 / 3.0},
        {{4, 1, 3, 2}, 2.5, 1.0},
        {{1, 2, 6}, 2.0, 5.0 / 3.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(median(c.values), c.median);
        EXPECT_DOUBLE_EQ(mean_abs_deviation(c.values), c.deviation);
    }
}

TEST(ProofStatistics, MetricFromSamples) {
    // With no samples on either side, before and after are 0, the sample count is reported as 1,
    // the verdict is noise and the change reads +0.0%.
    const auto empty = Metric::from_samples("single core throughput", "Mops/s", {}, {}, true);
    EXPECT_EQ(empty, (Metric{"single core throughput", "Mops/s", 0.0, 0.0, 0.0, 1, true}));
    EXPECT_EQ(metric_verdict(empty), "noise");
    EXPECT_EQ(metric_change_text(empty), "+0.0% (0.0 -> 0.0 Mops/s)");

    // Before is the median of {1, 2, 6}, which is 2. After is the median of {4, 1, 3, 2}, which is
    // 2.5. The spread is the mean of the two deviations, (5/3 + 1) / 2. The sample count is the
    // smaller side: min(3, 4) gives 3 here, and min(3, 2) gives 2 on the last line.
    const auto metric = Metric::from_samples("x", "ms", {1, 2, 6}, {4, 1, 3, 2}, false);
    EXPECT_EQ(metric.samples, 3u);
    EXPECT_DOUBLE_EQ(metric.before, 2.0);
    EXPECT_DOUBLE_EQ(metric.after, 2.5);
    EXPECT_DOUBLE_EQ(metric.spread, (5.0 / 3.0 + 1.0) * 0.5);
    EXPECT_EQ(Metric::from_samples("x", "ms", {1, 2, 3}, {1, 2}, true).samples, 2u);
}

TEST(ProofStatistics, VerdictsAndChangeTexts) {
    struct Case {
        double before, after, spread;
        std::uint64_t samples;
        bool higher_is_better;
        const char* unit;
        const char* verdict;
        const char* change;
    };
    // The percentage is signed so that + always means improvement. For lower-is-better units, 2.0
    // -> 1.9 ms reads +5.0%. A rise must clear both the spread and a 1% floor, so 1.5% with spread
    // 1 and exactly 1.0% with spread 0 are both noise. A before value of 0 gives +0.0% and noise
    // rather than a division by zero.
    const Case cases[] = {
        {100, 103, 1.0, 3, true, "pts", "better", "+3.0% (100.0 -> 103.0 pts)"},
        {100, 101.5, 1.0, 3, true, "pts", "noise", "+1.5% (100.0 -> 101.5 pts)"},
        {100, 97, 1.0, 3, true, "pts", "worse", "-3.0% (100.0 -> 97.0 pts)"},
        {2.0, 1.9, 0.01, 3, false, "ms", "better", "+5.0% (2.0 -> 1.9 ms)"},
        {2.0, 2.1, 0.01, 3, false, "ms", "worse", "-5.0% (2.0 -> 2.1 ms)"},
        {200, 210, 0.0, 1, true, "Mops/s", "better", "+5.0% (200.0 -> 210.0 Mops/s)"},
        {100, 80, 0.0, 1, false, "us", "better", "+20.0% (100.0 -> 80.0 us)"},
        {100, 100.9, 0.0, 3, true, "pts", "noise", "+0.9% (100.0 -> 100.9 pts)"},
        // Exactly at the 1 % floor is not a move.
        {100, 101, 0.0, 3, true, "pts", "noise", "+1.0% (100.0 -> 101.0 pts)"},
        {0, 50, 0.0, 3, true, "pts", "noise", "+0.0% (0.0 -> 50.0 pts)"},
        {100, nan_value, 0.0, 3, true, "pts", "noise", "+nan% (100.0 -> nan pts)"},
        // Samples 0 counts as 1.
        {100, 103, 1.0, 0, true, "pts", "better", "+3.0% (100.0 -> 103.0 pts)"},
    };
    for (const auto& c : cases) {
        const Metric metric{"m",      c.unit,    c.before,          c.after,
                            c.spread, c.samples, c.higher_is_better};
        // The expected change text is streamed as the failure message, so a failing row names
        // itself.
        EXPECT_EQ(metric_verdict(metric), c.verdict) << c.change;
        // For the NaN row only the verdict is compared; its change string serves just as the row's
        // label.
        if (!std::isnan(c.after)) {
            EXPECT_EQ(metric_change_text(metric), c.change);
        }
    }
}

// Builds a zero-spread, three-sample metric. A 10% rise gives "better", a 10% fall gives "worse",
// and any other string gives an unchanged metric that reads as noise.
Metric moved(const char* verdict) {
    if (std::string(verdict) == "better") {
        return Metric{"m", "pts", 100, 110, 0, 3, true};
    }
    if (std::string(verdict) == "worse") {
        return Metric{"m", "pts", 100, 90, 0, 3, true};
    }
    return Metric{"m", "pts", 100, 100, 0, 3, true};
}

TEST(ProofStatistics, Summaries) {
    struct Case {
        std::vector<std::string> applied;
        std::vector<const char*> verdicts;
        double score_before, score_after;
        const char* summary;
    };
    // The summaries are chosen in this order. With nothing applied, the summary says there is
    // nothing to prove, whatever the metrics show. If nothing moved or there are no metrics, it
    // reports no effect, with "tweak" made singular for one. If regressions outnumber
    // improvements, it says the tuning is not a win. Otherwise it gives counts plus the composite
    // change from score_before to score_after: 1000 -> 1050 is +5.0%, and a score_before of 0
    // gives +0.0%.
    const Case cases[] = {
        {{},
         {"better", "better"},
         1000,
         1100,
         "Nothing was applied, so there is nothing to prove yet."},
        {{"a"},
         {"noise", "noise"},
         1000,
         1000,
         "No metric moved beyond this machine's own run-to-run spread. 1 tweak applied, no "
         "measurable effect on this hardware."},
        {{"a", "b"},
         {},
         0,
         0,
         "No metric moved beyond this machine's own run-to-run spread. 2 tweaks applied, no "
         "measurable effect on this hardware."},
        {{"a"},
         {"better", "worse", "worse", "noise", "noise", "noise"},
         1000,
         990,
         "1 metric improved but 2 got worse. This tuning is not a win on this machine."},
        {{"a"},
         {"noise", "worse"},
         1000,
         990,
         "0 metrics improved but 1 got worse. This tuning is not a win on this machine."},
        {{"a"},
         {"better", "better", "worse", "worse", "noise", "noise"},
         1000,
         1050,
         "2 of 6 metrics improved beyond the measured noise, 2 regressed, composite index "
         "+5.0%."},
        {{"a"},
         {"better", "noise", "noise", "noise", "noise", "noise"},
         0,
         1050,
         "1 of 6 metrics improved beyond the measured noise, 0 regressed, composite index "
         "+0.0%."},
        {{"a"},
         {"better"},
         1000,
         980,
         "1 of 1 metrics improved beyond the measured noise, 0 regressed, composite index "
         "-2.0%."},
    };
    for (const auto& c : cases) {
        Proof proof;
        proof.applied = c.applied;
        for (const auto* verdict : c.verdicts) {
            proof.metrics.push_back(moved(verdict));
        }
        proof.score_before = c.score_before;
        proof.score_after = c.score_after;
        EXPECT_EQ(proof_summary(proof), c.summary);
    }
}

TEST(ProofStatistics, ChangeCountText) {
    // A default entry has no restore schemes. The count is the number of restore entries, and only
    // exactly one uses the singular.
    JournalEntry entry;
    EXPECT_EQ(change_count_text(entry), "0 changes");
    entry.restore.push_back(restore::Scheme{"x"});
    EXPECT_EQ(change_count_text(entry), "1 change");
    entry.restore.push_back(restore::Scheme{"y"});
    entry.restore.push_back(restore::Scheme{"z"});
    EXPECT_EQ(change_count_text(entry), "3 changes");
}

// n shifts both the timestamp and score_after so that each proof is distinct. elevated alternates
// with n so both values round-trip, and the fractional fields check that doubles survive the store
// unchanged.
Proof numbered_proof(std::uint64_t n) {
    Proof proof;
    proof.at = 1'700'000'000 + n;
    proof.rounds = 3;
    proof.label_before = "stock";
    proof.label_after = "after the recommended set";
    proof.applied = {"power.scheme-high", "latency.x"};
    proof.skipped = {"stock a: nothing recorded for a"};
    proof.metrics = {Metric{"single core throughput", "Mops/s", 300.1, 310.2, 1.5, 3, true},
                     Metric{"timer granularity", "ms", 1.02, 1.01, 0.01, 3, false}};
    proof.score_before = 1000.25;
    proof.score_after = 1010.5 + static_cast<double>(n);
    proof.elevated = n % 2 == 0;
    proof.elapsed_s = 61.75;
    return proof;
}

class ProofStore : public testing::DataFolderTest {
  protected:
    std::filesystem::path file() const { return data_folder() / "proofs.json"; }
};

// Loading returns the oldest proof first. Recording a twenty-first proof drops proof 1, so proofs
// 2 to 21 remain.
TEST_F(ProofStore, RecordsReadBackEqualAndTheNewestTwentyStay) {
    EXPECT_TRUE(load_proofs().empty());
    for (std::uint64_t n = 1; n <= 20; ++n) {
        ASSERT_TRUE(record_proof(numbered_proof(n)).has_value());
    }
    auto proofs = load_proofs();
    ASSERT_EQ(proofs.size(), 20u);
    EXPECT_EQ(proofs.front(), numbered_proof(1));
    ASSERT_TRUE(record_proof(numbered_proof(21)).has_value());
    proofs = load_proofs();
    ASSERT_EQ(proofs.size(), 20u);
    EXPECT_EQ(proofs.front(), numbered_proof(2));
    EXPECT_EQ(proofs.back(), numbered_proof(21));
}

// One proof missing elapsed_s makes the whole file unreadable. Loading returns nothing, prints a
// prefixed message to stderr, and removes proofs.json, so the next record starts a fresh file.
TEST_F(ProofStore, AProofWithoutAKeyMakesTheFileCorrupt) {
    auto json = proof_to_json(numbered_proof(1));
    json.erase("elapsed_s");
    write_text(file(), store::Json::array({json}).dump());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_proofs().empty());
    // rfind with position 0 finds the text only at the start, so comparing the result to 0 asserts
    // that stderr begins with the prefix.
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                  "varnowlet: could not read proofs.json: ", 0),
              0u);
    EXPECT_FALSE(std::filesystem::exists(file()));
    ASSERT_TRUE(record_proof(numbered_proof(2)).has_value());
    EXPECT_EQ(load_proofs(), std::vector<Proof>{numbered_proof(2)});
}

// Each metric key is required, and a missing one throws FormatError. An unknown extra key is
// ignored, and the metrics still compare equal.
TEST_F(ProofStore, MetricsNeedEveryKey) {
    auto json = proof_to_json(numbered_proof(1));
    json["metrics"][1].erase("higher_is_better");
    EXPECT_THROW(proof_from_json(json), store::FormatError);
    json["metrics"][1]["higher_is_better"] = false;
    json["metrics"][1]["extra"] = 1;
    EXPECT_EQ(deserialize_metrics(json["metrics"]), numbered_proof(1).metrics);
}

// A NaN score and an infinite spread are both written as 0. A second proof is then recorded on top
// of that file, and both proofs load.
TEST_F(ProofStore, ValuesThatAreNotFiniteAreStoredAsZero) {
    Proof proof = numbered_proof(1);
    proof.score_after = nan_value;
    proof.metrics[0].spread = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(record_proof(proof).has_value());
    ASSERT_TRUE(record_proof(numbered_proof(2)).has_value());
    const auto proofs = load_proofs();
    ASSERT_EQ(proofs.size(), 2u);
    EXPECT_EQ(proofs[0].score_after, 0.0);
    EXPECT_EQ(proofs[0].metrics[0].spread, 0.0);
}

} // namespace
} // namespace varnowlet
