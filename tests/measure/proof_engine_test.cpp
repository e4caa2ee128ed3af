// Whole proof runs with the real tweak engine on a seeded stand-in machine: whatever happens
// during the run, the simulated registry (power plans included) ends as it was found and the
// journal handed back is the one on disk.
#include <algorithm>
#include <filesystem>
#include <set>

#include "measure/proof_engine.h"
#include "platform/standin.h"
#include "support/seeded_machine.h"
#include "support/support.h"
#include "tweaks/engine.h"

namespace varnowlet {
namespace {

void set_elevated(bool elevated) {
    standin::machine().with_system([&](auto& system) { system.elevated = elevated; });
}

Outcome<ApplyOutcome> apply_by_user(std::string_view id, Journal& journal) {
    return apply_tweak(*tweak_by_id(id), journal, "gui", false);
}

// What one benchmark call found on the machine.
struct Sighting {
    std::string label;
    std::string registry;
    std::set<std::string> set_on;
};

class ProofEngineTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        set_elevated(true);
        facts.build = 22631;
        testing::seed_machine();
        testing::seed_value(Hive::Hkcu, "SOFTWARE\\Microsoft\\GameBar", "AutoGameModeEnabled",
                            reg_type::dword, reg_dword_data(1).bytes);
        untouched = standin::machine().registry_text();
        // Found: Game Mode on by the value Windows leaves, TRIM on by Windows' default, two tweaks
        // of the set on through the journal (one a power value written into Balanced), one row
        // outside the set on, and the High performance plan off.
        Journal journal;
        ASSERT_TRUE(apply_by_user("power.max-state", journal));
        ASSERT_TRUE(apply_by_user("shell.menu-delay", journal));
        ASSERT_TRUE(apply_by_user("power.core-parking", journal));
        ASSERT_TRUE(save_journal(journal));
        found = standin::machine().registry_text();
        found_on = set_on();
        ASSERT_EQ(found_on, (std::set<std::string>{"latency.game-mode", "power.max-state",
                                                   "shell.menu-delay", "storage.trim"}));
    }

    std::set<std::string> set_on() const {
        const ProofEngine engine = engine_for_proof(facts);
        std::set<std::string> on;
        for (const auto& id : engine.recommended_ids()) {
            if (engine.is_applied(id)) {
                on.insert(id);
            }
        }
        return on;
    }

    // Runs a whole proof; the benchmark fails on call fail_at and sets the stop flag on call
    // stop_at (both counted from 1; 0 stops before the first round, none never).
    void run_proof(std::uint64_t rounds, std::optional<std::size_t> stop_at = std::nullopt,
                   std::size_t fail_at = 0) {
        auto stop = std::make_shared<std::atomic<bool>>(stop_at == 0u);
        ProofInputs inputs = proof_inputs_for(facts, rounds);
        inputs.benchmark =
            [&, stop](const BenchOptions& options,
                      const BenchProgress& progress) -> std::expected<BenchRun, std::string> {
            sightings.push_back({options.label, standin::machine().registry_text(), set_on()});
            progress(BenchStage::SingleCore, 0.0f);
            progress(BenchStage::SingleCore, 1.0f);
            if (sightings.size() == stop_at) {
                *stop = true;
            }
            if (sightings.size() == fail_at) {
                return std::unexpected(std::string("a measuring thread did not complete"));
            }
            BenchRun run;
            run.score = options.label == "stock" ? 1000.0 : 1100.0;
            return run;
        };
        proof_thread(
            std::move(inputs),
            [this](ProofUpdate update) {
                if (auto* done = std::get_if<ProofFinished>(&update)) {
                    finished.push_back(std::move(*done));
                }
            },
            stop);
        ASSERT_EQ(finished.size(), 1u);
    }

    // The machine as found, the journal handed back as saved, and that journal still undoes
    // what the user had changed before the run.
    void expect_as_found() {
        EXPECT_EQ(standin::machine().registry_text(), found);
        EXPECT_EQ(set_on(), found_on);
        Journal journal = load_journal();
        EXPECT_EQ(finished.at(0).journal, journal);
        EXPECT_TRUE(revert_everything(journal).failures.empty());
        EXPECT_EQ(standin::machine().registry_text(), untouched);
    }

    const Proof& proof() const { return finished.at(0).proof; }

    MachineFacts facts;
    std::string untouched;
    std::string found;
    std::set<std::string> found_on;
    std::vector<Sighting> sightings;
    std::vector<ProofFinished> finished;
};

TEST_F(ProofEngineTest, StockRunsWithoutTheSetTunedWithItAndTheMachineEndsAsFound) {
    run_proof(3);
    expect_as_found();
    ASSERT_EQ(sightings.size(), 6u);
    const auto set = engine_for_proof(facts).recommended_ids();
    ASSERT_GT(set.size(), 5u);
    for (const auto& seen : sightings) {
        SCOPED_TRACE(seen.label);
        if (seen.label == "stock") {
            // Tweaks on without a journal entry of their own cannot be taken off.
            EXPECT_EQ(seen.set_on, (std::set<std::string>{"latency.game-mode", "storage.trim"}));
            EXPECT_EQ(seen.registry, sightings[0].registry);
        } else {
            EXPECT_EQ(seen.set_on, std::set<std::string>(set.begin(), set.end()));
            EXPECT_EQ(seen.registry, sightings[1].registry);
        }
    }
    EXPECT_EQ(proof().applied, set);
    // Stocking goes through the set from its end.
    EXPECT_EQ(proof().skipped,
              (std::vector<std::string>{"stock storage.trim: nothing recorded for storage.trim",
                                        "stock latency.game-mode: nothing recorded for "
                                        "latency.game-mode"}));
    // The user's tweaks of the set were put back on by the run, in their first order.
    std::vector<std::string> entries;
    for (const auto& entry : finished[0].journal.entries) {
        entries.push_back(entry.id + " " + entry.origin);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"power.core-parking gui", "power.max-state prove",
                                                 "shell.menu-delay prove"}));
}

TEST_F(ProofEngineTest, EveryWayARunEndsLeavesTheMachineAsFound) {
    struct Case {
        const char* label;
        std::uint64_t rounds;
        std::optional<std::size_t> stop_at;
        std::size_t fail_at;
        bool elevated;
        std::size_t benchmarks;
        std::string skipped; // one of the texts the proof lists
    };
    const std::string bench_failure = "benchmark: a measuring thread did not complete";
    const Case cases[] = {
        {"stopped before the first round", 3, 0, 0, true, 0,
         "stock storage.trim: nothing recorded for storage.trim"},
        {"stopped during round two", 3, 3, 0, true, 4,
         "stock storage.trim: nothing recorded for storage.trim"},
        {"stock benchmark fails in round two", 3, std::nullopt, 3, true, 3, bench_failure},
        {"tuned benchmark fails in round one", 3, std::nullopt, 2, true, 2, bench_failure},
        {"without administrator rights", 2, std::nullopt, 0, false, 4,
         "stock power.max-state: Uncap maximum processor state needs an administrator: restart "
         "Varnowlet as administrator to change it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        finished.clear();
        sightings.clear();
        SetUp();
        set_elevated(c.elevated);
        run_proof(c.rounds, c.stop_at, c.fail_at);
        expect_as_found();
        EXPECT_EQ(sightings.size(), c.benchmarks);
        const auto& skipped = proof().skipped;
        EXPECT_NE(std::find(skipped.begin(), skipped.end(), c.skipped), skipped.end());
        TearDown();
    }
}

TEST_F(ProofEngineTest, ARunWhoseJournalCannotBeWrittenLeavesTheMachineAsFound) {
    // A folder where the journal's temporary file goes makes every write fail.
    std::filesystem::create_directories(data_folder() / "journal.tmp" / "x");
    const Journal on_disk = load_journal();
    run_proof(2);
    EXPECT_TRUE(sightings.empty());
    EXPECT_EQ(standin::machine().registry_text(), found);
    const auto& done = finished.at(0);
    ASSERT_TRUE(done.journal_error.has_value());
    EXPECT_EQ(done.journal, on_disk);
    EXPECT_TRUE(proof().applied.empty());
    ASSERT_EQ(proof().skipped.size(), 1u);
    EXPECT_EQ(proof().skipped[0], "could not write the journal: " + *done.journal_error);
    std::filesystem::remove_all(data_folder() / "journal.tmp");
    expect_as_found();
}

} // namespace
} // namespace varnowlet
