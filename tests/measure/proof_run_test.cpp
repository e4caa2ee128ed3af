/*
 * Drives proof_thread from start to finish. A FakeEngine keeps its tweaks as real HKCU values
 * under one test key. A ScriptedBench returns scripted results and records which tweaks were on at
 * each call. Messages collects progress and finished updates. A run stocks the recommended set,
 * runs a stock and a tuned benchmark in each round, restores the machine and reports once. The
 * tests check that the registry ends as it was found, and that the journal reported back matches
 * both journal.json and the last journal handed to the writer. They also cover verdicts, progress
 * fractions, stopping, failures and journal write errors.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "measure/proof.h"
#include "platform/registry.h"
#include "support/support.h"
#include "tweaks/engine.h"

namespace varnowlet {
namespace {

// Each fake tweak is a DWORD named by its id under this key. SetUp and TearDown delete the whole
// tree, so every run starts with no leftover values.
constexpr const char* tweak_key = "Software\\VarnowletProofTest";

// A small tweak engine over real registry values: each tweak sets its value to 1 and records
// the old value in the journal first, as the real engine does.
struct FakeEngine {
    std::vector<std::string> set;
    // Counted across every apply call, not per id: with 3, the first three calls fail whatever
    // their ids.
    int failing_applies = 0; // the first this many applications fail
    int apply_calls = 0;
    bool refuse_writes = false;
    // Every journal handed to the writer, in order, including refused ones; back() is the latest
    // attempt.
    std::vector<Journal> saved;

    // On only when the read succeeds, the value exists and it equals DWORD 1; a missing value or 0
    // is off.
    static bool on(const std::string& id) {
        const auto value = reg_read_value(Hive::Hkcu, tweak_key, id);
        return value && *value && **value == reg_dword_data(1);
    }

    // The record is written ahead of the change, and a record that cannot be written stops it.
    static std::expected<void, std::string> apply_by_hand(const std::string& id, Journal& journal,
                                                          const std::string& origin,
                                                          const JournalWriter& write_ahead = {}) {
        // The prior value, which may be absent, is what the entry restores: revert writes it back,
        // or deletes the value when there was none.
        auto previous = reg_read_value(Hive::Hkcu, tweak_key, id);
        if (!previous) {
            return std::unexpected(previous.error().message());
        }
        // The entry goes in before the write-ahead and the registry write. Either step failing
        // pops it again, so this function leaves no entry for a change it did not make.
        journal.entries.push_back(JournalEntry{
            id, "Tweak " + id, 1, origin, {restore::Reg{Hive::Hkcu, tweak_key, id, *previous}}});
        if (write_ahead) {
            if (auto ahead = write_ahead(journal); !ahead) {
                journal.entries.pop_back();
                return std::unexpected("could not write the journal: " + ahead.error().message());
            }
        }
        if (auto written = reg_write_value(Hive::Hkcu, tweak_key, id, reg_dword_data(1));
            !written) {
            journal.entries.pop_back();
            return std::unexpected(written.error().message());
        }
        return {};
    }

    // Writes journal.json unless told to fail, and keeps every journal it was handed.
    JournalWriter writer() {
        // The journal is recorded before the refusal check, so saved also holds the journals whose
        // write failed.
        return [this](const Journal& journal) -> OsResult<void> {
            saved.push_back(journal);
            if (refuse_writes) {
                return std::unexpected(OsError{112, "There is not enough space on the disk."});
            }
            return save_journal(journal);
        };
    }

    // The set and the failure counter are read through this at call time, so a test may change
    // them after building the engine.
    ProofEngine engine() {
        return ProofEngine{
            .recommended_ids = [this] { return set; },
            .is_applied = [](const std::string& id) { return on(id); },
            .apply = [this](const std::string& id, Journal& journal,
                            const JournalWriter& write_ahead) -> std::expected<void, std::string> {
                // apply_calls grows on every call, so the first failing_applies calls fail. Later
                // calls, retries included, reach apply_by_hand with origin "prove".
                if (++apply_calls <= failing_applies) {
                    return std::unexpected("Tweak " + id + " needs an administrator");
                }
                return apply_by_hand(id, journal, "prove", write_ahead);
            },
            .revert = [](const std::string& id,
                         Journal& journal) -> std::expected<void, std::string> {
                // Searches newest first, so the latest entry for the id is undone, and then erases
                // only that entry. An id with no entry, like t.c, yields "nothing recorded for"
                // it.
                for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
                    if (it->id != id) {
                        continue;
                    }
                    const auto& op = std::get<restore::Reg>(it->restore.front());
                    auto undone = op.previous
                                      ? reg_write_value(op.hive, op.path, op.name, *op.previous)
                                      : reg_delete_value(op.hive, op.path, op.name);
                    if (!undone) {
                        return std::unexpected(undone.error().message());
                    }
                    // std::next(it).base() is the forward iterator to the same element, which
                    // erase needs.
                    journal.entries.erase(std::next(it).base());
                    return {};
                }
                return std::unexpected("nothing recorded for " + id);
            },
        };
    }
};

// Only single throughput, timer and score vary. All-core throughput follows single at eight times,
// and memory and wake jitter are fixed, which is why those two read as noise in every verdict
// case.
BenchRun bench_of(double single, double timer_ms, double score) {
    BenchRun run;
    run.single_mops = single;
    run.multi_mops = single * 8;
    run.mem_gbps = 20.0;
    run.timer_ms = timer_ms;
    run.jitter_p99_us = 50.0;
    run.score = score;
    return run;
}

// Benchmark results from a script, with a record of which tweaks were on for each of them.
struct ScriptedBench {
    // Consumed front first, one per call; once empty, each call returns a default BenchRun, so
    // extra calls still succeed.
    std::deque<std::expected<BenchRun, std::string>> results;
    std::vector<std::string> labels;
    // For each call, the tweaks of set whose registry values read as on, showing what each stock
    // or tuned run measured.
    std::vector<std::set<std::string>> tweaks_on;
    std::vector<std::string> set;
    // Runs after the label and snapshot are taken, so labels.size() is the number of the current
    // call; tests use it to stop or throw at a chosen call.
    std::function<void()> on_call;

    ProofBenchmark benchmark() {
        return [this](const BenchOptions& options, const BenchProgress& progress) {
            // Checked on each call: the proof must ask for no disk test and a scale of 1.
            EXPECT_FALSE(options.disk);
            EXPECT_EQ(options.scale, 1.0);
            labels.push_back(options.label);
            std::set<std::string> on;
            for (const auto& id : set) {
                if (FakeEngine::on(id)) {
                    on.insert(id);
                }
            }
            tweaks_on.push_back(on);
            if (on_call) {
                on_call();
            }
            // One stage reported at its start and end, giving two progress lines per benchmark
            // call.
            progress(BenchStage::SingleCore, 0.0f);
            progress(BenchStage::SingleCore, 1.0f);
            auto result = results.empty() ? std::expected<BenchRun, std::string>(BenchRun{})
                                          : results.front();
            if (!results.empty()) {
                results.pop_front();
            }
            return result;
        };
    }
};

struct Messages {
    std::vector<ProofProgress> progress;
    std::vector<ProofFinished> finished;
    // Turns false if any progress arrives after a finished update; run() expects it to stay true.
    bool finished_last = true;
    ProofSink sink() {
        return [this](ProofUpdate update) {
            if (auto* line = std::get_if<ProofProgress>(&update)) {
                // Once finished is non-empty, this and every later progress line leave the flag
                // false.
                finished_last = finished_last && finished.empty();
                progress.push_back(std::move(*line));
            } else {
                finished.push_back(std::get<ProofFinished>(std::move(update)));
            }
        };
    }
    const Proof& proof() const { return finished.at(0).proof; }
};

// Snapshot of each tweak's value, absent values included; .value() throws if a read itself fails.
std::map<std::string, std::optional<RegData>> registry_state(const std::vector<std::string>& ids) {
    std::map<std::string, std::optional<RegData>> state;
    for (const auto& id : ids) {
        state[id] = reg_read_value(Hive::Hkcu, tweak_key, id).value();
    }
    return state;
}

// Each test starts with t.a on through a journal entry with origin gui, t.b at 0, and t.c at 1
// with no entry. journal holds the journal run() hands to the proof.
class ProofRunTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // Clearing first means values left by earlier runs or cases cannot change what is on.
        testing::remove_registry_tree(Hive::Hkcu, tweak_key);
        engine.set = {"t.a", "t.b", "t.c"};
        bench.set = engine.set;
        // t.a was applied earlier through the journal, t.c is on by Windows' default, t.b is
        // off with a value of its own.
        ASSERT_TRUE(FakeEngine::apply_by_hand("t.a", journal, "gui"));
        ASSERT_TRUE(reg_write_value(Hive::Hkcu, tweak_key, "t.b", reg_dword_data(0)));
        ASSERT_TRUE(reg_write_value(Hive::Hkcu, tweak_key, "t.c", reg_dword_data(1)));
    }
    void TearDown() override {
        testing::remove_registry_tree(Hive::Hkcu, tweak_key);
        DataFolderTest::TearDown();
    }

    // Calls proof_thread on this thread with the fakes. It returns only after the run, so exactly
    // one finished update must have arrived, after all progress.
    void run(std::uint64_t rounds) {
        ProofInputs inputs;
        inputs.journal = journal;
        inputs.engine = engine.engine();
        inputs.write_journal = engine.writer();
        inputs.benchmark = bench.benchmark();
        // Passed as elevated, so the proof reports elevated; the fake engine never checks it.
        inputs.elevated = true;
        inputs.requested_rounds = rounds;
        proof_thread(std::move(inputs), messages.sink(), stop);
        ASSERT_EQ(messages.finished.size(), 1u);
        EXPECT_TRUE(messages.finished_last);
    }

    // The machine as it was found, and the journal the shell adopts is the one on disk.
    void expect_machine_as_found(const std::map<std::string, std::optional<RegData>>& before) {
        EXPECT_EQ(registry_state(engine.set), before);
        EXPECT_EQ(messages.finished[0].journal, load_journal());
        // The reported journal must equal the last one handed to the writer, so the report is
        // neither ahead of nor behind the last write attempted.
        EXPECT_EQ(messages.finished[0].journal, engine.saved.back());
    }

    Journal journal;
    FakeEngine engine;
    ScriptedBench bench;
    Messages messages;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(ProofRunTest, StockRunsWithoutTheSetTunedWithItAndTheMachineEndsAsFound) {
    const auto before = registry_state(engine.set);
    run(3);
    expect_machine_as_found(before);
    // Each of three rounds runs stock first, then tuned.
    const std::vector<std::string> labels{"stock", "tuned", "stock", "tuned", "stock", "tuned"};
    EXPECT_EQ(bench.labels, labels);
    for (std::size_t i = 0; i < bench.tweaks_on.size(); ++i) {
        // t.c has no journal entry, so stocking cannot take it off.
        const auto expected = labels[i] == "stock" ? std::set<std::string>{"t.c"}
                                                   : std::set<std::string>{"t.a", "t.b", "t.c"};
        EXPECT_EQ(bench.tweaks_on[i], expected) << i;
    }
    const auto& proof = messages.proof();
    // applied follows the set's order; t.c is listed although it was already on.
    EXPECT_EQ(proof.applied, (std::vector<std::string>{"t.a", "t.b", "t.c"}));
    // Only tweaks that are on get stocked. t.b is off and untouched, while t.c is on with no entry
    // and is the one skipped.
    EXPECT_EQ(proof.skipped, std::vector<std::string>{"stock t.c: nothing recorded for t.c"});
    EXPECT_EQ(proof.rounds, 3u);
    EXPECT_EQ(proof.label_before, "stock");
    EXPECT_EQ(proof.label_after, "after the recommended set");
    EXPECT_TRUE(proof.elevated);
    EXPECT_GE(proof.elapsed_s, 0.0);
    // Only the tweak that was on through the journal keeps an entry; the others are gone.
    const auto& adopted = messages.finished[0].journal;
    ASSERT_EQ(adopted.entries.size(), 1u);
    EXPECT_EQ(adopted.entries[0].id, "t.a");
}

TEST_F(ProofRunTest, ProgressTextsAndFractions) {
    run(3);
    const auto& lines = messages.progress;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().text, "stocking the recommended set for the baseline");
    // Stocking opens the bar at 0.02; restoring sits at 0.96 and done at 1.0.
    EXPECT_FLOAT_EQ(lines.front().fraction, 0.02f);
    EXPECT_EQ(lines[lines.size() - 2].text, "restoring the machine as it was found");
    EXPECT_FLOAT_EQ(lines[lines.size() - 2].fraction, 0.96f);
    EXPECT_EQ(lines.back().text, "done");
    EXPECT_FLOAT_EQ(lines.back().fraction, 1.0f);

    // The rounds share 0.88 of the bar after a 0.05 start. With 3 rounds, o is about 0.2933, and
    // round 2 starts at m, about 0.3433.
    const float o = 0.88f / 3.0f;
    const float m = 0.05f + 1.0f * o;
    struct Expected {
        const char* text;
        float fraction;
    };
    // Round 2: the scripted benchmark reports one stage, start and end.
    const Expected round_two[] = {
        {"round 2/3: stock Single core latency", m},
        {"round 2/3: stock Single core latency", m + 0.42f * o},
        {"applying the recommended set", m + 0.45f * o},
        {"round 2/3: tuned Single core latency", m + 0.46f * o},
        {"round 2/3: tuned Single core latency", m + 0.46f * o + 0.42f * o},
    };
    // Each round emits five lines: two from the stock stage, the applying line and two from the
    // tuned stage. Within a round, stock spans 0.42 o, applying sits at 0.45 o, and tuned starts
    // at 0.46 o.
    const std::size_t first = 1 + 5; // after stocking and round 1
    for (std::size_t i = 0; i < std::size(round_two); ++i) {
        EXPECT_EQ(lines.at(first + i).text, round_two[i].text);
        EXPECT_FLOAT_EQ(lines.at(first + i).fraction, round_two[i].fraction);
    }
    // One stocking line, five per round for three rounds, then restoring and done: 1 + 15 + 2 =
    // 18.
    EXPECT_EQ(lines.size(), 1u + 3 * 5 + 2);
}

TEST_F(ProofRunTest, VerdictsFromScriptedResults) {
    struct Case {
        const char* label;
        std::vector<BenchRun> stock;
        std::vector<BenchRun> tuned;
        std::vector<std::string> verdicts; // single, multi, memory, jitter, timer, index
        const char* summary;
    };
    // In the first case the score medians are 1000 and 1100, giving +10.0%. Timer falls from about
    // 1.10 to 1.01 and counts as better, so a lower timer wins. In the noise case, each tuned
    // value sits inside the stock runs' own spread of 280 to 320.
    const Case cases[] = {
        {"faster with the set",
         {bench_of(300, 1.10, 1000), bench_of(302, 1.12, 1004), bench_of(298, 1.09, 996)},
         {bench_of(330, 1.01, 1100), bench_of(333, 1.00, 1104), bench_of(327, 1.02, 1096)},
         {"better", "better", "noise", "noise", "better", "better"},
         "4 of 6 metrics improved beyond the measured noise, 0 regressed, composite index "
         "+10.0%."},
        {"slower with the set",
         {bench_of(300, 1.00, 1000), bench_of(301, 1.00, 1001), bench_of(299, 1.00, 999)},
         {bench_of(270, 1.10, 950), bench_of(271, 1.10, 951), bench_of(269, 1.10, 949)},
         {"worse", "worse", "noise", "noise", "worse", "worse"},
         "0 metrics improved but 4 got worse. This tuning is not a win on this machine."},
        {"within the noise",
         {bench_of(300, 1.00, 1000), bench_of(320, 1.05, 1040), bench_of(280, 0.95, 960)},
         {bench_of(305, 1.00, 1005), bench_of(325, 1.04, 1045), bench_of(285, 0.96, 965)},
         {"noise", "noise", "noise", "noise", "noise", "noise"},
         "No metric moved beyond this machine's own run-to-run spread. 3 tweaks applied, no "
         "measurable effect on this hardware."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // SetUp ran once before the test body. Each case clears the journal, the saved writes and
        // the messages, then runs SetUp again; otherwise it would append a second t.a entry to a
        // stale journal. TearDown then removes the key.
        journal = {};
        engine.saved.clear();
        SetUp();
        messages = {};
        bench.results.clear();
        // Stock and tuned results interleave per round, matching the stock-then-tuned order of
        // calls.
        for (std::size_t i = 0; i < c.stock.size(); ++i) {
            bench.results.push_back(c.stock[i]);
            bench.results.push_back(c.tuned[i]);
        }
        run(3);
        const auto& proof = messages.proof();
        ASSERT_EQ(proof.metrics.size(), 6u);
        const char* names[] = {"single core throughput", "all core throughput", "memory bandwidth",
                               "wake jitter p99",        "timer granularity",   "composite index"};
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(proof.metrics[i].name, names[i]);
            EXPECT_EQ(proof.metrics[i].samples, 3u);
            EXPECT_EQ(metric_verdict(proof.metrics[i]), c.verdicts[i]) << names[i];
        }
        EXPECT_EQ(proof_summary(proof), c.summary);
        // The median of the stock scores: 1000, 1004 and 996 give 1000.
        EXPECT_DOUBLE_EQ(proof.score_before,
                         median({c.stock[0].score, c.stock[1].score, c.stock[2].score}));
        TearDown();
    }
}

TEST_F(ProofRunTest, RoundsAreClampedToOneToNine) {
    // 0 becomes 1 and 12 becomes 9; values within range pass unchanged.
    EXPECT_EQ(proof_rounds(0), 1u);
    EXPECT_EQ(proof_rounds(3), 3u);
    EXPECT_EQ(proof_rounds(12), 9u);
}

TEST_F(ProofRunTest, StopBeforeTheFirstRound) {
    const auto before = registry_state(engine.set);
    *stop = true;
    // The flag is already set, so no benchmark runs, while rounds still reports 9, clamped from
    // 12.
    run(12);
    expect_machine_as_found(before);
    EXPECT_TRUE(bench.labels.empty());
    const auto& proof = messages.proof();
    EXPECT_EQ(proof.rounds, 9u);
    EXPECT_TRUE(proof.applied.empty());
    EXPECT_EQ(proof_summary(proof), "Nothing was applied, so there is nothing to prove yet.");
    for (const auto& metric : proof.metrics) {
        // With no samples, every metric must equal this fixed empty form, keeping only its name,
        // unit and direction.
        EXPECT_EQ(metric, (Metric{metric.name, metric.unit, 0, 0, 0, 1, metric.higher_is_better}));
    }
    EXPECT_EQ(proof.score_before, 0.0);
    EXPECT_EQ(proof.score_after, 0.0);
}

TEST_F(ProofRunTest, StopDuringTheSecondRoundFinishesThatRound) {
    const auto before = registry_state(engine.set);
    bench.on_call = [this] {
        // The third call is round two's stock run. Stopping there still lets round two's tuned run
        // follow, giving four calls and two samples per metric.
        if (bench.labels.size() == 3) {
            *stop = true;
        }
    };
    run(3);
    expect_machine_as_found(before);
    EXPECT_EQ(bench.labels.size(), 4u);
    EXPECT_EQ(messages.proof().rounds, 3u);
    for (const auto& metric : messages.proof().metrics) {
        EXPECT_EQ(metric.samples, 2u);
    }
}

TEST_F(ProofRunTest, AFailingBenchmarkGoesStraightToRestoring) {
    const auto before = registry_state(engine.set);
    // Round two's tuned run fails. Round one supplies the only pair, stock 1000 and tuned 1010,
    // and round two's stock 1000 is dropped.
    bench.results = {bench_of(300, 1, 1000), bench_of(310, 1, 1010), bench_of(300, 1, 1000),
                     std::unexpected(std::string("a measuring thread could not start"))};
    run(3);
    expect_machine_as_found(before);
    EXPECT_EQ(bench.labels.size(), 4u);
    const auto& proof = messages.proof();
    // The failed round's stock run has no partner and is left out.
    for (const auto& metric : proof.metrics) {
        EXPECT_EQ(metric.samples, 1u);
    }
    EXPECT_DOUBLE_EQ(proof.score_before, 1000.0);
    EXPECT_DOUBLE_EQ(proof.score_after, 1010.0);
    EXPECT_EQ(proof.skipped.back(), "benchmark: a measuring thread could not start");
    EXPECT_EQ(messages.progress.back().text, "done");
}

TEST_F(ProofRunTest, ABenchmarkThatThrowsStillRestoresAndReports) {
    const auto before = registry_state(engine.set);
    // The throw comes from the second call, round one's tuned run. Restoring must still happen,
    // and the exception's text becomes the skipped line.
    bench.on_call = [this] {
        if (bench.labels.size() == 2) {
            throw std::runtime_error("out of threads");
        }
    };
    run(2);
    expect_machine_as_found(before);
    EXPECT_EQ(messages.proof().skipped.back(), "benchmark: out of threads");
}

TEST_F(ProofRunTest, FailedApplicationsAreRetriedWhileNothingApplied) {
    const auto before = registry_state(engine.set);
    // The first three apply calls are all of round one's applications of t.a, t.b and t.c. Round
    // two applies them again with success, and each failure is kept in skipped.
    engine.failing_applies = 3;
    run(2);
    expect_machine_as_found(before);
    const auto& proof = messages.proof();
    EXPECT_EQ(proof.applied, (std::vector<std::string>{"t.a", "t.b", "t.c"}));
    const std::vector<std::string> skipped{
        "stock t.c: nothing recorded for t.c", "t.a: Tweak t.a needs an administrator",
        "t.b: Tweak t.b needs an administrator", "t.c: Tweak t.c needs an administrator"};
    EXPECT_EQ(proof.skipped, skipped);
    // Round 1 measured nothing of the set; round 2 did.
    EXPECT_EQ(bench.tweaks_on[1], std::set<std::string>{"t.c"});
    EXPECT_EQ(bench.tweaks_on[3], (std::set<std::string>{"t.a", "t.b", "t.c"}));
}

TEST_F(ProofRunTest, AJournalThatCannotBeWrittenAtTheStartLeavesTheMachineAloneAndSaysWhy) {
    const auto before = registry_state(engine.set);
    // Every write is refused from the first one, made before any change. No benchmark runs, and
    // the reported journal is the one passed in.
    engine.refuse_writes = true;
    run(3);
    EXPECT_EQ(registry_state(engine.set), before);
    EXPECT_TRUE(bench.labels.empty());
    const auto& done = messages.finished[0];
    EXPECT_EQ(done.journal, journal);
    const std::string full = OsError{112, "There is not enough space on the disk."}.message();
    EXPECT_EQ(done.journal_error, full);
    EXPECT_TRUE(done.proof.applied.empty());
    EXPECT_EQ(done.proof.skipped, std::vector<std::string>{"could not write the journal: " + full});
}

TEST_F(ProofRunTest, AFailedLastSaveIsReportedWithTheJournalTheFileLacks) {
    // Nothing of the set on through the journal, so restoring needs no write ahead.
    journal = {};
    // The registry must match the emptied journal, so t.a goes off; now only t.c is on, with no
    // entry.
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, tweak_key, "t.a", reg_dword_data(0)));
    const auto before = registry_state(engine.set);
    int calls = 0;
    // refuse_writes turns true after the fourth call, the last of two rounds. Earlier writes
    // succeed, and the save after restoring fails.
    bench.on_call = [&] { engine.refuse_writes = ++calls == 4; };
    run(2);
    EXPECT_EQ(registry_state(engine.set), before);
    const auto& done = messages.finished[0];
    const std::string full = OsError{112, "There is not enough space on the disk."}.message();
    EXPECT_EQ(done.journal_error, full);
    // Restoring took every applied tweak back off, so the reported journal is empty, while
    // journal.json keeps what was written before the refusal.
    EXPECT_TRUE(done.journal.entries.empty());
    // journal.json still holds the entries of changes since undone: reverting them is harmless.
    Journal on_disk = load_journal();
    EXPECT_FALSE(on_disk.entries.empty());
    EXPECT_TRUE(revert_everything(on_disk).failures.empty());
    EXPECT_EQ(registry_state(engine.set), before);
}

TEST_F(ProofRunTest, EmptySetStillSavesAndAnnouncesEachRound) {
    // With an empty set nothing is applied, yet each round still announces applying, and the
    // journal is still written at least four times.
    engine.set.clear();
    bench.set.clear();
    run(2);
    const auto& lines = messages.progress;
    const auto applying = std::count_if(lines.begin(), lines.end(), [](const ProofProgress& p) {
        return p.text == "applying the recommended set";
    });
    EXPECT_EQ(applying, 2);
    EXPECT_GE(engine.saved.size(), 4u);
    EXPECT_EQ(proof_summary(messages.proof()),
              "Nothing was applied, so there is nothing to prove yet.");
}

TEST(ProofRun, BenchmarkOptionsNameTheTempFolder) {
    // The caller's TEMP is kept so it can be put back at the end.
    const auto temp = platform::env_var("TEMP");
    testing::set_env("TEMP", "/some/temp");
    BenchOptions seen;
    const ProofBenchmark benchmark = [&seen](const BenchOptions& options, const BenchProgress&) {
        seen = options;
        return std::expected<BenchRun, std::string>(BenchRun{});
    };
    std::vector<ProofProgress> lines;
    const ProofSink sink = [&lines](ProofUpdate update) {
        lines.push_back(std::get<ProofProgress>(update));
    };
    ASSERT_TRUE(run_benchmark_in_temp(benchmark, 1.0, 3, "tuned", 1, 0.5f, 0.1f, sink));
    EXPECT_EQ(seen.dir, std::filesystem::path("/some/temp"));
    EXPECT_EQ(seen.label, "tuned");
    EXPECT_FALSE(seen.disk);
    testing::unset_env("TEMP");
    ASSERT_TRUE(run_benchmark_in_temp(benchmark, 1.0, 3, "tuned", 1, 0.5f, 0.1f, sink));
    EXPECT_EQ(seen.dir, std::filesystem::path("C:\\"));
    if (temp) {
        testing::set_env("TEMP", *temp);
    }

    // Round index 1 of 3 reads as round 2/3. A stage at 1.0 reports 0.6, the start of 0.5 plus the
    // whole span of 0.1.
    const auto progress = bench_round_progress(sink, 1, 3, "tuned", 0.5f, 0.1f);
    progress(BenchStage::Memory, 1.0f);
    EXPECT_EQ(lines.back().text, "round 2/3: tuned Memory bandwidth");
    EXPECT_FLOAT_EQ(lines.back().fraction, 0.6f);
}

} // namespace
} // namespace varnowlet
