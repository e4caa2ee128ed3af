/*
 * Reads and writes per-executable rules in rules.json and applies them to running processes. Two
 * tables tie each RuleLevel and CoreSet to its JSON variant name and display text, and, for
 * levels, to a priority class; row_of indexes both tables by enum value. enforce_rules takes each
 * enabled rule that sets something and runs enforce_on for every process row whose name folds
 * equal to the rule's exe. enforce_on changes only a class or mask that differs and reports what
 * it really set. reread_rules decides when the file may replace the in-memory list, and
 * apply_outcome_to_row copies the real result into the shell's cached row.
 */
#include "automation/rules.h"

#include <algorithm>
#include <array>
#include <bit>

#include "common/util.h"
#include "platform/data_folder.h"

namespace varnowlet {

namespace {

// One priority level's texts: variant is its spelling in rules.json, word is the short form used
// in outcome lines, and summary is what Rule::summary shows.
struct LevelRow {
    RuleLevel level;
    const char* variant;
    std::uint32_t priority_class;
    const char* word;
    const char* summary;
};

// row_of indexes this table by the enum's value, so the rows must stay in RuleLevel order from
// Idle = 0 to High = 4. A reordered row would give each level another level's class and names.
constexpr std::array<LevelRow, 5> level_rows{{
    {RuleLevel::Idle, "Idle", priority_class::idle, "idle", "Idle"},
    {RuleLevel::Low, "Low", priority_class::below_normal, "low", "Low"},
    {RuleLevel::Normal, "Normal", priority_class::normal, "norm", "Normal"},
    {RuleLevel::Above, "Above", priority_class::above_normal, "above", "Above normal"},
    {RuleLevel::High, "High", priority_class::high, "high", "High"},
}};

struct CoreRow {
    CoreSet cores;
    const char* variant;
    const char* summary;
};

// Kept in CoreSet order, from Everywhere = 0 to Efficiency = 2, for the same indexing by row_of.
constexpr std::array<CoreRow, 3> core_rows{{
    {CoreSet::Everywhere, "Everywhere", "every core"},
    {CoreSet::Performance, "Performance", "performance cores"},
    {CoreSet::Efficiency, "Efficiency", "efficiency cores"},
}};

const LevelRow& row_of(RuleLevel level) { return level_rows[static_cast<std::size_t>(level)]; }
const CoreRow& row_of(CoreSet cores) { return core_rows[static_cast<std::size_t>(cores)]; }

// Folds only the 26 ASCII capitals. Every other byte, including each byte of a UTF-8 letter, is
// compared as it is.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), fold);
    return lower;
}

// Compares the stored text with each variant exactly, case included, so "idle" is refused with the
// FormatError below.
RuleLevel level_from_json(const store::Json& value) {
    const auto name = store::to_string(value);
    for (const auto& row : level_rows) {
        if (name == row.variant) {
            return row.level;
        }
    }
    throw store::FormatError("unknown variant `" + name +
                             "`, expected one of `Idle`, `Low`, `Normal`, `Above`, `High`");
}

CoreSet cores_from_json(const store::Json& value) {
    const auto name = store::to_string(value);
    for (const auto& row : core_rows) {
        if (name == row.variant) {
            return row.cores;
        }
    }
    throw store::FormatError("unknown variant `" + name +
                             "`, expected one of `Everywhere`, `Performance`, `Efficiency`");
}

// Only "exe" must be present. A missing level or cores leaves that part unset, a missing "enabled"
// reads as true and a missing "created" as 0, so {"exe": "x.exe"} loads as an enabled rule that
// sets nothing.
Rule rule_from_json(const store::Json& json) {
    Rule rule;
    rule.exe = store::to_string(store::member(json, "exe"));
    if (const auto* level = store::optional_member(json, "level")) {
        rule.level = level_from_json(*level);
    }
    if (const auto* cores = store::optional_member(json, "cores")) {
        rule.cores = cores_from_json(*cores);
    }
    const auto* enabled = store::defaulted_member(json, "enabled");
    rule.enabled = enabled ? store::to_bool(*enabled) : true;
    const auto* created = store::defaulted_member(json, "created");
    rule.created = created ? store::to_u64(*created) : 0;
    return rule;
}

// Writes the same variant names that level_from_json and cores_from_json accept, so a saved level
// or core set reads back as the same value.
store::Json rule_to_json(const Rule& rule) {
    store::Json json = store::Json::object();
    json["exe"] = rule.exe;
    json["level"] = store::from_optional(
        rule.level, [](RuleLevel level) { return store::Json(row_of(level).variant); });
    json["cores"] = store::from_optional(
        rule.cores, [](CoreSet cores) { return store::Json(row_of(cores).variant); });
    json["enabled"] = rule.enabled;
    json["created"] = rule.created;
    return json;
}

// The mask a rule's cores ask for on this machine; none when the affinity is left alone.
std::optional<std::uint64_t> wanted_mask(CoreSet cores, const MachineFacts& facts) {
    // Unless both a performance mask and an efficiency mask are known, there is no split to pin
    // to, and no rule touches affinity.
    if (facts.performance_mask == 0 || facts.efficiency_mask == 0) {
        return std::nullopt;
    }
    switch (cores) {
    case CoreSet::Performance:
        return facts.performance_mask;
    case CoreSet::Efficiency:
        return facts.efficiency_mask;
    // Everywhere gives no mask, so a rule asking for every core never widens an affinity that was
    // narrowed elsewhere.
    case CoreSet::Everywhere:
        break;
    }
    return std::nullopt;
}

bool in_list(const std::vector<std::uint32_t>& pids, std::uint32_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// One process under one rule; none when nothing was done and nothing needs telling.
std::optional<RuleOutcome> enforce_on(const Rule& rule, std::uint32_t pid,
                                      const MachineFacts& facts) {
    // A failed open is reported for each matching process on every pass, with no class or mask in
    // the outcome, so apply_outcome_to_row changes nothing.
    const auto process = platform::open_process(pid, process_access::set_information |
                                                         process_access::query_information);
    if (!process) {
        return RuleOutcome{rule.exe, {"needs administrator rights"}, pid, {}, {}};
    }
    RuleOutcome outcome{rule.exe, {}, pid, {}, {}};
    if (rule.level) {
        // An unreadable class counts as normal, as a failed query does on Windows.
        const auto current = platform::get_priority_class(*process).value_or(0);
        const auto wanted = rule_priority_class(*rule.level);
        // The set is tried only when the current class maps to another level; a refused set adds
        // no line and leaves priority_class empty. Example: a Normal rule over a process whose
        // class can't be read sees 0, which maps to Normal, so nothing is written.
        if (rule_level_from_priority_class(current) != *rule.level &&
            platform::set_priority_class(*process, wanted)) {
            outcome.lines.push_back("priority " + std::string(row_of(*rule.level).word));
            outcome.priority_class = wanted;
        }
    }
    if (rule.cores) {
        if (const auto mask = wanted_mask(*rule.cores, facts)) {
            const auto current = platform::get_process_affinity(*process);
            // An affinity that can't be read counts as different, so the mask is written. The
            // line's wording holds because wanted_mask returns a mask only for Performance or
            // Efficiency.
            if ((!current || *current != *mask) &&
                platform::set_process_affinity(*process, *mask)) {
                outcome.lines.push_back(*rule.cores == CoreSet::Performance ? "on P cores"
                                                                            : "on E cores");
                outcome.affinity = *mask;
            }
        }
    }
    // A process already at its rule gives no outcome, so repeated passes stay quiet.
    if (outcome.lines.empty()) {
        return std::nullopt;
    }
    return outcome;
}

} // namespace

std::uint32_t rule_priority_class(RuleLevel level) { return row_of(level).priority_class; }

RuleLevel rule_level_from_priority_class(std::uint32_t priority_class) {
    // Zero, or any value with more than one bit set, is not a single class and counts as Normal.
    if (!std::has_single_bit(priority_class)) {
        return RuleLevel::Normal;
    }
    constexpr std::array<RuleLevel, 10> by_bit{
        RuleLevel::Idle,   RuleLevel::High,   RuleLevel::High,   RuleLevel::Normal,
        RuleLevel::Normal, RuleLevel::Normal, RuleLevel::Normal, RuleLevel::Normal,
        RuleLevel::Low,    RuleLevel::Above};
    // The table starts at bit 6: 64 has countr_zero 6, so index 0 gives Idle. A single bit below 6
    // or above 15 falls outside the table and counts as Normal.
    const int index = std::countr_zero(priority_class) - 6;
    if (index < 0 || index >= static_cast<int>(by_bit.size())) {
        return RuleLevel::Normal;
    }
    return by_bit[static_cast<std::size_t>(index)];
}

std::string_view rule_level_word(RuleLevel level) { return row_of(level).word; }
std::string_view rule_level_summary(RuleLevel level) { return row_of(level).summary; }
std::string_view core_set_summary(CoreSet cores) { return row_of(cores).summary; }

Rule Rule::new_rule(std::string_view exe) {
    Rule rule;
    // Lower-casing gives new rules one spelling, which matters to upsert_rule's exact-byte match.
    rule.exe = ascii_lower(exe);
    rule.created = now_unix();
    return rule;
}

std::string Rule::summary() const {
    std::string parts;
    const auto add = [&](std::string_view part) {
        if (!parts.empty()) {
            parts += ", ";
        }
        parts += part;
    };
    if (level) {
        add(rule_level_summary(*level));
    }
    if (cores) {
        add(core_set_summary(*cores));
    }
    // Example: level Above with cores Performance gives "game.exe - Above normal, performance
    // cores"; a rule with neither gives "game.exe - nothing set yet".
    return exe + " - " + (parts.empty() ? std::string("nothing set yet") : parts);
}

bool same_exe_name(std::string_view a, std::string_view b) {
    // The lengths must match first, since fold never changes the byte count.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

const Rule* find_rule(const std::vector<Rule>& rules, std::string_view name) {
    const auto found = std::find_if(rules.begin(), rules.end(), [&](const Rule& rule) {
        return same_exe_name(rule.exe, name);
    });
    return found == rules.end() ? nullptr : &*found;
}

Rule* find_rule(std::vector<Rule>& rules, std::string_view name) {
    // The const overload does the search; the pointer it returns points into rules, which the
    // caller passed as non-const.
    return const_cast<Rule*>(find_rule(std::as_const(rules), name));
}

bool remove_rule(std::vector<Rule>& rules, std::string_view name) {
    // Removes every rule whose name folds equal, so "Game.exe" and "game.exe" both go; the result
    // says whether any did.
    const auto removed =
        std::erase_if(rules, [&](const Rule& rule) { return same_exe_name(rule.exe, name); });
    return removed > 0;
}

void upsert_rule(std::vector<Rule>& rules, Rule rule) {
    const auto same = std::find_if(rules.begin(), rules.end(),
                                   [&](const Rule& existing) { return existing.exe == rule.exe; });
    if (same != rules.end()) {
        *same = std::move(rule);
    } else {
        rules.push_back(std::move(rule));
    }
    // The stable sort compares raw bytes, as std::string comparison does, so capitals sort before
    // lower case and equal names keep their order.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const Rule& a, const Rule& b) { return a.exe < b.exe; });
}

store::Json rules_to_json(const std::vector<Rule>& rules) {
    return store::from_list(rules, rule_to_json);
}

std::vector<Rule> rules_from_json(const store::Json& json) {
    return store::to_list(json, rule_from_json);
}

std::filesystem::path rules_path() { return data_file("rules.json"); }

std::vector<Rule> load_rules() {
    return store::load_value(rules_path(), std::vector<Rule>{}, rules_from_json);
}

std::expected<void, std::string> save_rules(const std::vector<Rule>& rules) {
    if (auto saved = store::save_document(rules_path(), rules_to_json(rules)); !saved) {
        return std::unexpected("could not save rules: " + saved.error().message());
    }
    return {};
}

bool reread_rules(std::vector<Rule>& rules) {
    const auto file = rules_path();
    if (const auto text = platform::read_file(file); !text) {
        if (!platform::is_not_found(text.error())) {
            return false; // locked or denied for now: keep what we have
        }
        // A missing file means every rule was deleted: the list empties, and true comes back only
        // when there was something to drop.
        if (rules.empty()) {
            return false;
        }
        rules.clear();
        return true;
    }
    std::optional<std::vector<Rule>> read;
    if (!store::load_document(
            file, [&](const store::Json& json) { read.emplace(rules_from_json(json)); })) {
        // Moved aside by the load; put the list we trust back in its place.
        (void)save_rules(rules);
        return false;
    }
    // A read that gave no list, or one equal to the kept list, counts as no change, so callers
    // don't redo work after every re-read.
    if (!read || *read == rules) {
        return false;
    }
    rules = std::move(*read);
    return true;
}

std::vector<RuleOutcome> enforce_rules(const std::vector<Rule>& rules,
                                       const std::vector<ProcessRow>& rows,
                                       const MachineFacts& facts,
                                       const std::vector<std::uint32_t>& skip) {
    std::vector<RuleOutcome> outcomes;
    for (const auto& rule : rules) {
        // A rule that is off, or one that sets neither a level nor cores (such as a fresh
        // new_rule), touches no process.
        if (!rule.enabled || (!rule.level && !rule.cores)) {
            continue;
        }
        for (const auto& row : rows) {
            // The length test rejects most rows before the folded byte-by-byte compare.
            if (row.is_protected || row.name.size() != rule.exe.size() || in_list(skip, row.pid) ||
                !same_exe_name(row.name, rule.exe)) {
                continue;
            }
            if (auto outcome = enforce_on(rule, row.pid, facts)) {
                outcomes.push_back(std::move(*outcome));
            }
        }
    }
    return outcomes;
}

bool rule_sets_level_for(const std::vector<Rule>& rules, std::string_view process_name) {
    // Only an enabled rule that sets a level counts; a rule that sets only cores leaves the
    // priority to the balancer.
    return std::any_of(rules.begin(), rules.end(), [&](const Rule& rule) {
        return rule.enabled && rule.level && same_exe_name(rule.exe, process_name);
    });
}

void apply_outcome_to_row(const RuleOutcome& outcome, ProcessRow& row) {
    // An outcome for another pid is ignored, so callers can offer each outcome to each row.
    if (row.pid != outcome.pid) {
        return;
    }
    if (outcome.priority_class) {
        row.priority_class = *outcome.priority_class;
    }
    if (outcome.affinity) {
        row.affinity = *outcome.affinity;
    }
}

} // namespace varnowlet
