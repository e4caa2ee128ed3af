// The command palette's entries and matching, and the keyboard shortcuts of the window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/action.h"

namespace varnowlet::gui {

struct PaletteEntry {
    std::string title;
    std::string hint;
    Action action;
};

// What the entries' texts depend on.
struct PaletteState {
    bool measuring = false; // a benchmark or a proof run in progress
    bool auto_boost_on = false;
    std::size_t watched_games = 0;
    bool ambient_on = true;
    std::size_t sessions = 0;
};

std::vector<PaletteEntry> palette_entries(const PaletteState& state);

// The next entry at or after cursor that matches the trimmed, lowercased query; advances the
// cursor past it. Null at the end of the list.
const PaletteEntry* next_palette_match(const std::vector<PaletteEntry>& entries,
                                       std::size_t& cursor, std::string_view normalised_query);
std::vector<const PaletteEntry*> collect_palette_matches(const std::vector<PaletteEntry>& entries,
                                                         std::string_view query);

// Key presses of one frame, already matched to their modifiers.
struct KeyPresses {
    bool ctrl_k = false;
    bool f1 = false;
    bool slash = false; // with no widget holding the keyboard focus
    bool escape = false;
    bool arrow_up = false;
    bool arrow_down = false;
    bool enter = false;
    int ctrl_digits[10] = {}; // presses of ctrl+0 .. ctrl+9
};

struct OverlayFlags {
    bool palette_open = false;
    bool palette_focus = false;
    std::string palette_query;
    std::size_t palette_index = 0;
    bool keymap_open = false;
    bool focus_tweak_find = false;
};

// The keyboard step before drawing: ctrl+K, F1, "/", ctrl+digits. Escape and the arrows are
// read by the overlays (palette_keys, keymap_escape).
void shortcut_keys(const KeyPresses& keys, OverlayFlags& flags, Screen screen, ActionList& actions);
// The open palette's keys; true when Escape closed it.
bool palette_keys(const KeyPresses& keys, OverlayFlags& flags);
// The open map's Escape, unless the palette used it in this frame.
void keymap_escape(const KeyPresses& keys, bool escape_used, OverlayFlags& flags);

// After the palette is drawn: the highlighted position clamped to the matches (0 when none).
std::size_t clamp_palette_index(std::size_t index, std::size_t matches);
// Running the palette: the chosen match's action, or nothing when the position has no match.
std::optional<Action> chosen_palette_action(const std::vector<PaletteEntry>& entries,
                                            std::string_view query, std::size_t position);

} // namespace varnowlet::gui
