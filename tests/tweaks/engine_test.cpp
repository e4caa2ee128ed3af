// The tweak engine on seeded stand-in machines: every row and position applied and reverted,
// failures half way, restarts in between, and random sequences, always compared with the
// whole simulated registry (power plans included) as it was at the start.
#include <random>

#include "platform/power.h"
#include "platform/standin.h"
#include "platform/standin_power.h"
#include "support/seeded_machine.h"
#include "support/support.h"
#include "tweaks/catalogue.h"
#include "tweaks/engine.h"
#include "tweaks/fit.h"
#include "tweaks/power_modes.h"

namespace varnowlet {
namespace {

using testing::seed_machine;
using testing::seed_value;

// Where a step writes, for seeding and failure injection.
struct Target {
    Hive hive;
    std::string key;
    std::string name;
};

// Only RegSet and GpuSet name a value to write, so only they give a target; every other step kind
// gives nullopt, and later tests use that to find rows with such steps.
std::optional<Target> target_of(const TweakAction& step) {
    if (const auto* a = std::get_if<action::RegSet>(&step)) {
        return Target{a->hive, a->path, a->name};
    }
    if (const auto* a = std::get_if<action::GpuSet>(&step)) {
        // The vendor's class key is dereferenced without a check, so the adapters from
        // seed_machine must be present before a GpuSet row is used here.
        return Target{Hive::Hklm, *gpu_class_key(a->vendor), a->name};
    }
    return std::nullopt;
}

std::string lower(std::string text) {
    for (auto& c : text) {
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The key of the last step's write: power settings live in the plan the row writes into.
std::string last_step_key(const Tweak& tweak) {
    const TweakAction& last = tweak.actions.back();
    if (auto target = target_of(last)) {
        return target->key;
    }
    // Power steps write into the plan that is active when they run: the active plan at the start,
    // or the closest installed plan to the last SetScheme in the row.
    Guid plan = *power::active_scheme();
    for (const auto& step : tweak.actions) {
        if (const auto* s = std::get_if<action::SetScheme>(&step)) {
            plan = closest_installed_scheme(s->scheme);
        }
    }
    Guid subgroup, setting;
    if (const auto* a = std::get_if<action::PowerDc>(&last)) {
        subgroup = a->subgroup;
        setting = a->setting;
    } else if (const auto* a = std::get_if<action::PowerAc>(&last)) {
        subgroup = a->subgroup;
        setting = a->setting;
    } else {
        // A last step that is neither a registry write nor a power value, such as a plan switch,
        // yields the whole schemes key.
        return std::string(power_schemes_key);
    }
    // Builds <schemes key>\<plan>\<subgroup>\<setting> with every GUID lower-cased, which is how
    // seed_power_plan stores plan keys.
    return std::string(power_schemes_key) + "\\" + lower(format_guid(plan)) + "\\" +
           lower(format_guid(subgroup)) + "\\" + lower(format_guid(setting));
}

// How seed_targets prepares each target before a row is applied; the last two seed the same as
// other_value, and the test adds the failure itself.
enum class Seeding {
    value_absent,
    other_value,
    other_type,
    key_absent,
    power_unavailable,
    denied_halfway
};

void seed_targets(const Tweak& tweak, Seeding seeding) {
    for (const auto& step : tweak.actions) {
        const auto target = target_of(step);
        if (!target) {
            continue;
        }
        switch (seeding) {
        case Seeding::value_absent:
            // Writes a sibling value so the key exists and only the target value itself is
            // missing.
            seed_value(target->hive, target->key, "Neighbour", reg_type::dword,
                       reg_dword_data(1).bytes);
            break;
        case Seeding::other_value:
        case Seeding::power_unavailable:
        case Seeding::denied_halfway:
            // An existing DWORD of 12345, so the apply must record a real prior value and the
            // revert must put it back.
            seed_value(target->hive, target->key, target->name, reg_type::dword,
                       reg_dword_data(12345).bytes);
            break;
        case Seeding::other_type:
            // A binary value under the target name, so the revert must bring back the type as well
            // as the bytes.
            seed_value(target->hive, target->key, target->name, reg_type::binary, {1, 2, 3});
            break;
        case Seeding::key_absent:
            break;
        }
    }
}

// Catalogue rows first, then the five power positions, as pointers into the tables those functions
// return.
std::vector<const Tweak*> every_row() {
    std::vector<const Tweak*> rows;
    for (const auto& tweak : tweak_catalog()) {
        rows.push_back(&tweak);
    }
    for (const auto& tweak : power_mode_rows()) {
        rows.push_back(&tweak);
    }
    return rows;
}

void set_elevated(bool elevated) {
    // with_system hands the simulated system state to the lambda; elevated decides whether rows
    // that need elevation may write.
    standin::machine().with_system([&](auto& system) { system.elevated = elevated; });
}

class EngineTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // Starts elevated so HKLM rows can be applied; ElevationIsNeededOutsidePreview turns
        // elevation off.
        set_elevated(true);
    }
};

// Runs every row under every seeding. A success must leave one journal entry and revert to the
// exact registry text of the start. An expected failure must leave no entry and change nothing.
TEST_F(EngineTest, EveryRowAppliesAndRevertsToTheSameMachine) {
    const Seeding seedings[] = {Seeding::value_absent,      Seeding::other_value,
                                Seeding::other_type,        Seeding::key_absent,
                                Seeding::power_unavailable, Seeding::denied_halfway};
    for (const Tweak* tweak : every_row()) {
        for (const Seeding seeding : seedings) {
            SCOPED_TRACE(std::string(tweak->id) + " seeding " +
                         std::to_string(static_cast<int>(seeding)));
            // The reset and seed give each row and seeding a fresh machine, so no case sees
            // another's writes.
            testing::reset_machine();
            seed_machine();
            seed_targets(*tweak, seeding);
            // A denied write always fails the apply; with power unavailable, only rows that have a
            // step without a registry target are expected to fail.
            const bool expect_failure =
                seeding == Seeding::denied_halfway ||
                (seeding == Seeding::power_unavailable &&
                 std::any_of(tweak->actions.begin(), tweak->actions.end(),
                             [](const auto& step) { return !target_of(step).has_value(); }));
            if (seeding == Seeding::denied_halfway) {
                // Uses the last step's hive, or Hklm for a step without a target, with
                // last_step_key, so the refusal hits the final write after earlier writes went
                // through and had to be rolled back.
                const auto last = target_of(tweak->actions.back());
                standin::machine().fail_registry(last ? last->hive : Hive::Hklm,
                                                 last_step_key(*tweak), standin::RegAccess::write);
            }
            if (seeding == Seeding::power_unavailable) {
                standin::set_power_available(false);
            }
            // registry_text covers the power plans too, so the comparison catches any leftover
            // write.
            const std::string before = standin::machine().registry_text();
            Journal journal;
            const auto applied = apply_tweak(*tweak, journal, "gui", false);
            if (expect_failure) {
                ASSERT_FALSE(applied.has_value());
                EXPECT_TRUE(journal.entries.empty());
                EXPECT_EQ(standin::machine().registry_text(), before);
                continue;
            }
            ASSERT_TRUE(applied.has_value()) << applied.error();
            ASSERT_EQ(journal.entries.size(), 1u);
            EXPECT_EQ(applied->lines.size(), tweak->actions.size());
            // With power unavailable, the Applied check is skipped for every row.
            if (seeding != Seeding::power_unavailable) {
                EXPECT_EQ(check_tweak(*tweak).state, TweakState::Applied)
                    << check_tweak(*tweak).message;
            }
            // The apply must change something, or the revert comparison below would pass without
            // testing anything.
            EXPECT_NE(standin::machine().registry_text(), before);
            const auto reverted = revert_tweak(tweak->id, journal, false);
            ASSERT_TRUE(reverted.has_value()) << reverted.error();
            EXPECT_TRUE(journal.entries.empty());
            EXPECT_EQ(standin::machine().registry_text(), before);
        }
    }
}

// Refuses the first write, then the second, and so on until the row applies; every refusal must
// leave no journal entry and the registry as it was.
TEST_F(EngineTest, AWriteRefusedAtAnyPointLeavesTheMachineAsItWas) {
    for (const Tweak* tweak : every_row()) {
        SCOPED_TRACE(std::string(tweak->id));
        int refusals = 0;
        for (std::size_t n = 1;; ++n) {
            testing::reset_machine();
            seed_machine();
            seed_targets(*tweak, Seeding::other_value);
            const std::string before = standin::machine().registry_text();
            // The n-th write after this call is refused; once n exceeds the writes the row makes,
            // the apply succeeds and the loop ends.
            standin::machine().fail_write_number(n);
            Journal journal;
            const auto applied = apply_tweak(*tweak, journal, "gui", false);
            if (applied) {
                break; // every write of the row has been refused once
            }
            ++refusals;
            EXPECT_TRUE(journal.entries.empty());
            EXPECT_EQ(standin::machine().registry_text(), before) << "write " << n;
        }
        // One refusal per value written, and one for activating the plan when power changes.
        const auto writes = std::count_if(
            tweak->actions.begin(), tweak->actions.end(), [](const TweakAction& step) {
                return !std::holds_alternative<action::SetScheme>(step);
            });
        const bool activates =
            std::any_of(tweak->actions.begin(), tweak->actions.end(),
                        [](const TweakAction& step) { return !target_of(step).has_value(); });
        // Example: display.fso-off has four actions and none is a plan switch, so with no power
        // step it is refused four times and applies on the fifth try.
        EXPECT_EQ(refusals, writes + (activates ? 1 : 0));
    }
}

// Checks write-ahead journaling: before each attempted write, the writer sees a journal with one
// entry whose restore list covers that write and every earlier one.
TEST_F(EngineTest, EachWriteIsPrecededByAJournalThatHoldsItsUndo) {
    // Four values written one after another; the n-th write is refused.
    const Tweak& row = *tweak_by_id("display.fso-off");
    ASSERT_EQ(row.actions.size(), 4u);
    for (std::size_t refused = 1; refused <= 5; ++refused) {
        SCOPED_TRACE("write " + std::to_string(refused) + " refused");
        testing::reset_machine();
        seed_machine();
        seed_targets(row, Seeding::other_value);
        const std::string before = standin::machine().registry_text();
        // A refused value of 5 is one past the row's four writes, so that iteration applies in
        // full.
        standin::machine().fail_write_number(refused);
        std::vector<Journal> written;
        std::vector<std::string> machine_at_write;
        // Records each journal it is given together with the registry text at that moment, and
        // always reports success.
        const JournalWriter writer = [&](const Journal& journal) -> OsResult<void> {
            written.push_back(journal);
            machine_at_write.push_back(standin::machine().registry_text());
            return {};
        };
        Journal journal;
        const auto applied = apply_tweak(row, journal, "gui", false, writer);
        ASSERT_EQ(applied.has_value(), refused == 5);
        // One journal ahead of each attempted write, holding every operation up to it, written
        // while the machine still held only the writes before it.
        const std::size_t attempts = applied ? 4 : refused;
        ASSERT_GE(written.size(), attempts);
        for (std::size_t i = 0; i < attempts; ++i) {
            ASSERT_EQ(written[i].entries.size(), 1u);
            EXPECT_EQ(written[i].entries[0].id, "display.fso-off");
            // Example: the journal written before the third write holds three restore operations.
            EXPECT_EQ(written[i].entries[0].restore.size(), i + 1);
        }
        // The first journal is written before any value changes.
        EXPECT_EQ(machine_at_write.front(), before);
        if (applied) {
            EXPECT_EQ(written.size(), 4u);
            ASSERT_EQ(journal.entries.size(), 1u);
            // The final journal equals the last one written ahead, so nothing is added to the
            // entry after the last write.
            EXPECT_EQ(journal.entries[0], written.back().entries[0]);
            break;
        }
        // Once the apply has put everything back, the journal is written again without it.
        ASSERT_EQ(written.size(), attempts + 1);
        EXPECT_TRUE(written.back().entries.empty());
        EXPECT_TRUE(journal.entries.empty());
        EXPECT_EQ(standin::machine().registry_text(), before);
    }
}

// The writer succeeds once and then fails, so the first value is written and the journal for the
// second is not; the apply must undo the first value and return the writer's error.
TEST_F(EngineTest, AJournalThatCannotBeWrittenAheadLeavesTheMachineAlone) {
    seed_machine();
    const std::string before = standin::machine().registry_text();
    int calls = 0;
    const JournalWriter full_disk = [&](const Journal&) -> OsResult<void> {
        // The first value goes through; the journal for the second cannot be written.
        if (++calls == 1) return {};
        return std::unexpected(OsError{112, "There is not enough space on the disk."});
    };
    Journal journal;
    const auto applied =
        apply_tweak(*tweak_by_id("display.fso-off"), journal, "gui", false, full_disk);
    ASSERT_FALSE(applied.has_value());
    // The error wraps the OsError message and appends its code as "(os error 112)".
    EXPECT_EQ(applied.error(),
              "could not write the journal: There is not enough space on the disk. (os error 112)");
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_EQ(standin::machine().registry_text(), before);
}

TEST_F(EngineTest, JournalReadBackAfterARestartRevertsTheChange) {
    // The simulated machine keeps its state in a file, as the program does, so a restart
    // forgets everything in memory and reads the registry and power plans back.
    const auto state_file = data_folder() / "standin-machine.json";
    // The simulated machine now keeps its registry in a file inside this test's data folder.
    standin::machine().attach_state_file(state_file);
    seed_machine();
    const std::string before = standin::machine().registry_text();
    Journal journal;
    ASSERT_TRUE(apply_tweak(*tweak_by_id("input.no-acceleration"), journal, "gui", false));
    // Position 4 is mixed in with two catalogue rows, so the reload covers journal entries of both
    // kinds.
    ASSERT_TRUE(apply_power_mode(4, journal, false));
    ASSERT_TRUE(apply_tweak(*tweak_by_id("power.min-state"), journal, "gui", false));
    ASSERT_TRUE(save_journal(journal));
    const std::string changed = standin::machine().registry_text();

    // The reset forgets everything in memory; attaching again reads the file back, which must give
    // the same registry text as before the restart.
    testing::reset_machine();
    standin::machine().attach_state_file(state_file);
    ASSERT_EQ(standin::machine().registry_text(), changed);
    Journal reloaded = load_journal();
    ASSERT_EQ(reloaded, journal);
    // Undoes every entry of the reloaded journal and leaves it empty.
    const RevertReport report = revert_everything(reloaded);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(reloaded.entries.empty());
    EXPECT_EQ(standin::machine().registry_text(), before);
}

TEST_F(EngineTest, PowerValuesGoBackIntoThePlanTheyCameFrom) {
    seed_machine();
    Journal journal;
    ASSERT_TRUE(apply_tweak(*tweak_by_id("power.min-state"), journal, "gui", false));
    // Balanced is active and was seeded with an AC min_state of 7, so the row writes 100 there.
    const auto balanced_after = power::read_value(PowerLine::ac, scheme::balanced,
                                                  power_guid::processor, power_guid::min_state);
    ASSERT_EQ(balanced_after, 100u);
    const auto high_before = power::read_value(PowerLine::ac, scheme::high_performance,
                                               power_guid::processor, power_guid::min_state);
    // After this switch, the active plan is no longer the one the min_state value went into.
    ASSERT_TRUE(apply_tweak(*tweak_by_id("power.scheme-high"), journal, "gui", false));

    ASSERT_TRUE(revert_tweak("power.min-state", journal, false));
    EXPECT_NE(power::read_value(PowerLine::ac, scheme::balanced, power_guid::processor,
                                power_guid::min_state),
              100u);
    EXPECT_EQ(power::read_value(PowerLine::ac, scheme::high_performance, power_guid::processor,
                                power_guid::min_state),
              high_before);
    // Reverting min_state leaves power.scheme-high applied, so High performance stays active.
    EXPECT_EQ(power::active_scheme(), scheme::high_performance);
}

// A PowerAc restore with no plan (std::nullopt) goes into whichever plan is active, here Balanced.
TEST_F(EngineTest, OldJournalPowerOperationsRestoreIntoTheActivePlan) {
    seed_machine();
    const JournalEntry old{
        "power.min-state",
        "Pin",
        0,
        "gui",
        {restore::PowerAc{format_guid(power_guid::processor), format_guid(power_guid::min_state),
                          42, std::nullopt}}};
    ASSERT_TRUE(restore_entry(old));
    EXPECT_EQ(read_active_ac_value(power_guid::processor, power_guid::min_state), 42u);

    // A journal edited by hand: GUID texts that are not GUIDs fail the operation, not the program.
    const JournalEntry edited{
        "x", "Edited", 0, "gui", {restore::PowerDc{"nonsense", "54533251", 1, std::nullopt}}};
    // The error names the operation by its setting text, and the program carries on.
    EXPECT_EQ(restore_entry(edited).error(), "could not restore DC power setting 54533251");
    const JournalEntry plan{"x", "Edited", 0, "gui", {restore::Scheme{"{381B4222}"}}};
    // A GUID text cut short cannot be parsed, so restoring the plan fails with this message.
    EXPECT_EQ(restore_entry(plan).error(), "could not restore the active power plan");
}

// latency.quantum and sched.priority-separation change the same value, so the older one cannot be
// undone while the newer stands; input.no-acceleration in between does not block it.
TEST_F(EngineTest, RevertingUnderANewerChangeOfTheSameValueIsRefused) {
    seed_machine();
    Journal journal;
    ASSERT_TRUE(apply_tweak(*tweak_by_id("latency.quantum"), journal, "gui", false));
    ASSERT_TRUE(apply_tweak(*tweak_by_id("input.no-acceleration"), journal, "gui", false));
    ASSERT_TRUE(apply_tweak(*tweak_by_id("sched.priority-separation"), journal, "gui", false));
    const Journal before = journal;

    const auto refused = revert_tweak("latency.quantum", journal, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "cannot undo Short processor quantum for the foreground yet: "
                               "Foreground time slice for the active window changed the same "
                               "setting later - undo that first");
    // A refused revert leaves the journal exactly as it was.
    EXPECT_EQ(journal, before);
    // Unrelated newer entries do not block a revert.
    EXPECT_TRUE(revert_tweak("sched.priority-separation", journal, false));
    EXPECT_TRUE(revert_tweak("latency.quantum", journal, false));
}

TEST_F(EngineTest, FailedRevertLeavesTheEntryInItsPlace) {
    seed_machine();
    Journal journal;
    ASSERT_TRUE(apply_tweak(*tweak_by_id("latency.game-mode"), journal, "gui", false));
    ASSERT_TRUE(apply_tweak(*tweak_by_id("input.no-acceleration"), journal, "gui", false));
    const Journal before = journal;
    // Writes under that key now fail, so restoring latency.game-mode's value is refused.
    standin::machine().fail_registry(Hive::Hkcu, "SOFTWARE\\Microsoft\\GameBar",
                                     standin::RegAccess::write);
    const auto failed = revert_tweak("latency.game-mode", journal, false);
    ASSERT_FALSE(failed.has_value());
    // The error is the value name followed by the access-denied message.
    EXPECT_EQ(failed.error(),
              "AutoGameModeEnabled : " + os_error(os_code::access_denied).message());
    EXPECT_EQ(journal, before);
}

TEST_F(EngineTest, RevertEverythingThatStopsKeepsOnlyWhatWasNotUndone) {
    seed_machine();
    Journal journal;
    ASSERT_TRUE(apply_tweak(*tweak_by_id("latency.game-mode"), journal, "gui", false));
    ASSERT_TRUE(apply_tweak(*tweak_by_id("shell.transparency"), journal, "gui", false));
    ASSERT_TRUE(apply_tweak(*tweak_by_id("shell.menu-delay"), journal, "gui", false));
    standin::machine().fail_registry(Hive::Hkcu,
                                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes",
                                     standin::RegAccess::write);
    const RevertReport report = revert_everything(journal);
    ASSERT_EQ(report.done.size(), 1u);
    EXPECT_EQ(report.done[0], "Menus appear without the fade delay: 1");
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_TRUE(report.failures[0].starts_with("Turn off window transparency: EnableTransparency"));
    // The two remaining entries keep their order: game-mode first, transparency second.
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[1].id, "shell.transparency");
}

TEST_F(EngineTest, ElevationIsNeededOutsidePreview) {
    seed_machine();
    // Without elevation, a row that writes under HKLM is refused before anything is written.
    set_elevated(false);
    Journal journal;
    const auto refused = apply_tweak(*tweak_by_id("latency.responsiveness"), journal, "gui", false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Give the active game priority over background work needs an "
                               "administrator: restart Varnowlet as administrator to change it.");
    // A last argument of true asks for a preview: the writes are listed as lines, but nothing
    // changes and no journal entry is added.
    const auto preview = apply_tweak(*tweak_by_id("latency.responsiveness"), journal, "gui", true);
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->lines,
              std::vector<std::string>{"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\"
                                       "Multimedia\\SystemProfile\\SystemResponsiveness -> 0"});
    EXPECT_TRUE(journal.entries.empty());
    // power.scheme-high needs no elevation, so it still applies.
    EXPECT_TRUE(apply_tweak(*tweak_by_id("power.scheme-high"), journal, "gui", false));
}

TEST_F(EngineTest, FallbackPlanIsNamedInTheLine) {
    // false leaves High performance out, so the closest installed plan, Balanced, is used and
    // named in the line.
    seed_machine(false);
    Journal journal;
    const auto applied = apply_tweak(*tweak_by_id("power.scheme-high"), journal, "gui", false);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->lines[0], "power plan -> Balanced (High performance is not installed on "
                                 "this machine, so the closest plan is used)");
}

TEST_F(EngineTest, PreviewWithoutAdapterFails) {
    seed_machine();
    // The reset wipes the seeded machine, adapters included, and only Balanced is seeded back.
    testing::reset_machine();
    standin::seed_power_plan(scheme::balanced);
    standin::seed_active_plan(scheme::balanced);
    Journal journal;
    // Even a preview needs the vendor's adapter key, so it fails.
    const auto preview = apply_tweak(*tweak_by_id("display.nv-power-max"), journal, "gui", true);
    ASSERT_FALSE(preview.has_value());
    EXPECT_EQ(preview.error(), "no NVIDIA display adapter is installed");
}

// Of the four ids, menu-delay applies, "nope" is unknown and game-mode was seeded as already on.
// The repeated menu-delay shows up in neither list, so only two ids are skipped.
TEST_F(EngineTest, BatchSkipsDuplicatesUnknownAndAppliedRows) {
    seed_machine();
    seed_value(Hive::Hkcu, "SOFTWARE\\Microsoft\\GameBar", "AutoGameModeEnabled", reg_type::dword,
               reg_dword_data(1).bytes);
    Journal journal;
    const BatchReport report =
        apply_tweaks({"shell.menu-delay", "nope", "latency.game-mode", "shell.menu-delay"}, journal,
                     "selection", false);
    EXPECT_EQ(report.applied, std::vector<std::string>{"shell.menu-delay"});
    ASSERT_EQ(report.skipped.size(), 2u);
    EXPECT_EQ(report.skipped[0].second, "unknown tweak id");
    EXPECT_EQ(report.skipped[1].second, "already on");
    EXPECT_EQ(batch_summary(report), "1 applied, 2 left alone");
    // A report whose third field is true is summarised in the preview wording.
    EXPECT_EQ(batch_summary(BatchReport{{"a"}, {}, true}), "would apply 1 change, 0 left alone");
}

TEST_F(EngineTest, ChecksReadTheirValues) {
    seed_machine();
    const std::string fso = "System\\GameConfigStore";
    // Seeds the two values the check compares plus a third, which the message leaves out.
    seed_value(Hive::Hkcu, fso, "GameDVR_FSEBehaviorMode", reg_type::dword,
               reg_dword_data(2).bytes);
    seed_value(Hive::Hkcu, fso, "GameDVR_HonorUserFSEBehaviorMode", reg_type::dword,
               reg_dword_data(1).bytes);
    seed_value(Hive::Hkcu, fso, "GameDVR_EFSEFeatureFlags", reg_type::dword,
               reg_dword_data(9).bytes);
    const CheckResult fso_check = check_tweak(*tweak_by_id("display.fso-off"));
    EXPECT_EQ(fso_check.state, TweakState::Applied);
    EXPECT_EQ(fso_check.message,
              "GameDVR_FSEBehaviorMode = 2; GameDVR_HonorUserFSEBehaviorMode = 1");

    // With nothing seeded, storage.trim's check takes the Windows default as correct.
    EXPECT_EQ(check_tweak(*tweak_by_id("storage.trim")).message,
              "not configured, Windows default is correct");
    const CheckResult min_state = check_tweak(*tweak_by_id("power.min-state"));
    EXPECT_EQ(min_state.state, TweakState::NotApplied);
    // Balanced was seeded with min_state 7 for AC and 8 for DC, both below 100.
    EXPECT_EQ(min_state.message, "AC value 7 (want at least 100); DC value 8 (want at least 100)");
    EXPECT_EQ(check_tweak(*tweak_by_id("power.scheme-high")).message, "Balanced is active");
    // With power unavailable, the plan check cannot decide and reports Unknown.
    standin::set_power_available(false);
    EXPECT_EQ(check_tweak(*tweak_by_id("power.scheme-high")).state, TweakState::Unknown);
}

TEST_F(EngineTest, PowerPositionsReadBackAndHandVendorSwitchesBack) {
    seed_machine();
    Journal journal;
    // Positions 1, then 0, then 4: three positions plus three vendor switches bring the journal to
    // six entries.
    const auto save = apply_power_mode(1, journal, false);
    ASSERT_TRUE(save.has_value());
    EXPECT_EQ(save->vendor_lines, std::vector<std::string>{"no vendor driver switch to hand back"});
    EXPECT_EQ(current_power_mode(), 1);
    ASSERT_TRUE(apply_power_mode(0, journal, false));
    EXPECT_EQ(current_power_mode(), 0);

    const auto super = apply_power_mode(4, journal, false);
    ASSERT_TRUE(super.has_value());
    EXPECT_EQ(current_power_mode(), 4);
    EXPECT_EQ(super->mode_lines.size(), 11u);
    EXPECT_EQ(journal.entries.size(), 6u); // three positions and three vendor switches
    // Position 3, applied after 4, finds the vendor switches already set.
    const auto full = apply_power_mode(3, journal, false);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(current_power_mode(), 3);
    EXPECT_EQ(
        full->vendor_lines,
        (std::vector<std::string>{"NVIDIA: keep the card out of its low power state already set",
                                  "NVIDIA: stop the driver dropping P-state mid-game already set",
                                  "AMD: turn off Ultra Low Power State already set"}));

    // Position 2 hands the three vendor switches back in six lines, the first of which removes a
    // value under HKLM\SYSTEM.
    const auto balanced = apply_power_mode(2, journal, false);
    ASSERT_TRUE(balanced.has_value());
    EXPECT_EQ(current_power_mode(), 2);
    ASSERT_EQ(balanced->vendor_lines.size(), 6u); // the values of the three switches
    EXPECT_TRUE(balanced->vendor_lines[0].starts_with("removed HKLM\\SYSTEM\\"));
}

// current_power_mode picks a position from the active plan and its processor max_state and
// min_state; each case seeds both lines with the same value.
TEST_F(EngineTest, CurrentPowerModeThresholds) {
    struct Case {
        Guid plan;
        std::uint32_t ac_max;
        std::uint32_t dc_min;
        PowerMode expected;
    };
    // Power saver with max_state 45 is position 0 and with 46 is position 1; High or Ultimate
    // performance with min_state 89 is 3 and with 90 is 4; Balanced is 2.
    const Case cases[] = {
        {scheme::power_saver, 45, 0, 0},          {scheme::power_saver, 46, 0, 1},
        {scheme::high_performance, 0, 89, 3},     {scheme::high_performance, 0, 90, 4},
        {scheme::ultimate_performance, 0, 90, 4}, {scheme::balanced, 10, 100, 2}};
    for (const auto& c : cases) {
        testing::reset_machine();
        standin::seed_power_plan(c.plan);
        standin::seed_power_value(c.plan, power_guid::processor, power_guid::max_state, c.ac_max,
                                  c.ac_max);
        standin::seed_power_value(c.plan, power_guid::processor, power_guid::min_state, c.dc_min,
                                  c.dc_min);
        standin::seed_active_plan(c.plan);
        EXPECT_EQ(current_power_mode(), c.expected) << format_guid(c.plan) << " " << c.ac_max;
    }
    // Without power, the reading falls back to position 2.
    standin::set_power_available(false);
    EXPECT_EQ(current_power_mode(), 2);
    // step_power_mode moves one position up or down and stays within 0 to 4.
    EXPECT_EQ(step_power_mode(4, true), 4);
    EXPECT_EQ(step_power_mode(0, false), 0);
    EXPECT_EQ(step_power_mode(2, true), 3);
    EXPECT_EQ(parse_power_mode_id("mode.full"), 3);
    // Ids are matched case-sensitively.
    EXPECT_EQ(parse_power_mode_id("Mode.full"), no_power_mode);
}

// Each case installs only the listed plans. A missing High or Ultimate performance plan falls to
// the other one, then to Balanced. A request for Balanced, for an unknown plan, or on a machine
// with no plans comes back unchanged.
TEST_F(EngineTest, ClosestInstalledPlanFollowsTheFallbackOrder) {
    const Guid custom{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        std::vector<Guid> installed;
        Guid requested;
        Guid expected;
    };
    const Case cases[] = {
        {{scheme::balanced}, scheme::power_saver, scheme::balanced},
        {{}, scheme::power_saver, scheme::power_saver},
        {{scheme::balanced, scheme::high_performance},
         scheme::ultimate_performance,
         scheme::high_performance},
        {{scheme::balanced, scheme::ultimate_performance},
         scheme::high_performance,
         scheme::ultimate_performance},
        {{scheme::balanced}, scheme::high_performance, scheme::balanced},
        {{scheme::power_saver}, scheme::balanced, scheme::balanced},
        {{scheme::balanced}, custom, custom},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        testing::reset_machine();
        for (const Guid& plan : cases[i].installed) {
            standin::seed_power_plan(plan);
        }
        EXPECT_EQ(closest_installed_scheme(cases[i].requested), cases[i].expected);
    }
}

TEST_F(EngineTest, PlanKeysMatchIgnoringCaseAndAnUnlistableKeyHasNone) {
    // FriendlyName is seeded under the upper-case GUID key while seed_power_plan stores Balanced
    // in lower case, so both spellings must be found.
    const auto name = reg_sz_data("High performance");
    standin::machine().seed_raw_value(
        Hive::Hklm, std::string(power_schemes_key) + "\\" + format_guid(scheme::high_performance),
        RegValue{"FriendlyName", name.bytes, name.vtype});
    standin::seed_power_plan(scheme::balanced); // stored in lower case
    EXPECT_TRUE(scheme_installed(scheme::high_performance));
    EXPECT_TRUE(scheme_installed(scheme::balanced));
    EXPECT_FALSE(scheme_installed(scheme::power_saver));
    // When the schemes key cannot be read, no plan counts as installed.
    standin::machine().fail_registry(Hive::Hklm, power_schemes_key, standin::RegAccess::read);
    EXPECT_FALSE(scheme_installed(scheme::balanced));
}

TEST_F(EngineTest, ServiceRulesLookForTheServiceStartValue) {
    const std::string_view missing =
        "That service is not installed on this machine, so there is nothing to switch off.";
    // Seeds a Start value of 3 for the named service.
    const auto start = [](std::string_view service) {
        seed_value(Hive::Hklm, "SYSTEM\\CurrentControlSet\\Services\\" + std::string(service),
                   "Start", reg_type::dword, reg_dword_data(3).bytes);
    };
    MachineFacts none;
    // With no Start value, the rule reports the service as missing.
    EXPECT_EQ(fit_sysmain_service(none).note, missing);
    start("SysMain");
    EXPECT_EQ(fit_sysmain_service(none), TweakFit::fits());
    // A read failure on the service key gives the same missing note.
    standin::machine().fail_registry(Hive::Hklm, "SYSTEM\\CurrentControlSet\\Services\\SysMain",
                                     standin::RegAccess::read);
    EXPECT_EQ(fit_sysmain_service(none).note, missing);

    // The NVIDIA service rules look at the primary adapter first, integrated or not.
    start("nvlddmkm");
    start("NvTelemetryContainer");
    // Both services now exist, but facts without a GpuVendor::Nvidia adapter still make the
    // driver-service rule unavailable.
    EXPECT_EQ(fit_nvidia_driver_service(none),
              TweakFit::unavailable("No NVIDIA driver service was found on this machine."));
    MachineFacts igpu;
    igpu.gpus.push_back(GpuInfo{});
    igpu.gpus[0].vendor = GpuVendor::Nvidia;
    igpu.gpus[0].integrated = true;
    // An integrated GpuVendor::Nvidia adapter satisfies both service rules.
    EXPECT_EQ(fit_nvidia_driver_service(igpu), TweakFit::fits());
    EXPECT_EQ(fit_nvidia_telemetry_service(igpu), TweakFit::fits());
    // No Start value was seeded for the search service, so its rule reports it missing.
    EXPECT_EQ(fit_search_service(igpu).note, missing);
}

// Twelve seeded runs of 40 random steps that mix applies, power positions, reverts and journal
// round trips; whatever applied or failed along the way, revert_everything must bring back the
// starting registry.
TEST_F(EngineTest, RandomSequencesRevertToTheStart) {
    const auto rows = every_row();
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        testing::reset_machine();
        // Seeds 3, 6, 9 and 12 leave High performance out, so the fallback plans are exercised
        // too.
        seed_machine(seed % 3 != 0);
        // A fixed seed makes each run repeat exactly.
        std::mt19937 random(seed);
        // Some targets exist with other values or types, others do not.
        for (const Tweak* tweak : rows) {
            // Each row's targets get another value, another type or no key, chosen at random.
            const auto pick = random() % 3;
            seed_targets(*tweak, pick == 0   ? Seeding::other_value
                                 : pick == 1 ? Seeding::other_type
                                             : Seeding::key_absent);
        }
        const std::string start = standin::machine().registry_text();
        Journal journal;
        // Results of single steps are ignored, because refusals such as a revert blocked by a
        // newer change are expected; only the end state is checked.
        for (int step = 0; step < 40; ++step) {
            // Choices 0 to 4 apply a random row and 5 to 6 a random position. 7 to 8 revert a
            // random entry when there is one. 9, or an empty journal, saves the journal and loads
            // it back.
            const auto choice = random() % 10;
            if (choice < 5) {
                (void)apply_tweak(*rows[random() % rows.size()], journal, "gui", false);
            } else if (choice < 7) {
                (void)apply_power_mode(static_cast<PowerMode>(random() % 5), journal, false);
            } else if (choice < 9 && !journal.entries.empty()) {
                const auto& entry = journal.entries[random() % journal.entries.size()];
                (void)revert_tweak(std::string(entry.id), journal, false);
            } else {
                ASSERT_TRUE(save_journal(journal));
                journal = load_journal();
            }
        }
        const RevertReport report = revert_everything(journal);
        EXPECT_TRUE(report.failures.empty());
        EXPECT_TRUE(journal.entries.empty());
        EXPECT_EQ(standin::machine().registry_text(), start);
    }
}

} // namespace
} // namespace varnowlet
