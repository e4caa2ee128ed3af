/*
 * Builds the command palette's entries from PaletteState, filters them by a normalised query, and
 * turns one frame's key presses into overlay flags and screen actions. Matching uses a resumable
 * cursor, and collect_palette_matches runs it to the end of the list. In a frame, shortcut_keys
 * runs first, then palette_keys and keymap_escape as the overlays draw, then the highlighted index
 * is clamped to the match count. chosen_palette_action rebuilds the matches from the same entries
 * and query, so a position picks what was drawn there.
 */
#include "shell/palette.h"

#include <algorithm>

#include "kit/text.h"

namespace varnowlet::gui {

std::vector<PaletteEntry> palette_entries(const PaletteState& state) {
    std::vector<PaletteEntry> entries;
    // Screens come first, one entry each, in all_screens order.
    for (const Screen screen : all_screens)
        entries.push_back(
            {std::string(screen_title(screen)), "screen", Action::ShowScreen{screen}});
    entries.push_back({"Boost now", "apply the recommended set", Action::BoostNow{}});
    entries.push_back(
        {"Revert everything", "undo every journalled change", Action::RevertEverything{}});
    entries.push_back(
        {"Apply every safe tweak", "nothing here needs admin", Action::ApplySafeVisible{}});
    // The proof entry switches between stopping and starting, depending on whether a run is in
    // progress.
    if (state.measuring)
        entries.push_back(
            {"Proof: stop the run", "A/B against the noise floor", Action::StopProof{}});
    else
        entries.push_back({"Proof: test the recommended set", "A/B against the noise floor",
                           Action::StartProof{3}});
    entries.push_back({"Network test", "eight handshakes per endpoint", Action::RunNetworkTest{}});
    entries.push_back(
        {"Rescan the game library", "Steam, Epic, GOG, Riot, Ubisoft", Action::RescanGames{}});
    entries.push_back(
        {"Refresh hardware and findings", "re-read this machine", Action::RereadMachine{}});
    // The watched count shows only while auto-boost is on, for example "Auto-boost: turn off (2
    // watched)".
    entries.push_back({state.auto_boost_on ? "Auto-boost: turn off (" +
                                                 std::to_string(state.watched_games) + " watched)"
                                           : "Auto-boost: turn on",
                       "per-game automatic boost", Action::ToggleAutoBoost{}});
    entries.push_back({state.ambient_on ? "Ambient motion: turn off" : "Ambient motion: turn on",
                       "scan band over the grid", Action::ToggleAmbientMotion{}});
    // With no recorded sessions the entry is left out, so the positions of the entries below it
    // shift up by one.
    if (state.sessions > 0)
        entries.push_back({"Forget recorded sessions",
                           std::to_string(state.sessions) + " in sessions.json",
                           Action::ForgetSessions{}});
    entries.push_back(
        {"Open the data folder", "journal, proofs, profiles", Action::OpenDataFolder{}});
    entries.push_back(
        {"Restart as administrator", "unlocks machine-wide tweaks", Action::RestartElevated{}});
    return entries;
}

const PaletteEntry* next_palette_match(const std::vector<PaletteEntry>& entries,
                                       std::size_t& cursor, std::string_view normalised_query) {
    while (cursor < entries.size()) {
        // The cursor moves past every entry inspected, matched or not, so the next call resumes
        // after the last match.
        const PaletteEntry& entry = entries[cursor++];
        // An empty query matches every entry.
        if (normalised_query.empty() || field_contains(entry.title, normalised_query) ||
            field_contains(entry.hint, normalised_query))
            return &entry;
    }
    return nullptr;
}

std::vector<const PaletteEntry*> collect_palette_matches(const std::vector<PaletteEntry>& entries,
                                                         std::string_view query) {
    // The query is normalised once here, since next_palette_match expects it already trimmed and
    // lowercased.
    const std::string wanted = normalise_query(query);
    std::vector<const PaletteEntry*> matches;
    std::size_t cursor = 0;
    while (const PaletteEntry* entry = next_palette_match(entries, cursor, wanted))
        matches.push_back(entry);
    return matches;
}

void shortcut_keys(const KeyPresses& keys, OverlayFlags& flags, Screen screen,
                   ActionList& actions) {
    // Ctrl+K toggles the palette and always starts it empty at the first match; keyboard focus
    // follows the open state.
    if (keys.ctrl_k) {
        flags.palette_open = !flags.palette_open;
        flags.palette_query.clear();
        flags.palette_index = 0;
        flags.palette_focus = flags.palette_open;
    }
    // While the palette is open it takes the frame's keys, so F1, "/" and the ctrl+digits do
    // nothing.
    if (flags.palette_open) return;
    if (keys.f1) flags.keymap_open = !flags.keymap_open;
    if (keys.slash && screen == Screen::Tweaks) flags.focus_tweak_find = true;
    // Each press of a digit in this frame queues its own ShowScreen action, and a digit that has
    // no screen adds nothing.
    for (const int digit : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0})
        for (int press = 0; press < keys.ctrl_digits[digit]; ++press)
            if (const auto target = screen_for_digit(digit))
                actions.push_back(Action::ShowScreen{*target});
}

bool palette_keys(const KeyPresses& keys, OverlayFlags& flags) {
    if (!flags.palette_open) return false;
    if (keys.escape) {
        flags.palette_open = false;
        return true;
    }
    // No upper bound is applied here; clamp_palette_index trims the index after drawing, once the
    // match count is known.
    if (keys.arrow_down) ++flags.palette_index;
    if (keys.arrow_up && flags.palette_index > 0) --flags.palette_index;
    return false;
}

void keymap_escape(const KeyPresses& keys, bool escape_used, OverlayFlags& flags) {
    if (flags.keymap_open && keys.escape && !escape_used) flags.keymap_open = false;
}

std::size_t clamp_palette_index(std::size_t index, std::size_t matches) {
    // With index 5 and 3 matches the result is 2; with no matches it is 0, which also avoids
    // computing matches - 1 on zero.
    return matches == 0 ? 0 : std::min(index, matches - 1);
}

std::optional<Action> chosen_palette_action(const std::vector<PaletteEntry>& entries,
                                            std::string_view query, std::size_t position) {
    const auto matches = collect_palette_matches(entries, query);
    // A position past the last match, such as 0 with no matches, yields nothing.
    if (position >= matches.size()) return std::nullopt;
    return matches[position]->action;
}

} // namespace varnowlet::gui
