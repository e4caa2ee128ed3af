/*
 * Lowers the priority of background processes that take a heavy share of the machine and puts it
 * back once they calm down, and can raise the window in front from normal to above normal. Each
 * tick drops state for exited processes and ends a focus boost whose process left the front. It
 * then walks the rows, sending held processes to balance_held and other heavy ones to
 * balance_free, which call demote, throttle and restore through PriorityControl. The held, heavy
 * and calm maps and focus persist across ticks in memory only; enabled, exclusions, the boost
 * setting and the newest-first log go through probalance.json.
 */
#include "automation/probalance.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/util.h"
#include "platform/anticheat.h"
#include "platform/data_folder.h"

namespace varnowlet {

namespace {

// Shares are percent of the whole machine: a free process at or above 25 counts as heavy, and a
// held one at or below 8 counts as calm.
constexpr float heavy_share = 25.0f;
constexpr float calm_share = 8.0f;
// Consecutive heavy samples before a demotion, samples above heavy_share while held before the
// drop to idle, and consecutive calm samples before a restore.
constexpr std::uint32_t demote_after = 2;
constexpr std::uint32_t throttle_at = 10;
constexpr std::uint32_t restore_after = 6;

// The index is the Tilt value in both directions, so this order must follow the enum.
constexpr std::array<const char*, 4> tilt_names{"Demoted", "Restored", "Boosted", "Throttled"};

// Rounded to a whole number, so a share of 37.6 prints as "38".
std::string percent(float share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(share));
    return text;
}

Tilt tilt_from_name(const std::string& name) {
    for (std::size_t i = 0; i < tilt_names.size(); ++i) {
        if (name == tilt_names[i]) {
            return static_cast<Tilt>(i);
        }
    }
    throw store::FormatError("unknown variant `" + name +
                             "`, expected one of `Demoted`, `Restored`, `Boosted`, `Throttled`");
}

// Takes either a plain name or an object with exactly one key; that key is the name and its value
// is ignored.
Tilt tilt_from_json(const store::Json& value) {
    if (value.is_object()) {
        if (value.size() != 1) {
            throw store::FormatError("expected a tilt variant name");
        }
        return tilt_from_name(value.begin().key());
    }
    return tilt_from_name(store::to_string(value));
}

// Reads either a six-element array in the order at, pid, name, tilt, share, detail, or an object
// with those keys; entry_to_json always writes the object form.
Entry entry_from_json(const store::Json& json) {
    if (json.is_array()) {
        if (json.size() != 6) {
            throw store::FormatError("expected an entry of 6 values, found " +
                                     std::to_string(json.size()));
        }
        return Entry{store::to_u64(json[0]),  store::to_u32(json[1]), store::to_string(json[2]),
                     tilt_from_json(json[3]), store::to_f32(json[4]), store::to_string(json[5])};
    }
    return Entry{store::to_u64(store::member(json, "at")),
                 store::to_u32(store::member(json, "pid")),
                 store::to_string(store::member(json, "name")),
                 tilt_from_json(store::member(json, "tilt")),
                 store::to_f32(store::member(json, "share")),
                 store::to_string(store::member(json, "detail"))};
}

store::Json entry_to_json(const Entry& entry) {
    store::Json json = store::Json::object();
    json["at"] = entry.at;
    json["pid"] = entry.pid;
    json["name"] = entry.name;
    json["tilt"] = tilt_names[static_cast<std::size_t>(entry.tilt)];
    json["share"] = store::from_f32(entry.share);
    json["detail"] = entry.detail;
    return json;
}

// Also true for an empty string, so rows with no name are skipped.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

bool contains(const std::vector<std::uint32_t>& pids, std::uint32_t pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

} // namespace

// The handle asks for set and query rights together, so a process that does not grant both comes
// back as nullopt, the same as one that cannot be opened.
std::optional<std::uint32_t> WinPriorityControl::get_priority_class(std::uint32_t pid) {
    const auto process = platform::open_process(pid, process_access::set_information |
                                                         process_access::query_limited_information);
    if (!process) {
        return std::nullopt;
    }
    // A failed read gives 0, which matches no class the balancer compares with.
    return platform::get_priority_class(*process).value_or(0);
}

bool WinPriorityControl::set_priority_class(std::uint32_t pid, std::uint32_t priority) {
    const auto process = platform::open_process(pid, process_access::set_information |
                                                         process_access::query_limited_information);
    return process && platform::set_priority_class(*process, priority);
}

std::string_view priority_class_name(std::uint32_t priority) {
    switch (priority) {
    case priority_class::idle:
        return "idle";
    case priority_class::below_normal:
        return "below normal";
    case priority_class::normal:
        return "normal";
    case priority_class::above_normal:
        return "above normal";
    case priority_class::high:
        return "high";
    case priority_class::realtime:
        return "realtime";
    default:
        return "unknown";
    }
}

store::Json probalance_to_json(const ProBalanceSaved& saved) {
    store::Json json = store::Json::object();
    json["enabled"] = saved.enabled;
    json["log"] = store::from_list(saved.log, entry_to_json);
    json["exclusions"] = saved.exclusions;
    json["boost_foreground"] = saved.boost_foreground;
    return json;
}

// enabled is required; log, exclusions and boost_foreground keep the ProBalanceSaved defaults when
// missing.
ProBalanceSaved probalance_from_json(const store::Json& json) {
    ProBalanceSaved saved;
    saved.enabled = store::to_bool(store::member(json, "enabled"));
    if (const auto* log = store::defaulted_member(json, "log")) {
        saved.log = store::to_list(*log, entry_from_json);
    }
    if (const auto* exclusions = store::defaulted_member(json, "exclusions")) {
        saved.exclusions = store::to_list(*exclusions, store::to_string);
    }
    if (const auto* boost = store::defaulted_member(json, "boost_foreground")) {
        saved.boost_foreground = store::to_bool(*boost);
    }
    return saved;
}

std::filesystem::path probalance_path() { return data_file("probalance.json"); }

// Exclusions are turned into exe_key form here, so is_excluded can compare keys directly. A
// logical_processors of 0 becomes 1, so the share division in tick never divides by zero.
ProBalance ProBalance::load(std::uint64_t logical_processors) {
    const auto saved =
        store::load_value(probalance_path(), ProBalanceSaved{}, probalance_from_json);
    ProBalance state;
    state.enabled = saved.enabled;
    state.log = saved.log;
    state.boost_foreground = saved.boost_foreground;
    for (const auto& exclusion : saved.exclusions) {
        state.exclusions.push_back(exe_key(exclusion));
    }
    state.logical_processors =
        logical_processors == 0 ? 1.0f : static_cast<float>(logical_processors);
    return state;
}

std::expected<void, std::string> ProBalance::save() {
    const ProBalanceSaved saved{enabled, log, exclusions, boost_foreground};
    if (auto written = store::save_document(probalance_path(), probalance_to_json(saved));
        !written) {
        std::string message = "could not save probalance.json: " + written.error().message();
        save_error_ = message;
        return std::unexpected(std::move(message));
    }
    save_error_.reset();
    return {};
}

std::optional<std::string> ProBalance::take_save_error() {
    auto error = std::move(save_error_);
    save_error_.reset();
    return error;
}

// For callers with no way to report a failure; the error stays in save_error_ for take_save_error.
void ProBalance::save_quietly() { (void)save(); }

std::vector<Entry> ProBalance::tick(const std::vector<ProcessRow>& rows,
                                    std::optional<std::uint32_t> foreground,
                                    const std::vector<std::uint32_t>& skip,
                                    const std::vector<Rule>& rules, PriorityControl& control) {
    std::vector<Entry> kept;
    // While disabled nothing is read or changed; held processes stay as set_enabled left them.
    if (!enabled) {
        return kept;
    }
    // 1. Forget processes that are gone.
    std::vector<std::uint32_t> present;
    present.reserve(rows.size());
    for (const auto& row : rows) {
        present.push_back(row.pid);
    }
    // Sorted so that each gone check below is a binary search instead of a scan.
    std::sort(present.begin(), present.end());
    const auto gone = [&](std::uint32_t pid) {
        return !std::binary_search(present.begin(), present.end(), pid);
    };
    std::erase_if(held, [&](const auto& item) {
        // A held process that exited takes its calm count with it, and nothing is restored because
        // the pid no longer exists.
        if (gone(item.first)) {
            calm.erase(item.first);
            return true;
        }
        return false;
    });
    std::erase_if(heavy, [&](const auto& item) { return gone(item.first); });

    // 2. The focus boost lasts while its process is in front.
    if (focus && !(foreground && *foreground == focus->pid && !gone(focus->pid))) {
        if (auto entry = release_focus("focus moved", control)) {
            kept.push_back(std::move(*entry));
        }
    }

    if (foreground) {
        // 4. Raise the focused window.
        if (boost_foreground && !focus && !rows.empty()) {
            const auto front = std::find_if(rows.begin(), rows.end(), [&](const ProcessRow& row) {
                return row.pid == *foreground;
            });
            if (front != rows.end() && !rule_sets_level_for(rules, front->name)) {
                if (auto entry = raise_focus(*front, control)) {
                    kept.push_back(std::move(*entry));
                }
            }
        }
        // 5. Background processes.
        for (const auto& row : rows) {
            // The foreground pid is skipped, so a held process brought to the front stays held but
            // is neither throttled nor restored while it is there.
            if (row.pid == 0 || row.is_protected || row.pid == *foreground ||
                contains(skip, row.pid)) {
                continue;
            }
            // A cpu value of 200 on 8 logical processors gives 25, which counts as heavy.
            const float share = row.cpu / logical_processors;
            const bool is_held = held.contains(row.pid);
            if (!is_held && share < heavy_share) {
                heavy.erase(row.pid); // a light sample: its streak, if any, starts again
                continue;
            }
            // The name checks cost more, so only rows that may be acted on pay for them.
            if (blank(row.name) || is_excluded(row.name) || is_anticheat_process(row.name) ||
                rule_sets_level_for(rules, row.name)) {
                // A held process whose name becomes excluded or ruled is skipped here as well, so
                // it keeps its class until it exits or the balancer is switched off.
                continue;
            }
            if (is_held) {
                balance_held(row, share, control, kept);
            } else {
                balance_free(row, share, control, kept);
            }
        }
    }

    // 6. Log newest first and save once.
    if (!kept.empty()) {
        // Inserted one by one at the front, so this tick's last entry ends up first; trimming
        // after each insert keeps the log at log_cap.
        for (const auto& entry : kept) {
            log.insert(log.begin(), entry);
            if (log.size() > log_cap) {
                log.resize(log_cap);
            }
        }
        save_quietly();
    }
    return kept;
}

// Boosts only from normal, so a read that fails or any other class leaves the process alone; a
// held process is never boosted, so one pid is never both held and boosted.
std::optional<Entry> ProBalance::raise_focus(const ProcessRow& row, PriorityControl& control) {
    if (row.is_protected || is_anticheat_process(row.name) || is_excluded(row.name) ||
        held.contains(row.pid)) {
        return std::nullopt;
    }
    const auto current = control.get_priority_class(row.pid);
    if (current != priority_class::normal ||
        !control.set_priority_class(row.pid, priority_class::above_normal)) {
        return std::nullopt;
    }
    // previous_class is always normal here, and release_focus writes it back.
    focus = FocusBoost{row.pid, priority_class::normal, row.name};
    return Entry{clock(),
                 row.pid,
                 row.name,
                 Tilt::Boosted,
                 row.cpu / logical_processors,
                 "focused window, priority normal -> above normal"};
}

// heavy_streak counts samples strictly above 25, and any other sample resets it; calm needs
// samples at or below 8, and any sample above resets it. A sample of 15 resets both. Six calm
// samples in a row restore the process on the sixth.
void ProBalance::balance_held(const ProcessRow& row, float share, PriorityControl& control,
                              std::vector<Entry>& kept) {
    auto& record = held.at(row.pid);
    record.share = share;
    if (share > heavy_share) {
        record.heavy_streak += 1;
        // Only the sample that makes the streak exactly 10 tries; if that throttle is refused,
        // later samples do not try again until the streak restarts from 0.
        if (record.heavy_streak == throttle_at) {
            if (auto entry = throttle(row.pid, record, share, control)) {
                kept.push_back(std::move(*entry));
            }
        }
    } else {
        record.heavy_streak = 0;
    }
    if (share <= calm_share) {
        auto& count = calm[row.pid];
        count += 1;
        if (count >= restore_after) {
            if (auto entry = restore(row.pid, "calmed down", control)) {
                kept.push_back(std::move(*entry));
            }
        }
    } else {
        calm[row.pid] = 0;
    }
}

std::optional<Entry> ProBalance::throttle(std::uint32_t pid, HeldProcess& record, float share,
                                          PriorityControl& control) {
    // Starts only from below normal, the class demote sets, so a process already throttled to idle
    // is not written again.
    if (record.current_class != priority_class::below_normal) {
        return std::nullopt;
    }
    // Only from the class the balancer set: a class changed by hand in the meantime is the
    // user's. The process stays held, so it is not demoted again as a free one, and the restore
    // finds the changed class and lets it go without a write.
    if (control.get_priority_class(pid) != record.current_class) {
        return std::nullopt;
    }
    if (!control.set_priority_class(pid, priority_class::idle)) {
        return std::nullopt;
    }
    // From now on restore compares against idle, while previous_class still holds the class from
    // before the demotion, which restore puts back.
    record.current_class = priority_class::idle;
    return Entry{
        clock(),
        pid,
        record.name,
        Tilt::Throttled,
        share,
        "still " + percent(share) + "% after demotion, dropped to idle until it calms down"};
}

void ProBalance::balance_free(const ProcessRow& row, float share, PriorityControl& control,
                              std::vector<Entry>& kept) {
    // Two samples in a row at 30% demote on the second. While max_held processes are held the
    // count keeps growing, so a still-heavy process is demoted on the first sample after a slot
    // frees.
    if (share >= heavy_share) {
        auto& count = heavy[row.pid];
        count += 1;
        if (count >= demote_after && held.size() < max_held) {
            if (auto entry = demote(row, share, control)) {
                kept.push_back(std::move(*entry));
            }
        }
    } else {
        heavy[row.pid] = 0;
    }
}

std::optional<Entry> ProBalance::demote(const ProcessRow& row, float share,
                                        PriorityControl& control) {
    // A class that cannot be read, or one already at idle or below normal, is left alone, so
    // processes that lowered themselves are never held.
    const auto current = control.get_priority_class(row.pid);
    if (!current || *current == priority_class::idle || *current == priority_class::below_normal) {
        return std::nullopt;
    }
    if (!control.set_priority_class(row.pid, priority_class::below_normal)) {
        return std::nullopt;
    }
    const auto now = clock();
    // held_at feeds held_rows; the streak maps are zeroed so the held logic counts from scratch.
    held[row.pid] = HeldProcess{row.name, now, *current, priority_class::below_normal, share, 0};
    calm[row.pid] = 0;
    heavy[row.pid] = 0;
    return Entry{now,
                 row.pid,
                 row.name,
                 Tilt::Demoted,
                 share,
                 percent(share) + "% of the machine in the background, priority " +
                     std::string(priority_class_name(*current)) + " -> below normal"};
}

std::optional<Entry> ProBalance::restore(std::uint32_t pid, std::string_view reason,
                                         PriorityControl& control) {
    const auto found = held.find(pid);
    if (found == held.end()) {
        return std::nullopt;
    }
    // The record and calm count are taken out before the read, so every path except a failed write
    // ends with the process free.
    const HeldProcess record = found->second;
    held.erase(found);
    const auto calm_entry = calm.find(pid);
    const std::uint32_t calm_count = calm_entry == calm.end() ? 0 : calm_entry->second;
    calm.erase(pid);
    if (control.get_priority_class(pid) != record.current_class) {
        return std::nullopt; // changed by someone else: theirs now
    }
    if (!control.set_priority_class(pid, record.previous_class)) {
        // Still held, and its calm count keeps growing, so the next pass tries again.
        held.emplace(pid, record);
        calm[pid] = calm_count;
        return std::nullopt;
    }
    return Entry{clock(),
                 pid,
                 record.name,
                 Tilt::Restored,
                 0.0f,
                 std::string(reason) + ", back to " +
                     std::string(priority_class_name(record.previous_class))};
}

std::optional<Entry> ProBalance::release_focus(std::string_view reason, PriorityControl& control) {
    if (!focus) {
        return std::nullopt;
    }
    // Cleared before the read, so a boost whose class was changed elsewhere is dropped without a
    // write; only a failed write puts it back for the next tick.
    const FocusBoost boost = *focus;
    focus.reset();
    if (control.get_priority_class(boost.pid) != priority_class::above_normal) {
        return std::nullopt;
    }
    if (!control.set_priority_class(boost.pid, boost.previous_class)) {
        focus = boost;
        return std::nullopt;
    }
    return Entry{clock(),
                 boost.pid,
                 boost.name,
                 Tilt::Restored,
                 0.0f,
                 std::string(reason) + ", back to " +
                     std::string(priority_class_name(boost.previous_class))};
}

std::expected<void, std::string> ProBalance::set_enabled(bool on, PriorityControl& control) {
    enabled = on;
    if (on) {
        return {};
    }
    // Switching off restores every held process and the focus boost. The pids are copied first
    // because restore erases from held and may re-insert into it. These restores add no log
    // entries.
    std::vector<std::uint32_t> pids;
    for (const auto& [pid, record] : held) {
        pids.push_back(pid);
    }
    for (const auto pid : pids) {
        (void)restore(pid, "switched off", control);
    }
    (void)release_focus("switched off", control);
    heavy.clear();
    calm.clear();
    return save();
}

std::expected<void, std::string> ProBalance::set_boost_foreground(bool on,
                                                                  PriorityControl& control) {
    boost_foreground = on;
    if (!on) {
        (void)release_focus("focus boost off", control);
    }
    return save();
}

bool ProBalance::is_excluded(std::string_view name) const {
    // Compares the exe_key form, the same form that load and add_exclusion store.
    const auto key = exe_key(name);
    return std::find(exclusions.begin(), exclusions.end(), key) != exclusions.end();
}

bool ProBalance::add_exclusion(std::string_view name) {
    auto key = exe_key(name);
    // An empty key or one already listed is refused; the list is sorted again after each add.
    if (key.empty() || std::find(exclusions.begin(), exclusions.end(), key) != exclusions.end()) {
        return false;
    }
    exclusions.push_back(std::move(key));
    std::sort(exclusions.begin(), exclusions.end());
    save_quietly();
    return true;
}

bool ProBalance::remove_exclusion(std::string_view name) {
    const auto key = exe_key(name);
    // std::erase removes every equal key and returns how many it removed, so 0 means the key was
    // not listed.
    if (std::erase(exclusions, key) == 0) {
        return false;
    }
    save_quietly();
    return true;
}

std::vector<HeldRow> ProBalance::held_rows() const {
    const auto now = clock();
    std::vector<HeldRow> rows;
    for (const auto& [pid, record] : held) {
        // Held time is clamped to 0 if the clock ran back since the demotion.
        rows.push_back(HeldRow{record.name, now >= record.held_at ? now - record.held_at : 0, pid,
                               record.share, record.previous_class});
    }
    // Heaviest share first; the sort is stable, so ties keep the held map's order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HeldRow& a, const HeldRow& b) { return a.share > b.share; });
    return rows;
}

std::string ProBalance::status_text() const {
    if (!enabled) {
        return "off - background processes keep whatever priority they ask for";
    }
    std::string text = held.empty() ? std::string("on, nothing held down")
                                    : "on, " + std::to_string(held.size()) + " process" +
                                          (held.size() == 1 ? "" : "es") + " held down";
    if (boost_foreground) {
        text += ", focus boosted";
    }
    if (!exclusions.empty()) {
        text += ", " + std::to_string(exclusions.size()) + " excluded";
    }
    return text;
}

} // namespace varnowlet
