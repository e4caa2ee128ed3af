/*
 * Reads, applies and undoes catalogue tweaks. evaluate_check visits a tweak's probe against the
 * registry or the active power plan and returns a message with a TweakState. apply_tweak runs a
 * tweak's actions in order through perform. Each step records a RestoreOp holding the old value
 * before it writes, and with a writer the journal is saved ahead of every write, so a kill never
 * leaves an unrecorded change; on failure undo puts back what was done. revert_tweak and
 * revert_everything replay an entry's restore ops newest first through restore_entry, and
 * newer_overlapping_entry blocks undoing an entry while a later entry touched the same setting.
 * The caller's Journal is the shared state: a successful real apply appends an entry, and a
 * successful revert removes one.
 */
#include "tweaks/engine.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "common/util.h"
#include "platform/api.h"
#include "platform/power.h"
#include "tweaks/catalogue.h"

namespace varnowlet {

namespace {

// Root key whose four-digit numbered subkeys gpu_class_key scans for a display adapter's driver
// settings.
constexpr std::string_view display_class_key =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// Folds case byte by byte. The cast to unsigned char keeps bytes above 127 from reaching tolower
// as negative values, which the C library does not accept.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Upper-case counterpart, used on GUID text in power targets so GUIDs written in different case
// compare equal.
std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string num(std::uint64_t value) { return std::to_string(value); }

// Vendor name for messages; Other falls through to "other".
std::string_view vendor_name(GpuVendor vendor) {
    switch (vendor) {
    case GpuVendor::Nvidia:
        return "NVIDIA";
    case GpuVendor::Amd:
        return "AMD";
    case GpuVendor::Intel:
        return "Intel";
    case GpuVendor::Other:
        break;
    }
    return "other";
}

// Text for preview lines: strings are wrapped in double quotes, and numbers print in decimal, so 1
// prints as 1.
std::string value_text(const TweakValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return "\"" + *text + "\"";
    }
    return num(std::get<std::uint32_t>(value));
}

// Turns a tweak value into registry data: a string goes through reg_sz_data, otherwise the uint32
// goes through reg_dword_data.
RegData value_data(const TweakValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return reg_sz_data(*text);
    }
    return reg_dword_data(std::get<std::uint32_t>(value));
}

// Display path made of the hive name, the key path and the value name, joined by backslashes.
std::string key_value_text(Hive hive, std::string_view path, std::string_view name) {
    return std::string(hive_name(hive)) + "\\" + std::string(path) + "\\" + std::string(name);
}

// A GUID as the journal stores it: 36 characters, hyphens at fixed places, hex digits elsewhere.
bool is_guid_text(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Hyphens follow the 8-4-4-4-12 grouping: 8, 8+1+4 = 13, 18 and 23. The other places
        // accept hex digits in either case. Restoring calls this before parse_guid, so a malformed
        // journal string fails the restore instead of being parsed.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// ---- checks ----

std::uint32_t first_dword(const std::vector<std::uint8_t>& b) {
    // Little-endian assembly of the first four bytes: 01 00 00 00 gives 1, and 00 01 00 00 gives
    // 256. The caller must ensure there are at least four bytes, which dword_check checks first.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Shared DWORD probe. A read error gives Unknown. A missing value is Applied only when
// absent_is_right, which the OrDefault check passes. Data shorter than four bytes is NotApplied,
// and longer data is compared on its first four bytes only. label is what the Applied message
// shows, so GPU checks can name the adapter key instead of the bare value name.
CheckResult dword_check(Hive hive, std::string_view path, const std::string& name,
                        const std::string& label, std::uint32_t wanted, bool absent_is_right) {
    const auto read = reg_read_value(hive, path, name);
    if (!read) {
        return {name + " unreadable: " + read.error().message(), TweakState::Unknown};
    }
    // The read succeeded but holds nothing: the value does not exist.
    if (!*read) {
        if (absent_is_right) {
            return {"not configured, Windows default is correct", TweakState::Applied};
        }
        return {name + " is not set", TweakState::NotApplied};
    }
    if ((*read)->bytes.size() < 4) {
        return {name + " has an unexpected type", TweakState::NotApplied};
    }
    const std::uint32_t actual = first_dword((*read)->bytes);
    if (actual == wanted) {
        return {label + " = " + num(wanted), TweakState::Applied};
    }
    return {name + " = " + num(actual) + " (want " + num(wanted) + ")", TweakState::NotApplied};
}

// With at_least, any value at or above wanted passes; otherwise only exact equality passes.
// Example: actual 50, wanted 100, at_least gives "AC value 50 (want at least 100)" with
// NotApplied.
CheckResult power_check(std::optional<std::uint32_t> actual, std::string_view line,
                        std::uint32_t wanted, bool at_least) {
    if (!actual) {
        return {"power setting unreadable", TweakState::Unknown};
    }
    const std::string prefix = std::string(line) + " value " + num(*actual);
    const bool good = at_least ? *actual >= wanted : *actual == wanted;
    if (good) {
        return {prefix, TweakState::Applied};
    }
    return {prefix + (at_least ? " (want at least " : " (want ") + num(wanted) + ")",
            TweakState::NotApplied};
}

// One overload per probe kind of TweakCheck. std::visit in evaluate_check picks the overload, and
// a probe kind without one would not compile.
struct CheckVisitor {
    CheckResult operator()(const check::RegDwordEquals& c) const {
        return dword_check(c.hive, c.path, c.name, c.name, c.value, false);
    }
    CheckResult operator()(const check::RegDwordEqualsOrDefault& c) const {
        return dword_check(c.hive, c.path, c.name, c.name, c.value, true);
    }
    CheckResult operator()(const check::RegSzEquals& c) const {
        const auto read = reg_read_value(c.hive, c.path, c.name);
        if (!read) {
            return {c.name + " unreadable: " + read.error().message(), TweakState::Unknown};
        }
        if (!*read) {
            return {c.name + " is not set", TweakState::NotApplied};
        }
        // Data that reg_sz_to_string cannot read as a string counts as NotApplied, not Unknown.
        const auto text = reg_sz_to_string(**read);
        if (!text) {
            return {c.name + " has an unexpected type", TweakState::NotApplied};
        }
        if (*text == c.expected) {
            return {c.name + " = \"" + *text + "\"", TweakState::Applied};
        }
        return {c.name + " = \"" + *text + "\" (want \"" + c.expected + "\")",
                TweakState::NotApplied};
    }
    // Inverse probe: the value must be absent. A read error still gives Unknown, so an unreadable
    // key is never reported as Applied.
    CheckResult operator()(const check::RegAbsent& c) const {
        const auto read = reg_read_value(c.hive, c.path, c.name);
        if (!read) {
            return {c.name + " unreadable: " + read.error().message(), TweakState::Unknown};
        }
        if (!*read) {
            return {"not present", TweakState::Applied};
        }
        return {c.name + " is set", TweakState::NotApplied};
    }
    CheckResult operator()(const check::GpuDwordEquals& c) const {
        // Without an adapter of that vendor there is no key to look at, so the state is Unknown
        // rather than NotApplied.
        const auto key = gpu_class_key(c.vendor);
        if (!key) {
            return {"no " + std::string(vendor_name(c.vendor)) + " display adapter found",
                    TweakState::Unknown};
        }
        return dword_check(Hive::Hklm, *key, c.name, gpu_label(c.vendor, c.name), c.value, false);
    }
    CheckResult operator()(const check::AcAtLeast& c) const {
        return power_check(read_active_ac_value(c.subgroup, c.setting), "AC", c.value, true);
    }
    CheckResult operator()(const check::DcAtLeast& c) const {
        return power_check(read_active_dc_value(c.subgroup, c.setting), "DC", c.value, true);
    }
    CheckResult operator()(const check::AcEquals& c) const {
        return power_check(read_active_ac_value(c.subgroup, c.setting), "AC", c.value, false);
    }
    CheckResult operator()(const check::DcEquals& c) const {
        return power_check(read_active_dc_value(c.subgroup, c.setting), "DC", c.value, false);
    }
    CheckResult operator()(const check::ActiveSchemeIn& c) const {
        // Applied when the active plan is any of the listed schemes. Both messages use the plan's
        // display name from scheme_name.
        const auto active = power::active_scheme();
        if (!active) {
            return {"could not read the active power plan", TweakState::Unknown};
        }
        const std::string name(scheme_name(*active));
        if (std::find(c.schemes.begin(), c.schemes.end(), *active) != c.schemes.end()) {
            return {name, TweakState::Applied};
        }
        return {name + " is active", TweakState::NotApplied};
    }
    CheckResult operator()(const check::AllOf& c) const {
        // Starts as Applied with an empty message and folds in each member with std::max, so the
        // state with the highest underlying enum value wins. Messages are joined with "; ". With
        // no members the result stays Applied with an empty message. Each member is evaluated
        // recursively through evaluate_check, so AllOf may nest.
        CheckResult all{"", TweakState::Applied};
        for (std::size_t i = 0; i < c.checks.size(); ++i) {
            const CheckResult member = evaluate_check(c.checks[i]);
            all.message += (i == 0 ? "" : "; ") + member.message;
            all.state = std::max(all.state, member.state);
        }
        return all;
    }
};

// ---- applying ----

// What one apply call has done so far: the recorded operations and the lines.
struct ApplyRun {
    // Holds references to the tweak, journal and writer, and a view of origin, so it must not
    // outlive the apply_tweak call that builds it.
    ApplyRun(const Tweak& row, std::string_view from, bool only_preview, Journal& entries,
             const JournalWriter& writer)
        : tweak(row), origin(from), preview(only_preview), journal(entries), write_ahead(writer) {}

    const Tweak& tweak;
    std::string_view origin;
    bool preview;
    Journal& journal;
    const JournalWriter& write_ahead;
    // Taken once when the run starts, so the entry written ahead and the final entry carry the
    // same time.
    std::uint64_t at = now_unix();
    std::optional<Guid> plan; // where power values are read and written
    // Set when the tweak has a SetScheme action. Together with power_written it decides whether
    // apply_tweak activates run.plan at the end.
    bool switches_plan = false;
    // Set only after a real power write succeeds, so it stays false in preview.
    bool power_written = false;
    // Kept in the order performed; undo and restore_entry walk these backwards.
    std::vector<RestoreOp> ops;
    std::vector<std::string> lines;
    std::size_t ops_written_ahead = 0; // how many of ops journal.json already holds
};

using StepResult = std::expected<void, std::string>;

// Builds the error side of StepResult, so steps can return a message directly.
StepResult fail(std::string message) { return std::unexpected(std::move(message)); }

// Snapshot of the run with every op recorded so far. It is used both for the entry written ahead
// and for the final entry.
JournalEntry entry_of(const ApplyRun& run) {
    return JournalEntry{std::string(run.tweak.id), std::string(run.tweak.title), run.at,
                        std::string(run.origin), run.ops};
}

// Takes the pending entry off the journal again, also when writing throws.
struct PendingEntry {
    Journal& journal;
    // Pushes on construction; the destructor pops the last entry. That is the one pushed here only
    // as long as the writer leaves the number of entries unchanged.
    PendingEntry(Journal& j, JournalEntry entry) : journal(j) {
        journal.entries.push_back(std::move(entry));
    }
    ~PendingEntry() { journal.entries.pop_back(); }
    // Not copyable, so the entry is popped exactly once.
    PendingEntry(const PendingEntry&) = delete;
    PendingEntry& operator=(const PendingEntry&) = delete;
};

// Called before every write: journal.json must already hold the operation that undoes it, or a
// kill right after the write would leave a change nobody can undo.
StepResult write_ahead(ApplyRun& run) {
    // Nothing to do without a writer, or when no op was added since the last save. For example,
    // with three ops and ops_written_ahead at 3, nothing is written.
    if (!run.write_ahead || run.ops_written_ahead == run.ops.size()) {
        return {};
    }
    OsResult<void> written;
    {
        // The scope closes before the result is looked at, so run.journal returns to its earlier
        // entries whether the writer returned or threw. After a successful write, journal.json
        // holds the pending entry while memory does not.
        const PendingEntry pending(run.journal, entry_of(run));
        written = run.write_ahead(run.journal);
    }
    if (!written) {
        return fail("could not write the journal: " + written.error().message());
    }
    // Only a successful save moves the mark, so a failed save is retried at the next write.
    run.ops_written_ahead = run.ops.size();
    return {};
}

// Reads the current value first. A missing value comes back empty and is recorded that way, so
// restoring deletes it. A read error fails before anything is recorded. The op and line are then
// recorded, and only after that comes the write, or the delete when value is empty. In preview the
// op and line stay, but nothing is written.
StepResult registry_step(ApplyRun& run, Hive hive, const std::string& path, const std::string& name,
                         const std::optional<TweakValue>& value, const std::string& label) {
    const auto old = reg_read_value(hive, path, name);
    if (!old) {
        return fail(name + ": " + old.error().message());
    }
    // Recorded before writing so write_ahead can save it. If the write then fails, apply_tweak
    // trims this op off again.
    run.ops.push_back(restore::Reg{hive, path, name, *old});
    run.lines.push_back(value ? label + " -> " + value_text(*value) : "remove " + label);
    if (run.preview) {
        return {};
    }
    if (auto ahead = write_ahead(run); !ahead) {
        return ahead;
    }
    const auto written = value ? reg_write_value(hive, path, name, value_data(*value))
                               : reg_delete_value(hive, path, name);
    if (!written) {
        return fail(label + ": " + written.error().message());
    }
    return {};
}

StepResult gpu_step(ApplyRun& run, GpuVendor vendor, const std::string& name,
                    const std::optional<TweakValue>& value) {
    // The key is looked up on every step. With no matching adapter the step fails before anything
    // is recorded.
    const auto key = gpu_class_key(vendor);
    if (!key) {
        return fail("no " + std::string(vendor_name(vendor)) + " display adapter is installed");
    }
    return registry_step(run, Hive::Hklm, *key, name, value, gpu_label(vendor, name));
}

StepResult power_step(ApplyRun& run, PowerLine line, const Guid& subgroup, const Guid& setting,
                      std::uint32_t value, const TweakAction& step) {
    // The plan is fixed on first use. It is either the closest installed target that apply_tweak
    // chose from the tweak's SetScheme, or the active plan at this moment. All later power steps
    // reuse it, so every value goes into the same plan.
    if (!run.plan) {
        run.plan = power::active_scheme();
        if (!run.plan) {
            return fail("could not read the current power value");
        }
    }
    const auto old = power::read_value(line, *run.plan, subgroup, setting);
    if (!old) {
        return fail("could not read the current power value");
    }
    // The plan GUID goes into the op, so restore_power writes the old value back into this same
    // plan.
    const std::string plan_text = format_guid(*run.plan);
    if (line == PowerLine::ac) {
        run.ops.push_back(
            restore::PowerAc{format_guid(subgroup), format_guid(setting), *old, plan_text});
    } else {
        run.ops.push_back(
            restore::PowerDc{format_guid(subgroup), format_guid(setting), *old, plan_text});
    }
    run.lines.push_back(describe_action(step));
    if (run.preview) {
        return {};
    }
    if (auto ahead = write_ahead(run); !ahead) {
        return ahead;
    }
    if (!power::write_value(line, *run.plan, subgroup, setting, value)) {
        return fail(line == PowerLine::ac ? "could not write the AC power setting"
                                          : "could not write the DC power setting");
    }
    // Only a real write reaches this point; it makes apply_tweak activate the plan at the end.
    run.power_written = true;
    return {};
}

// Records the currently active plan for restoring but does not switch. apply_tweak switches once,
// after every step, so power values written before or after this step all land in run.plan.
// run.plan already holds the closest installed plan, so target differs from requested only when a
// substitute was chosen.
StepResult scheme_step(ApplyRun& run, const Guid& requested) {
    const auto active = power::active_scheme();
    if (!active) {
        return fail("could not read the active power plan");
    }
    run.ops.push_back(restore::Scheme{format_guid(*active)});
    const Guid target = run.plan.value_or(requested);
    if (target == requested) {
        run.lines.push_back("power plan -> " + std::string(scheme_name(requested)));
    } else {
        run.lines.push_back("power plan -> " + std::string(scheme_name(target)) + " (" +
                            std::string(scheme_name(requested)) +
                            " is not installed on this machine, so the closest plan is used)");
    }
    return {};
}

// Dispatch on the action kind. Anything not matched above is taken as SetScheme: std::get throws
// bad_variant_access if another alternative reaches it.
StepResult perform(ApplyRun& run, const TweakAction& step) {
    if (const auto* a = std::get_if<action::RegSet>(&step)) {
        return registry_step(run, a->hive, a->path, a->name, a->value,
                             reg_value_path(a->hive, a->path, a->name));
    }
    if (const auto* a = std::get_if<action::RegDelete>(&step)) {
        return registry_step(run, a->hive, a->path, a->name, std::nullopt,
                             reg_value_path(a->hive, a->path, a->name));
    }
    if (const auto* a = std::get_if<action::GpuSet>(&step)) {
        return gpu_step(run, a->vendor, a->name, a->value);
    }
    if (const auto* a = std::get_if<action::GpuDelete>(&step)) {
        return gpu_step(run, a->vendor, a->name, std::nullopt);
    }
    if (const auto* a = std::get_if<action::PowerAc>(&step)) {
        return power_step(run, PowerLine::ac, a->subgroup, a->setting, a->value, step);
    }
    if (const auto* a = std::get_if<action::PowerDc>(&step)) {
        return power_step(run, PowerLine::dc, a->subgroup, a->setting, a->value, step);
    }
    return scheme_step(run, std::get<action::SetScheme>(step).scheme);
}

// Puts back what an apply did before it failed. Each operation is restored on its own, newest
// first, so one that cannot be restored does not keep the older ones in place. What could not be
// put back stays on record, in the journal and in journal.json, so it can still be undone later
// (also after a restart); once everything is back, journal.json drops the entry written ahead.
void undo(const ApplyRun& run) {
    // single is reused as a one-op entry so restore_entry tries each op alone; left collects the
    // ops that failed.
    JournalEntry single = entry_of(run);
    JournalEntry left = entry_of(run);
    left.restore.clear();
    for (auto op = run.ops.rbegin(); op != run.ops.rend(); ++op) {
        single.restore = {*op};
        if (!restore_entry(single)) {
            // Inserting at the front keeps left in the original oldest-first order while the loop
            // runs newest first. With ops A, B, C where B and C fail, C goes in first, then B goes
            // before it, giving B, C.
            left.restore.insert(left.restore.begin(), *op);
        }
    }
    if (!left.restore.empty()) {
        // The leftover entry goes into the in-memory journal, so a later save keeps it.
        run.journal.entries.push_back(std::move(left));
    }
    // journal.json needs rewriting only if it ever received this run's entry. The rewrite stores
    // the journal as it now is, with the leftover entry if there is one, in place of the entry
    // written ahead.
    if (run.write_ahead && run.ops_written_ahead > 0) {
        // A failure keeps the entry written ahead, which covers at least as much.
        (void)run.write_ahead(run.journal);
    }
}

// Only the first SetScheme action decides the target plan; later ones do not.
std::optional<Guid> first_scheme(const Tweak& tweak) {
    for (const auto& step : tweak.actions) {
        if (const auto* s = std::get_if<action::SetScheme>(&step)) {
            return s->scheme;
        }
    }
    return std::nullopt;
}

// ---- restoring ----

std::expected<std::string, std::string> restore_power(PowerLine line, const std::string& subgroup,
                                                      const std::string& setting,
                                                      std::uint32_t previous,
                                                      const std::optional<std::string>& scheme) {
    const std::string side = line == PowerLine::ac ? "AC" : "DC";
    const std::string failure = "could not restore " + side + " power setting " + setting;
    // All three GUID strings are checked before parse_guid. A bad one fails with the same message
    // as a failed write, naming the setting.
    if (!is_guid_text(subgroup) || !is_guid_text(setting) || (scheme && !is_guid_text(*scheme))) {
        return std::unexpected(failure);
    }
    // The value goes back into the plan it was taken from; older journals did not record it.
    const auto plan = scheme ? std::optional(parse_guid(*scheme)) : power::active_scheme();
    // Without a recorded plan, the active plan is read now. A failed read and a failed write give
    // the same failure.
    if (!plan ||
        !power::write_value(line, *plan, parse_guid(subgroup), parse_guid(setting), previous)) {
        return std::unexpected(failure);
    }
    return "restored " + side + " power value " + setting + " -> " + num(previous);
}

struct RestoreVisitor {
    // A reference into restore_entry, so it learns whether any power value was written back.
    bool& power_restored;

    std::expected<std::string, std::string> operator()(const restore::Reg& op) const {
        const std::string where = key_value_text(op.hive, op.path, op.name);
        // previous holds the data read before the change. When it is empty the value did not exist
        // then, so restoring deletes it.
        if (op.previous) {
            const auto written = reg_write_value(op.hive, op.path, op.name, *op.previous);
            if (!written) {
                return std::unexpected(op.name + " : " + written.error().message());
            }
            return "restored " + where + " = " + describe_reg_data(*op.previous);
        }
        const auto deleted = reg_delete_value(op.hive, op.path, op.name);
        if (!deleted) {
            return std::unexpected(op.name + " : " + deleted.error().message());
        }
        return "removed " + where;
    }
    std::expected<std::string, std::string> operator()(const restore::PowerAc& op) const {
        auto line = restore_power(PowerLine::ac, op.subgroup, op.setting, op.previous, op.scheme);
        // Only a successful restore sets it, and once set it stays true for the rest of the entry.
        power_restored = power_restored || line.has_value();
        return line;
    }
    std::expected<std::string, std::string> operator()(const restore::PowerDc& op) const {
        auto line = restore_power(PowerLine::dc, op.subgroup, op.setting, op.previous, op.scheme);
        power_restored = power_restored || line.has_value();
        return line;
    }
    std::expected<std::string, std::string> operator()(const restore::Scheme& op) const {
        // Switches straight to the recorded plan. This is checked before parse_guid for the same
        // reason as power values.
        if (!is_guid_text(op.previous) || !power::set_active_scheme(parse_guid(op.previous))) {
            return std::unexpected("could not restore the active power plan");
        }
        return "restored power plan: " + std::string(scheme_name(parse_guid(op.previous)));
    }
    std::expected<std::string, std::string> operator()(const restore::FileMove& op) const {
        // Never over a file that is there again: its program may have re-created it.
        const auto moved =
            platform::move_file_no_replace(path_from_utf8(op.from), path_from_utf8(op.to));
        if (!moved) {
            // The rename it undoes never happened (its record is written first), or was undone
            // already: the file is where it belongs.
            std::error_code error;
            // The error_code overloads keep exists from throwing. If checking from reports an
            // error, the && stops there and the move failure is returned. If from is gone and to
            // exists, the op counts as done.
            if (!std::filesystem::exists(path_from_utf8(op.from), error) && !error &&
                std::filesystem::exists(path_from_utf8(op.to), error)) {
                return op.to + " is in place";
            }
            return std::unexpected(op.to + " : " + moved.error().message());
        }
        return "moved back " + op.to;
    }
};

// ---- overlap of change sets ----

// The things an operation wrote, as comparable keys; a power value without its plan stands for
// every plan.
std::vector<std::string> targets_of(const RestoreOp& op) {
    // Registry targets lower-case the path and name, so keys differing only in case collide; for
    // example, path Software\X with name Y becomes reg|<hive>|software\x|y. Power targets
    // upper-case their GUIDs and use "*" when no plan was recorded. Every scheme op maps to the
    // single key "scheme", so any two plan switches overlap. A file move yields both of its paths.
    if (const auto* r = std::get_if<restore::Reg>(&op)) {
        return {"reg|" + std::string(hive_name(r->hive)) + "|" + lower(r->path) + "|" +
                lower(r->name)};
    }
    if (const auto* p = std::get_if<restore::PowerAc>(&op)) {
        return {"ac|" + upper(p->subgroup) + "|" + upper(p->setting) + "|" +
                (p->scheme ? upper(*p->scheme) : "*")};
    }
    if (const auto* p = std::get_if<restore::PowerDc>(&op)) {
        return {"dc|" + upper(p->subgroup) + "|" + upper(p->setting) + "|" +
                (p->scheme ? upper(*p->scheme) : "*")};
    }
    if (std::holds_alternative<restore::Scheme>(op)) {
        return {"scheme"};
    }
    const auto& f = std::get<restore::FileMove>(op);
    return {"file|" + lower(f.from), "file|" + lower(f.to)};
}

bool same_target(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    // Power values: equal apart from the plan, and one of them without a plan.
    const bool power = (a.starts_with("ac|") || a.starts_with("dc|")) && a.size() > 2 &&
                       b.size() > 2 && a.substr(0, 3) == b.substr(0, 3);
    if (!power) {
        return false;
    }
    // GUIDs contain no '|', so the last '|' separates the plan. For example, ac|S|T|* matches
    // ac|S|T|P1, while ac|S|T|P1 and ac|S|T|P2 were already unequal above and do not match here.
    const auto a_cut = a.rfind('|');
    const auto b_cut = b.rfind('|');
    return a.substr(0, a_cut) == b.substr(0, b_cut) &&
           (a.substr(a_cut + 1) == "*" || b.substr(b_cut + 1) == "*");
}

// Flattens the targets of every op in the entry; duplicates are kept.
std::vector<std::string> targets_of(const JournalEntry& entry) {
    std::vector<std::string> all;
    for (const auto& op : entry.restore) {
        for (auto& target : targets_of(op)) {
            all.push_back(std::move(target));
        }
    }
    return all;
}

} // namespace

CheckResult evaluate_check(const TweakCheck& check) {
    return std::visit(CheckVisitor{}, check.probe);
}

// Only the tweak's own probe is evaluated.
CheckResult check_tweak(const Tweak& tweak) { return evaluate_check(tweak.check); }

// Checks every catalogue row in catalogue order. Each status keeps a pointer to its row, which
// stays valid because the catalogue rows live for the whole program.
std::vector<TweakStatus> tweak_statuses(const MachineFacts& facts) {
    std::vector<TweakStatus> statuses;
    for (const auto& tweak : tweak_catalog()) {
        CheckResult result = check_tweak(tweak);
        statuses.push_back(TweakStatus{tweak.fit(facts), std::move(result.message), result.state,
                                       &tweak, needs_elevation(tweak)});
    }
    return statuses;
}

// Linear search for an exact id match; the first match wins, and nullptr means no such id.
const Tweak* tweak_by_id(std::string_view id) {
    for (const auto& tweak : tweak_catalog()) {
        if (tweak.id == id) {
            return &tweak;
        }
    }
    return nullptr;
}

std::vector<const Tweak*> recommended_tweaks(const MachineFacts& facts) {
    std::vector<const Tweak*> rows;
    for (const auto& tweak : tweak_catalog()) {
        // A row is recommended only when it is Safe, needs no restart and Fits the machine.
        if (tweak.risk == Risk::Safe && !tweak.needs_restart &&
            tweak.fit(facts).kind == TweakFit::Kind::Fits) {
            rows.push_back(&tweak);
        }
    }
    return rows;
}

// Visits the subkeys whose names are exactly four ASCII digits, such as 0000 or 0001, in the order
// reg_list_subkeys returns them. It skips a subkey with no ProviderName and one whose DriverDesc
// mentions "basic display", then matches the vendor by substring on lower-cased text and returns
// the first hit. Any vendor other than Nvidia and Amd, Other included, matches on "intel".
std::optional<std::string> gpu_class_key(GpuVendor vendor) {
    for (const auto& sub : reg_list_subkeys(Hive::Hklm, display_class_key)) {
        if (sub.size() != 4 ||
            !std::all_of(sub.begin(), sub.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const std::string path = std::string(display_class_key) + "\\" + sub;
        const std::string provider =
            lower(reg_read_string(Hive::Hklm, path, "ProviderName").value_or(""));
        const std::string desc =
            lower(reg_read_string(Hive::Hklm, path, "DriverDesc").value_or(""));
        if (desc.find("basic display") != std::string::npos || provider.empty()) {
            continue;
        }
        const auto has = [](const std::string& text, std::string_view part) {
            return text.find(part) != std::string::npos;
        };
        bool match = false;
        if (vendor == GpuVendor::Nvidia) {
            match = has(provider, "nvidia");
        } else if (vendor == GpuVendor::Amd) {
            match = has(provider, "advanced micro devices") || has(provider, "ati technologies") ||
                    has(desc, "radeon");
        } else {
            match = has(provider, "intel");
        }
        if (match) {
            return path;
        }
    }
    return std::nullopt;
}

// One line per action. Power lines show only the setting GUID, not the subgroup; power_step
// records this text for its preview line.
std::string describe_action(const TweakAction& step) {
    if (const auto* a = std::get_if<action::RegSet>(&step)) {
        return "set " + key_value_text(a->hive, a->path, a->name) + " = " + value_text(a->value);
    }
    if (const auto* a = std::get_if<action::RegDelete>(&step)) {
        return "delete " + key_value_text(a->hive, a->path, a->name);
    }
    if (const auto* a = std::get_if<action::GpuSet>(&step)) {
        return "set " + gpu_label(a->vendor, a->name) + " = " + value_text(a->value);
    }
    if (const auto* a = std::get_if<action::GpuDelete>(&step)) {
        return "remove " + gpu_label(a->vendor, a->name);
    }
    if (const auto* a = std::get_if<action::PowerAc>(&step)) {
        return "AC power " + format_guid(a->setting) + " = " + num(a->value);
    }
    if (const auto* a = std::get_if<action::PowerDc>(&step)) {
        return "DC power " + format_guid(a->setting) + " = " + num(a->value);
    }
    return "power plan -> " + std::string(scheme_name(std::get<action::SetScheme>(step).scheme));
}

Outcome<ApplyOutcome> apply_tweak(const Tweak& tweak, Journal& journal, std::string_view origin,
                                  bool preview, const JournalWriter& write_ahead_writer) {
    // Elevation matters only for real runs, so a preview works without an administrator.
    if (!preview && needs_elevation(tweak) && !platform::is_elevated()) {
        return std::unexpected(std::string(tweak.title) +
                               " needs an administrator: restart Varnowlet as administrator to "
                               "change it.");
    }
    ApplyRun run{tweak, origin, preview, journal, write_ahead_writer};
    // The target plan is chosen before any step, so power steps write into the plan that is
    // activated at the end.
    if (const auto requested = first_scheme(tweak)) {
        run.plan = closest_installed_scheme(*requested);
        run.switches_plan = true;
    }
    for (const auto& step : tweak.actions) {
        // Remembered so the failing step's own op can be dropped before undoing.
        const auto recorded = run.ops.size();
        if (auto done = perform(run, step); !done) {
            if (!preview) {
                // A write that failed changed nothing, and writing its old value back would
                // fail the same way.
                run.ops.resize(recorded);
                undo(run);
            }
            // In preview a failing step also stops the run, but nothing was written, so nothing is
            // undone.
            return std::unexpected(done.error());
        }
    }
    // Runs after all steps. The save covers the scheme op, which scheme_step records without
    // saving. Activating run.plan then performs the switch, or, when only values were written,
    // re-activates the plan they went into.
    if (!preview && (run.switches_plan || run.power_written)) {
        if (auto ahead = write_ahead(run); !ahead) {
            undo(run);
            return std::unexpected(ahead.error());
        }
        // run.plan is set here either by the SetScheme target or by power_step on its first use.
        if (!run.plan || !power::set_active_scheme(*run.plan)) {
            // A switch that failed changed nothing: only the values written go back.
            std::erase_if(run.ops, [](const RestoreOp& op) {
                return std::holds_alternative<restore::Scheme>(op);
            });
            undo(run);
            return std::unexpected(std::string("could not switch the power plan"));
        }
    }
    if (!preview) {
        // The final entry goes into memory only; saving it is left to the caller.
        journal.entries.push_back(entry_of(run));
    }
    return ApplyOutcome{std::move(run.lines), preview};
}

// Appends the entry and saves it, so the caller can make the change afterwards with its undo
// already on record. If the write fails or throws, the entry is popped again and memory matches
// what was there before the call. Without a writer, the entry stays and the result is success.
Outcome<void> record_ahead(JournalEntry entry, Journal& journal, const JournalWriter& write_ahead) {
    journal.entries.push_back(std::move(entry));
    if (!write_ahead) {
        return {};
    }
    OsResult<void> written;
    try {
        written = write_ahead(journal);
    } catch (...) {
        journal.entries.pop_back();
        throw;
    }
    if (!written) {
        journal.entries.pop_back();
        return std::unexpected("could not write the journal: " + written.error().message());
    }
    return {};
}

// Repeated ids count once. Unknown ids and tweaks whose check already reports Applied are skipped
// with a reason. Unknown and NotApplied states are applied. A failed apply is recorded as skipped
// with its error and the batch goes on; in preview, a tweak whose steps could be read counts as
// applied.
BatchReport apply_tweaks(const std::vector<std::string>& ids, Journal& journal,
                         std::string_view origin, bool preview, const JournalWriter& write_ahead) {
    BatchReport report;
    report.preview = preview;
    std::set<std::string> seen;
    for (const auto& id : ids) {
        if (!seen.insert(id).second) {
            continue;
        }
        const Tweak* tweak = tweak_by_id(id);
        if (!tweak) {
            report.skipped.emplace_back(id, "unknown tweak id");
            continue;
        }
        if (check_tweak(*tweak).state == TweakState::Applied) {
            report.skipped.emplace_back(id, "already on");
            continue;
        }
        const auto applied = apply_tweak(*tweak, journal, origin, preview, write_ahead);
        if (applied) {
            report.applied.push_back(id);
        } else {
            report.skipped.emplace_back(id, applied.error());
        }
    }
    return report;
}

std::string batch_summary(const BatchReport& report) {
    const auto applied = report.applied.size();
    const auto skipped = report.skipped.size();
    if (report.preview) {
        // Example: a preview with 1 applied and 2 skipped gives "would apply 1 change, 2 left
        // alone".
        return "would apply " + num(applied) + " change" + (applied == 1 ? "" : "s") + ", " +
               num(skipped) + " left alone";
    }
    return num(applied) + " applied, " + num(skipped) + " left alone";
}

std::optional<std::size_t> newer_overlapping_entry(const Journal& journal, std::size_t index) {
    // An index past the end has nothing to compare.
    if (index >= journal.entries.size()) {
        return std::nullopt;
    }
    const auto mine = targets_of(journal.entries[index]);
    // The post-decrement compares first, so with 5 entries and index 2, later takes 4 and then 3:
    // newest first, stopping just after index.
    for (std::size_t later = journal.entries.size(); later-- > index + 1;) {
        for (const auto& theirs : targets_of(journal.entries[later])) {
            const bool overlap = std::any_of(mine.begin(), mine.end(), [&](const std::string& t) {
                return same_target(t, theirs);
            });
            if (overlap) {
                return later;
            }
        }
    }
    return std::nullopt;
}

Outcome<RevertReport> revert_tweak(std::string_view id, Journal& journal, bool preview) {
    auto& entries = journal.entries;
    // Searches from the back, so the newest entry with this id is the one undone.
    const auto found = std::find_if(entries.rbegin(), entries.rend(),
                                    [&](const JournalEntry& entry) { return entry.id == id; });
    if (found == entries.rend()) {
        return std::unexpected("nothing recorded for " + std::string(id));
    }
    // base() points one past the match, hence the minus one. With 3 entries and a match on the
    // last, base is end, the distance is 3 and the index is 2.
    const auto index = static_cast<std::size_t>(std::distance(entries.begin(), found.base()) - 1);
    // A copy, because the entry is erased below while its name and ops are still needed.
    const JournalEntry entry = entries[index];
    if (const auto newer = newer_overlapping_entry(journal, index)) {
        return std::unexpected("cannot undo " + entry.name + " yet: " + entries[*newer].name +
                               " changed the same setting later - undo that first");
    }
    RevertReport report;
    // Previews pass the overlap check above too, so they report the same refusal a real undo
    // would.
    if (preview) {
        const auto count = entry.restore.size();
        report.done.push_back("would undo " + entry.name + " (" + num(count) + " operation" +
                              (count == 1 ? "" : "s") + ")");
        return report;
    }
    // On failure the entry stays in the journal, even though ops newer than the failing one were
    // already put back.
    auto restored = restore_entry(entry);
    if (!restored) {
        return std::unexpected(restored.error());
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    report.done = std::move(*restored);
    return report;
}

// Undoes entries newest first and stops at the first entry that fails, leaving it and all older
// ones in the journal. Each line in done shows the entry name and how many lines its restore
// produced.
RevertReport revert_everything(Journal& journal) {
    RevertReport report;
    while (!journal.entries.empty()) {
        const JournalEntry entry = journal.entries.back();
        auto restored = restore_entry(entry);
        if (!restored) {
            report.failures.push_back(entry.name + ": " + restored.error());
            break;
        }
        journal.entries.pop_back();
        report.done.push_back(entry.name + ": " + num(restored->size()));
    }
    return report;
}

Outcome<std::vector<std::string>> restore_entry(const JournalEntry& entry) {
    // An entry with no ops counts as restored, with a note instead of an error.
    if (entry.restore.empty()) {
        return std::vector<std::string>{entry.name + " had no recorded changes"};
    }
    std::vector<std::string> lines;
    bool power_restored = false;
    // Newest op first. The first failure is returned at once, and older ops are not tried.
    for (auto op = entry.restore.rbegin(); op != entry.restore.rend(); ++op) {
        auto line = std::visit(RestoreVisitor{power_restored}, *op);
        if (!line) {
            return std::unexpected(line.error());
        }
        lines.push_back(std::move(*line));
    }
    // After any power value is written back, the current plan is activated again so the values
    // take effect. If that fails, the whole restore reports failure.
    if (power_restored) {
        const auto active = power::active_scheme();
        if (!active || !power::set_active_scheme(*active)) {
            return std::unexpected(
                std::string("could not make the restored power values take effect"));
        }
    }
    return lines;
}

} // namespace varnowlet
