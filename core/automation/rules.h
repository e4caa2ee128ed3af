// Per-executable rules: a priority level, a core placement or both, kept for every process of
// one executable name and enforced after each refresh of the process table. Stored in rules.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hw.h"
#include "platform/processes.h"
#include "platform/store.h"

namespace varnowlet {

enum class RuleLevel : std::uint8_t { Idle = 0, Low = 1, Normal = 2, Above = 3, High = 4 };
enum class CoreSet : std::uint8_t { Everywhere = 0, Performance = 1, Efficiency = 2 };

std::uint32_t rule_priority_class(RuleLevel level);
// The level a process's current class counts as; anything unusual counts as Normal.
RuleLevel rule_level_from_priority_class(std::uint32_t priority_class);
std::string_view rule_level_word(RuleLevel level);    // "idle" ... "high"
std::string_view rule_level_summary(RuleLevel level); // "Idle" ... "High"
std::string_view core_set_summary(CoreSet cores);     // "every core" ...

struct Rule {
    std::string exe;
    std::optional<RuleLevel> level;
    std::optional<CoreSet> cores;
    bool enabled = true;
    std::uint64_t created = 0;

    // A rule for this name, lower-cased, made now, enabled, nothing set.
    static Rule new_rule(std::string_view exe);
    std::string summary() const;
    bool operator==(const Rule&) const = default;
};

struct RuleOutcome {
    std::string exe; // the rule's, not the process's own spelling
    std::vector<std::string> lines;
    std::uint32_t pid = 0;
    // What was really set, for the shell's cached row; none when not set or refused.
    std::optional<std::uint32_t> priority_class;
    std::optional<std::uint64_t> affinity;
    bool operator==(const RuleOutcome&) const = default;
};

// Executable names compare with ASCII case folding only.
bool same_exe_name(std::string_view a, std::string_view b);

const Rule* find_rule(const std::vector<Rule>& rules, std::string_view name);
Rule* find_rule(std::vector<Rule>& rules, std::string_view name);
bool remove_rule(std::vector<Rule>& rules, std::string_view name);
// Replaces the rule with exactly the same exe bytes or appends it, then sorts by exe (stable).
void upsert_rule(std::vector<Rule>& rules, Rule rule);

store::Json rules_to_json(const std::vector<Rule>& rules);
// Throws store::FormatError (or the reader's exception) on any fault.
std::vector<Rule> rules_from_json(const store::Json& json);

std::filesystem::path rules_path();
// The start-up read: missing or unreadable gives none; a file that does not parse is moved aside.
std::vector<Rule> load_rules();
std::expected<void, std::string> save_rules(const std::vector<Rule>& rules);

// The periodic re-read. The list is replaced only by what a readable file says (or by nothing
// when the file is gone): a file that cannot be read keeps the list, and a file that does not
// parse is moved aside and the kept list written back, so a later save cannot store an empty
// list over the user's rules. True when the list changed.
bool reread_rules(std::vector<Rule>& rules);

// Brings every matching process to its rule. Protected rows and the skip pids are left alone.
std::vector<RuleOutcome> enforce_rules(const std::vector<Rule>& rules,
                                       const std::vector<ProcessRow>& rows,
                                       const MachineFacts& facts,
                                       const std::vector<std::uint32_t>& skip);

// Rules that set a level and hold this process; the balancer leaves such processes to the rule.
bool rule_sets_level_for(const std::vector<Rule>& rules, std::string_view process_name);

// The shell's cached row after enforcing: only a class or mask that was really set changes it.
void apply_outcome_to_row(const RuleOutcome& outcome, ProcessRow& row);

} // namespace varnowlet
