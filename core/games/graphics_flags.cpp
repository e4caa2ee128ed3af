/*
 * Reads, merges and writes two per-executable values under HKCU: a semicolon-separated preference
 * list and a space-separated compatibility-layer list, each stored under the executable's path as
 * the value name. The public setters build a FlagChange and pass journalled_write a merge
 * function. journalled_write reads the old value, records it in the journal ahead of any change,
 * and only then writes the merged text, or deletes the value when the merge returns none. The
 * merge functions work on text alone, and the two readers check the current value with a plain
 * substring search.
 */
#include "games/graphics_flags.h"

#include <vector>

#include "common/unicode.h"
#include "common/util.h"
#include "games/game_files.h"
#include "platform/registry.h"

namespace varnowlet {

namespace {

// The pair name that marks an existing preference pair; it is compared without ASCII case, after
// trimming blanks.
constexpr std::string_view gpu_pair_key = "GpuPreference";
// The exact pair that is inserted for high; gpu_preference_is_high searches for this text with
// case.
constexpr std::string_view gpu_high_pair = "GpuPreference=2";

// Splits at any one of the separator bytes and drops empty pieces, so "a;;b;" gives "a" and "b".
// The pieces are views into text, so text must outlive them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto at = text.find_first_of(separators, start);
        const auto piece = text.substr(start, at == std::string_view::npos ? at : at - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (at == std::string_view::npos) {
            break;
        }
        start = at + 1;
    }
    return pieces;
}

// Only spaces and tabs are trimmed; other white space stays part of the text.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The name is everything before the first '=', or the whole pair when it has none, so "
// gpupreference =1" also counts as a preference pair.
bool is_gpu_pair(std::string_view pair) {
    const auto name = trim_blanks(pair.substr(0, pair.find('=')));
    return game_files::equal_ascii_nocase(name, gpu_pair_key);
}

// The value's text when it holds text; none when absent or of another type.
std::optional<std::string> text_of(const std::optional<RegData>& value) {
    if (!value || (value->vtype != reg_type::sz && value->vtype != reg_type::expand_sz)) {
        return std::nullopt;
    }
    return reg_sz_to_string(*value);
}

// key_path is the HKCU key, id_prefix is put in front of the lower-cased executable to form the
// journal id, and name is the text shown for the change.
struct FlagChange {
    std::string_view key_path;
    std::string id_prefix;
    std::string name;
};

// The order is read, record, write. A failed read or a failed journal write returns before the
// registry is touched, so every change that is made has its old value on record.
Outcome<void> journalled_write(
    std::string_view exe, const FlagChange& change,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& merge,
    Journal& journal, const JournalWriter& write_ahead) {
    // The value name is the executable path itself, as given.
    auto read = reg_read_value(Hive::Hkcu, change.key_path, exe);
    if (!read) {
        return std::unexpected(read.error().message());
    }
    const std::optional<RegData>& previous = *read;
    JournalEntry entry{
        change.id_prefix + unicode::to_lower(exe),
        change.name,
        now_unix(),
        "game",
        {restore::Reg{Hive::Hkcu, std::string(change.key_path), std::string(exe), previous}}};
    // record_ahead's failure is returned as it is, and the value stays untouched.
    if (auto recorded = record_ahead(std::move(entry), journal, write_ahead); !recorded) {
        return recorded;
    }
    // A previous value that is not text reaches the merge as none, so the merged text replaces it
    // whole.
    const auto merged = merge(text_of(previous));
    const auto written =
        merged ? reg_write_value(Hive::Hkcu, change.key_path, exe, reg_sz_data(*merged))
               : reg_delete_value(Hive::Hkcu, change.key_path, exe);
    if (!written) {
        return std::unexpected(written.error().message());
    }
    return {};
}

} // namespace

std::optional<std::string> merge_gpu_preference(const std::optional<std::string>& existing,
                                                bool high) {
    // Example: "SwapEffectUpgradeEnable=1;GpuPreference=1;" with high gives
    // "SwapEffectUpgradeEnable=1;GpuPreference=2;". Without high, the preference pair is dropped
    // and the other pair stays. When only a preference pair was there, the result is none, and the
    // value is deleted.
    std::vector<std::string> pairs;
    std::optional<std::size_t> ours;
    const std::string text = existing.value_or("");
    for (const auto pair : split(text, ";")) {
        if (is_gpu_pair(pair)) {
            // Keeps the place of the first preference pair among the kept pairs; later preference
            // pairs are dropped and leave no place of their own.
            ours = ours.value_or(pairs.size());
            continue;
        }
        if (!trim_blanks(pair).empty()) {
            pairs.emplace_back(pair);
        }
    }
    if (high) {
        // Without an earlier preference pair, the new pair goes first.
        pairs.insert(pairs.begin() + static_cast<std::ptrdiff_t>(ours.value_or(0)),
                     std::string(gpu_high_pair));
    }
    if (pairs.empty()) {
        return std::nullopt;
    }
    std::string merged;
    for (const auto& pair : pairs) {
        merged += pair;
        merged += ';';
    }
    return merged;
}

// Example: "~ HIGHDPIAWARE" with disable gives "~ HIGHDPIAWARE DISABLEDXMAXIMIZEDWINDOWEDMODE". No
// value at all gives "~ DISABLEDXMAXIMIZEDWINDOWEDMODE". "HIGHDPIAWARE" alone gets no tilde.
// Without disable, "~ DISABLEDXMAXIMIZEDWINDOWEDMODE" leaves no layers and gives none.
std::optional<std::string> merge_compat_layers(const std::optional<std::string>& existing,
                                               bool disable) {
    const std::string text = existing.value_or("");
    const auto tokens = split(text, " \t");
    // Windows marks layers set by the user with a leading "~"; an older value may lack it.
    const bool tilde = tokens.empty() || tokens.front() == "~";
    std::vector<std::string_view> layers;
    for (const auto token : tokens) {
        // Each "~" token is dropped here; at most one comes back, at the front.
        if (token != "~" && !game_files::equal_ascii_nocase(token, fso_layer)) {
            layers.push_back(token);
        }
    }
    if (disable) {
        layers.push_back(fso_layer);
    }
    if (layers.empty()) {
        return std::nullopt;
    }
    // When a tilde starts the text, the loop puts a space after it and before the first layer.
    std::string merged = tilde ? "~" : "";
    for (const auto layer : layers) {
        if (!merged.empty()) {
            merged += ' ';
        }
        merged += layer;
    }
    return merged;
}

Outcome<void> set_gpu_preference(std::string_view exe, bool high, Journal& journal,
                                 const JournalWriter& write_ahead) {
    // The journal id is "gpu-pref:" plus the lower-cased executable, the same for both directions
    // of this flag.
    const FlagChange change{gpu_preferences_key, "gpu-pref:",
                            std::string("Graphics preference ") +
                                (high ? "high performance" : "Windows decides")};
    return journalled_write(
        exe, change,
        [high](const std::optional<std::string>& text) { return merge_gpu_preference(text, high); },
        journal, write_ahead);
}

Outcome<void> set_fullscreen_optimizations(std::string_view exe, bool disable, Journal& journal,
                                           const JournalWriter& write_ahead) {
    const FlagChange change{compat_layers_key, "fso:",
                            std::string("Fullscreen optimizations ") + (disable ? "off" : "on")};
    return journalled_write(
        exe, change,
        [disable](const std::optional<std::string>& text) {
            return merge_compat_layers(text, disable);
        },
        journal, write_ahead);
}

// A case-sensitive substring search, unlike the case-free name matching of the merge.
bool gpu_preference_is_high(std::string_view exe) {
    const auto text = reg_read_string(Hive::Hkcu, gpu_preferences_key, exe);
    return text && text->find(gpu_high_pair) != std::string::npos;
}

bool fullscreen_optimizations_off(std::string_view exe) {
    const auto text = reg_read_string(Hive::Hkcu, compat_layers_key, exe);
    return text && text->find(fso_layer) != std::string::npos;
}

} // namespace varnowlet
