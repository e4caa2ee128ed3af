// The Games screen: what it derives from the App each frame, and its drawing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/watcher.h"
#include "games/anticheat.h"
#include "games/engine_guess.h"
#include "games/library.h"
#include "games/profiles.h"
#include "kit/theme.h"
#include "platform/hw.h"

namespace varnowlet::gui {

enum class GamesState : std::uint8_t { Loading, Empty, Library };
GamesState games_state(bool scanning, std::size_t games);

struct WordColour {
    std::string_view word;
    Rgba colour;
    bool operator==(const WordColour&) const = default;
};
WordColour watch_event_style(WatchEventKind kind);
// The newest events shown, at most six.
std::span<const WatchEvent> recent_watch_events(const std::vector<WatchEvent>& events);
std::string boost_row_text(const ActiveBoostRow& row); // "pid {}  |  {}s boosted"

// "  |  BattlEye" for the kernel anti-cheats named on a row, empty for the others.
std::string anticheat_suffix(AntiCheat kind);
// "{launcher}  |  {size}  |  {exe file}{suffix}"
std::string game_detail_line(const GameEntry& game);
// "{} titles" or "{} titles | {} loaded"
std::string library_subtitle(std::size_t games, const std::vector<std::string>& running);

struct EngineCard {
    std::string_view name;
    std::string_view note;
};
EngineCard engine_card(GameEngine engine);

struct AntiCheatCard {
    std::string_view pill;
    Rgba colour;
    std::span<const std::string_view> own_processes;
};
AntiCheatCard anticheat_card(AntiCheat kind);
// "Never touched: {}." or empty when the kind names no processes.
std::string never_touched_line(AntiCheat kind);
bool anticheat_loaded(AntiCheat kind, const std::vector<std::string>& running);

struct ProfileTemplate {
    std::string_view id;
    std::string_view button;
    std::string_view hover;
};
extern const std::array<ProfileTemplate, 6> profile_templates;
// The one template button drawn as chosen: the first whose six settings equal the profile's.
std::optional<std::size_t> highlighted_template(const Profile& profile);

// Advice lines under the affinity and graphics choices.
bool affinity_note(const Profile& profile, const MachineFacts& facts);
bool gpu_note(const Profile& profile, const MachineFacts& facts);
// A watch-only entry (a shared runtime) is never launched from here.
bool launch_offered(const GameEntry& game);

// The selected game, when the selection is inside the list.
const GameEntry* selected_game(const std::vector<GameEntry>& games,
                               std::optional<std::size_t> selection);

} // namespace varnowlet::gui
