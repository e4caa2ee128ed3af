/*
 * Tests the per-executable rule layer in four groups: how raw priority classes map to rule levels,
 * how a rule list is kept sorted and looked up by name, how the list is saved to and read back
 * from the data folder, and how enforce_rules acts on a real sleeper child process. The
 * enforcement tests build one ProcessRow for the child and check the real priority class and
 * affinity through platform calls. They then pass each outcome to apply_outcome_to_row to check
 * that the row takes only the changes that actually happened.
 */
#include <thread>

#include <gtest/gtest.h>

#include "automation/rules.h"
#include "common/util.h"
#include "support/child.h"
#include "support/support.h"

namespace varnowlet {
namespace {

using testing::ChildProcess;

// Fields go in aggregate order: exe, level, cores, enabled, created. The defaults give an enabled
// rule with nothing set and a creation stamp of 1, so each test spells out only what it varies.
Rule rule(std::string exe, std::optional<RuleLevel> level = std::nullopt,
          std::optional<CoreSet> cores = std::nullopt, bool enabled = true,
          std::uint64_t created = 1) {
    return Rule{std::move(exe), level, cores, enabled, created};
}

TEST(RuleLevels, CurrentClassCountsAsItsLevel) {
    // Each pair is a raw priority class and the level it must read as. Two different values both
    // read as High, and 0 and every unlisted value, such as 0x60 or 0x1000, fall back to Normal.
    const std::pair<std::uint32_t, RuleLevel> cases[] = {
        {0x40, RuleLevel::Idle},    {0x4000, RuleLevel::Low},  {0x20, RuleLevel::Normal},
        {0x8000, RuleLevel::Above}, {0x80, RuleLevel::High},   {0x100, RuleLevel::High},
        {0, RuleLevel::Normal},     {0x60, RuleLevel::Normal}, {0x10000, RuleLevel::Normal},
        {0x1000, RuleLevel::Normal}};
    for (const auto& [priority, level] : cases) {
        // The class is streamed in hex so a failure names the value that was misread.
        EXPECT_EQ(rule_level_from_priority_class(priority), level) << std::hex << priority;
    }
    // Round trip: the class rule_priority_class gives for each level must read back as that same
    // level, so High must produce one of the two values the table reads as High.
    for (const auto level :
         {RuleLevel::Idle, RuleLevel::Low, RuleLevel::Normal, RuleLevel::Above, RuleLevel::High}) {
        EXPECT_EQ(rule_level_from_priority_class(rule_priority_class(level)), level);
    }
}

TEST(Rules, SummaryNamesWhatIsSet) {
    // new_rule lowercases the name, so "Game.EXE" is stored as "game.exe", and the rule starts out
    // enabled.
    auto rule = Rule::new_rule("Game.EXE");
    EXPECT_EQ(rule.exe, "game.exe");
    EXPECT_TRUE(rule.enabled);
    EXPECT_EQ(rule.summary(), "game.exe - nothing set yet");
    rule.level = RuleLevel::Above;
    rule.cores = CoreSet::Performance;
    // The summary puts the level and then the cores after " - ". With only cores set, the level
    // part is dropped, as the last check shows.
    EXPECT_EQ(rule.summary(), "game.exe - Above normal, performance cores");
    rule.level.reset();
    rule.cores = CoreSet::Everywhere;
    EXPECT_EQ(rule.summary(), "game.exe - every core");
}

// upsert_rule matches names byte for byte, while find_rule and remove_rule ignore case. So "A.exe"
// is added beside "a.exe" rather than replacing it, and byte order puts it first. The second
// "c.exe" replaces the first in place, so the last entry carries High.
TEST(Rules, UpsertMatchesExactBytesAndSorts) {
    std::vector<Rule> rules{rule("a.exe"), rule("c.exe")};
    upsert_rule(rules, rule("b.exe"));
    upsert_rule(rules, rule("A.exe"));
    Rule replaced = rule("c.exe", RuleLevel::High);
    upsert_rule(rules, replaced);
    std::vector<std::string> names;
    for (const auto& rule : rules) {
        names.push_back(rule.exe);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.exe", "a.exe", "b.exe", "c.exe"}));
    EXPECT_EQ(rules.back().level, RuleLevel::High);

    EXPECT_EQ(find_rule(rules, "B.EXE")->exe, "b.exe");
    // Case-insensitive removal drops both "A.exe" and "a.exe", taking the list from 4 entries to
    // 2.
    EXPECT_TRUE(remove_rule(rules, "A.EXE")); // both spellings go
    EXPECT_EQ(rules.size(), 2u);
    EXPECT_FALSE(remove_rule(rules, "zz.exe"));
    // A prefix of a stored name does not count as a match; the whole name is compared.
    EXPECT_EQ(find_rule(rules, "a.ex"), nullptr);
}

class RulesStoreTest : public testing::DataFolderTest {};

// Round trip of two rules that differ in every field. The text check pins the key order exe,
// level, cores, the four-space indent, and an unset cores value written as null.
TEST_F(RulesStoreTest, SavedRulesReadBackAndMissingKeysTakeDefaults) {
    std::vector<Rule> rules{rule("a.exe", RuleLevel::Low, std::nullopt, false, 7),
                            rule("b.exe", std::nullopt, CoreSet::Efficiency, true, 9)};
    ASSERT_TRUE(save_rules(rules));
    EXPECT_EQ(load_rules(), rules);
    const auto text = testing::read_text(rules_path());
    EXPECT_NE(text.find("\"exe\": \"a.exe\",\n    \"level\": \"Low\",\n    \"cores\": null"),
              std::string::npos)
        << text;

    // A hand-written rule with no enabled or created key and an unknown "extra" key still loads.
    // The missing keys become true and 0, and the extra key is ignored.
    testing::write_text(rules_path(), R"([{"exe": "x.exe", "level": "High", "extra": 1}])");
    const auto read = load_rules();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].enabled);
    EXPECT_EQ(read[0].created, 0u);
    EXPECT_EQ(read[0].level, RuleLevel::High);
}

TEST_F(RulesStoreTest, AFileThatDoesNotParseIsMovedAside) {
    // The three files hold a rule without an exe, a level name that does not exist, and a
    // duplicated exe key. Each loads as an empty list and leaves nothing at rules_path.
    for (const char* text : {R"([{"level": "High"}])", R"([{"exe": "a", "level": "Top"}])",
                             R"([{"exe": "a", "exe": "b"}])"}) {
        testing::write_text(rules_path(), text);
        EXPECT_TRUE(load_rules().empty()) << text;
        EXPECT_FALSE(std::filesystem::exists(rules_path())) << text;
    }
}

// reread_rules returns true only when it replaces the caller's list. An unchanged file, a broken
// file and an unreadable path all return false and keep the list. A missing file counts as a real,
// empty list.
TEST_F(RulesStoreTest, RereadKeepsTheListWhenTheFileCannotBeTrusted) {
    const std::vector<Rule> mine{rule("game.exe", RuleLevel::High, std::nullopt, true, 5)};
    ASSERT_TRUE(save_rules(mine));
    std::vector<Rule> rules = mine;
    EXPECT_FALSE(reread_rules(rules));

    // Edited on disk: adopted.
    const std::vector<Rule> edited{rule("other.exe", RuleLevel::Low, std::nullopt, true, 6)};
    ASSERT_TRUE(save_rules(edited));
    EXPECT_TRUE(reread_rules(rules));
    EXPECT_EQ(rules, edited);

    // Broken by hand: moved aside, the list kept and written back, so nothing saves it empty.
    testing::write_text(rules_path(), "[{\"exe\": ");
    EXPECT_FALSE(reread_rules(rules));
    EXPECT_EQ(rules, edited);
    EXPECT_EQ(load_rules(), edited);
    bool corrupt_kept = false;
    // Only the "rules.corrupt-" prefix is checked, so whatever follows it in the name is not
    // pinned.
    for (const auto& file : std::filesystem::directory_iterator(data_folder())) {
        corrupt_kept |= file.path().filename().string().starts_with("rules.corrupt-");
    }
    EXPECT_TRUE(corrupt_kept);

    // Not readable at all (a folder in its place): kept.
    std::filesystem::remove(rules_path());
    std::filesystem::create_directories(rules_path());
    EXPECT_FALSE(reread_rules(rules));
    EXPECT_EQ(rules, edited);

    // Gone: the user removed every rule.
    std::filesystem::remove_all(rules_path());
    EXPECT_TRUE(reread_rules(rules));
    EXPECT_TRUE(rules.empty());
}

// ---- enforcement on real child processes ----

class RuleEnforcement : public testing::DataFolderTest {
  protected:
    // Each core set gets a single processor: performance is processor 0 and efficiency is
    // processor 1. Reading the affinity back then shows which set was applied.
    void SetUp() override {
        DataFolderTest::SetUp();
        child_ = ChildProcess::start(testing::sleeper_path());
        ASSERT_TRUE(child_) << testing::sleeper_path();
        name_ = testing::sleeper_path().filename().string();
        facts_.performance_mask = 0b01;
        facts_.efficiency_mask = 0b10;
    }

    // A fresh row on every call, always claiming Normal class and no affinity. This mimics a
    // process list taken before any change.
    std::vector<ProcessRow> rows() const {
        ProcessRow row;
        row.pid = child_->pid();
        row.name = name_;
        row.priority_class = priority_class::normal;
        return {row};
    }

    // Returns 0 when the process cannot be opened or the query fails, so a failure shows up as a
    // mismatch in the EXPECT rather than a crash.
    std::uint32_t read_class() const {
        const auto process =
            platform::open_process(child_->pid(), process_access::query_limited_information);
        return process ? platform::get_priority_class(*process).value_or(0) : 0;
    }

    std::uint64_t read_mask() const {
        const auto process =
            platform::open_process(child_->pid(), process_access::query_limited_information);
        return process ? platform::get_process_affinity(*process).value_or(0) : 0;
    }

    std::optional<ChildProcess> child_;
    std::string name_;
    MachineFacts facts_;
};

TEST_F(RuleEnforcement, PriorityAndCoresAreSetOnceAndReadBack) {
    // The two core masks name processors 0 and 1, so one logical processor cannot take both.
    if (std::thread::hardware_concurrency() < 2) {
        GTEST_SKIP() << "needs two logical processors";
    }
    // The rule's name in other letter case still matches the process.
    auto upper = name_;
    for (auto& c : upper) {
        // The cast to unsigned char keeps std::toupper defined for bytes above 127.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::vector<Rule> rules{rule(upper, RuleLevel::High, CoreSet::Efficiency, true, 1)};
    const auto outcomes = enforce_rules(rules, rows(), facts_, {});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].exe, upper);
    EXPECT_EQ(outcomes[0].pid, child_->pid());
    // The outcome echoes the rule's spelling of the name, not the process's. Its lines list the
    // priority first and then the cores.
    EXPECT_EQ(outcomes[0].lines, (std::vector<std::string>{"priority high", "on E cores"}));
    EXPECT_EQ(read_class(), priority_class::high);
    EXPECT_EQ(read_mask(), 0b10u);

    auto row = rows()[0];
    // The row takes the class and mask that were set: high and 0b10.
    apply_outcome_to_row(outcomes[0], row);
    EXPECT_EQ(row.priority_class, priority_class::high);
    EXPECT_EQ(row.affinity, 0b10u);

    // Steady state: nothing to do, nothing to tell.
    EXPECT_TRUE(enforce_rules(rules, rows(), facts_, {}).empty());

    // A rule asking for something different is applied again: the child moves from high to idle
    // and from processor 1 to processor 0.
    const std::vector<Rule> lower{rule(name_, RuleLevel::Idle, CoreSet::Performance, true, 1)};
    const auto again = enforce_rules(lower, rows(), facts_, {});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].lines, (std::vector<std::string>{"priority idle", "on P cores"}));
    EXPECT_EQ(read_class(), priority_class::idle);
    EXPECT_EQ(read_mask(), 0b01u);
}

// Five cases leave the child untouched: a protected row, a pid in the fourth argument's skip list,
// a disabled rule, a rule with nothing set, and a cores-only rule on a machine with only a
// performance mask.
TEST_F(RuleEnforcement, LeftAloneWhenProtectedSkippedOffOrEmpty) {
    auto protected_rows = rows();
    protected_rows[0].is_protected = true;
    const std::vector<Rule> high{rule(name_, RuleLevel::High, std::nullopt, true, 1)};
    EXPECT_TRUE(enforce_rules(high, protected_rows, facts_, {}).empty());
    EXPECT_TRUE(enforce_rules(high, rows(), facts_, {child_->pid()}).empty());
    EXPECT_TRUE(
        enforce_rules({rule(name_, RuleLevel::High, std::nullopt, false, 1)}, rows(), facts_, {})
            .empty());
    EXPECT_TRUE(enforce_rules({rule(name_)}, rows(), facts_, {}).empty());
    // Without both core masks the cores part is ignored.
    MachineFacts one_class;
    one_class.performance_mask = 0b11;
    EXPECT_TRUE(enforce_rules({rule(name_, std::nullopt, CoreSet::Performance, true, 1)}, rows(),
                              one_class, {})
                    .empty());
    // After all five cases, the child's class is still the Normal it started with.
    EXPECT_EQ(read_class(), priority_class::normal);
}

TEST_F(RuleEnforcement, AProcessThatCannotBeOpenedIsToldAndItsRowKeepsItsClass) {
    auto gone = rows();
    // When the pid cannot be opened, the single line reported is "needs administrator rights",
    // whatever the cause.
    gone[0].pid = 0x7FFFFFF0; // no such process on any system
    const std::vector<Rule> rules{rule(name_, RuleLevel::High, CoreSet::Performance, true, 1)};
    const auto outcomes = enforce_rules(rules, gone, facts_, {});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].lines, std::vector<std::string>{"needs administrator rights"});
    auto row = gone[0];
    apply_outcome_to_row(outcomes[0], row);
    // Nothing took effect, so the row keeps its Normal class and its zero affinity.
    EXPECT_EQ(row.priority_class, priority_class::normal);
    EXPECT_EQ(row.affinity, 0u);
}

TEST_F(RuleEnforcement, ARefusedCoreChangeIsNotCachedWhileThePriorityIs) {
    // The kernel refuses an affinity naming processor 62. Only the priority line is reported, the
    // row keeps its 0b11 mask, and Low lands as below_normal.
    facts_.efficiency_mask = std::uint64_t{1} << 62; // a processor this machine does not have
    const std::vector<Rule> rules{rule(name_, RuleLevel::Low, CoreSet::Efficiency, true, 1)};
    const auto outcomes = enforce_rules(rules, rows(), facts_, {});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].lines, std::vector<std::string>{"priority low"});
    auto row = rows()[0];
    row.affinity = 0b11;
    apply_outcome_to_row(outcomes[0], row);
    EXPECT_EQ(row.priority_class, priority_class::below_normal);
    EXPECT_EQ(row.affinity, 0b11u);
    EXPECT_NE(read_mask(), facts_.efficiency_mask);
}

TEST(RuleHolds, OnlyEnabledRulesWithALevelHoldAProcess) {
    const std::vector<Rule> rules{rule("a.exe", RuleLevel::High, std::nullopt, true, 0),
                                  rule("b.exe", RuleLevel::High, std::nullopt, false, 0),
                                  rule("c.exe", std::nullopt, CoreSet::Performance, true, 0)};
    // Lookup ignores case. Only an enabled rule that sets a level counts: b.exe is disabled and
    // c.exe sets cores only.
    EXPECT_TRUE(rule_sets_level_for(rules, "A.EXE"));
    EXPECT_FALSE(rule_sets_level_for(rules, "b.exe"));
    EXPECT_FALSE(rule_sets_level_for(rules, "c.exe"));
}

} // namespace
} // namespace varnowlet
