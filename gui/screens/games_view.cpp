// What the Games screen derives from the App: plain values, no toolkit calls.
#include <algorithm>

#include "common/util.h"
#include "games/launch.h"
#include "screens/games.h"

namespace varnowlet::gui {

using namespace theme;

// Scanning takes precedence over the count: while a scan runs the screen reports Loading even if
// games already holds entries, and only a finished scan with zero games gives Empty.
GamesState games_state(bool scanning, std::size_t games) {
    if (scanning) return GamesState::Loading;
    return games == 0 ? GamesState::Empty : GamesState::Library;
}

// NothingApplied breaks out to the shared fallback, so it and any kind not listed in the switch
// are shown as the amber "MISSED" word.
WordColour watch_event_style(WatchEventKind kind) {
    switch (kind) {
    case WatchEventKind::Boosted:
        return {"BOOST", LIME};
    case WatchEventKind::Released:
        return {"RELEASE", BLUE};
    case WatchEventKind::NothingApplied:
        break;
    }
    return {"MISSED", AMBER};
}

// Takes the first six elements of the vector, so the caller's ordering decides which events count
// as newest; 10 events give indices 0 to 5, 3 events give all three. The span points into the
// vector's buffer and must not be used after the vector changes.
std::span<const WatchEvent> recent_watch_events(const std::vector<WatchEvent>& events) {
    return {events.data(), std::min<std::size_t>(events.size(), 6)};
}

// For example, pid 4120 and secs 37 give "pid 4120  |  37s boosted".
std::string boost_row_text(const ActiveBoostRow& row) {
    return "pid " + std::to_string(row.pid) + "  |  " + std::to_string(row.secs) + "s boosted";
}

// Ricochet, PunkBuster and None give an empty suffix; every other kind reuses its pill text from
// anticheat_card, so a BattlEye game ends its line with "  |  BattlEye" and renaming a pill
// changes this suffix too.
std::string anticheat_suffix(AntiCheat kind) {
    switch (kind) {
    case AntiCheat::Ricochet:
    case AntiCheat::PunkBuster:
    case AntiCheat::None:
        return {};
    default:
        return "  |  " + std::string(anticheat_card(kind).pill);
    }
}

namespace {

// Returns the part after the last backslash or forward slash, so both separator styles work; a
// path with no separator comes back whole, one ending in a separator gives an empty view, and the
// view refers into the caller's string.
std::string_view exe_file(std::string_view path) {
    const auto separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

} // namespace

// A size of 0 shows "-" rather than a formatted byte count. An entry without an exe shows "no
// exe". For example, launcher "Steam", exe "C:\Games\X\x.exe" and a BattlEye title give "Steam  |
// <size>  |  x.exe  |  BattlEye".
std::string game_detail_line(const GameEntry& game) {
    const std::string size = game.size == 0 ? "-" : format_bytes(game.size);
    const std::string exe = game.exe ? std::string(exe_file(*game.exe)) : "no exe";
    return game.launcher + "  |  " + size + "  |  " + exe +
           anticheat_suffix(anticheat_for_game(game));
}

// Running names are joined with ", " after " | ": 40 games with running {"BattlEye", "Vanguard"}
// give "40 titles | BattlEye, Vanguard loaded", while an empty list leaves just "40 titles".
std::string library_subtitle(std::size_t games, const std::vector<std::string>& running) {
    std::string text = std::to_string(games) + " titles";
    if (running.empty()) return text;
    text += " | ";
    for (std::size_t i = 0; i < running.size(); ++i)
        text += (i ? ", " : "") + running[i];
    return text + " loaded";
}

EngineCard engine_card(GameEngine engine) {
    static constexpr std::array<EngineCard, 10> cards{{
        {"Unreal Engine", "Unreal titles load shaders while they play them. The first minutes "
                          "after a driver update stutter; that is the cache filling, not your "
                          "hardware."},
        {"Unity", "Unity games are usually CPU-limited on one thread. A frame cap with headroom "
                  "beats an uncapped frame rate."},
        {"Source 2", "Source 2 honours a frame cap well. Three frames under the refresh rate is "
                     "the smoothest place to sit."},
        {"Frostbite", "Frostbite scales with core count. Leaving every core available (no "
                      "affinity pinning) is the right call."},
        {"REDengine", "REDengine streams geometry hard from disk. Faster storage helps more than "
                      "any registry tweak."},
        {"Creation Engine", "Creation Engine gains the most from memory headroom. Close browsers "
                            "before a long session."},
        {"ForzaTech", "ForzaTech is GPU-bound at high settings. Dropping one quality step beats "
                      "dropping resolution."},
        {"id Tech", "id Tech holds a very stable frame time. Uncap it if your display supports "
                    "it."},
        {"RAGE", "RAGE titles are sensitive to desktop composition. Keep fullscreen "
                 "optimisations out of the way."},
        {"Unknown engine", "Engine not recognised from the install folder, so Varnowlet applies "
                           "nothing engine-specific."},
    }};
    // Cards are indexed by the enum's underlying value, so the table order must follow
    // GameEngine's declaration order with the unknown case last.
    const auto index = static_cast<std::size_t>(engine);
    // Any index past the table is clamped to the last card, "Unknown engine", so a GameEngine
    // value without its own card never reads out of bounds.
    return cards[std::min(index, cards.size() - 1)];
}

namespace {

// The process lists live at namespace scope with static storage, so the spans anticheat_card
// returns into them stay valid after it returns.
constexpr std::string_view battleye[] = {"beservice.exe", "beservice_x64.exe", "beclient_x64.exe",
                                         "beclient.exe"};
constexpr std::string_view eac[] = {"easyanticheat.exe", "easyanticheat_eos.exe",
                                    "easyanticheat_launcher.exe"};
constexpr std::string_view vanguard[] = {"vgc.exe", "vgtray.exe", "vgk.exe"};
constexpr std::string_view ace[] = {"aces.exe", "ace-game.exe", "sguard64.exe"};
constexpr std::string_view gameguard[] = {"gamemon.des", "gameguard.des", "npggnt.des"};
constexpr std::string_view xigncode[] = {"xigncode3.exe", "xhunter1.exe"};
constexpr std::string_view punkbuster[] = {"pbsvc.exe", "pnkbstra.exe", "pnkbstrb.exe"};

} // namespace

// Ricochet returns a blue card with no processes, and PunkBuster returns a blue card with its
// process list. None, and any value not listed, fall through to the "no kernel anti-cheat" card
// with an empty span.
AntiCheatCard anticheat_card(AntiCheat kind) {
    switch (kind) {
    case AntiCheat::BattlEye:
        return {"BattlEye", AMBER, battleye};
    case AntiCheat::EasyAntiCheat:
        return {"Easy Anti-Cheat", AMBER, eac};
    case AntiCheat::Vanguard:
        return {"Vanguard", AMBER, vanguard};
    case AntiCheat::Ricochet:
        return {"Ricochet", BLUE, {}};
    case AntiCheat::Ace:
        return {"ACE", AMBER, ace};
    case AntiCheat::GameGuard:
        return {"GameGuard", AMBER, gameguard};
    case AntiCheat::XignCode3:
        return {"XignCode3", AMBER, xigncode};
    case AntiCheat::PunkBuster:
        return {"PunkBuster", BLUE, punkbuster};
    case AntiCheat::None:
        break;
    }
    return {"no kernel anti-cheat", BLUE, {}};
}

// Vanguard gives "Never touched: vgc.exe, vgtray.exe, vgk.exe.". Ricochet, None and unlisted kinds
// have no processes and give an empty string, which lets the caller skip the line.
std::string never_touched_line(AntiCheat kind) {
    const auto processes = anticheat_card(kind).own_processes;
    if (processes.empty()) return {};
    std::string text = "Never touched: ";
    for (std::size_t i = 0; i < processes.size(); ++i)
        text += (i ? ", " : "") + std::string(processes[i]);
    return text + ".";
}

// True only when running holds the pill text exactly, for example "Easy Anti-Cheat"; a process
// file name such as "easyanticheat.exe" would not match, and for None it looks for "no kernel
// anti-cheat".
bool anticheat_loaded(AntiCheat kind, const std::vector<std::string>& running) {
    const std::string_view pill = anticheat_card(kind).pill;
    return std::ranges::find(running, pill) != running.end();
}

// Each id is looked up with preset_by_id, and the array index is what highlighted_template
// returns, so reordering entries changes which button lights up.
const std::array<ProfileTemplate, 6> profile_templates{{
    {"competitive", "Competitive", "Shooters and anything with a rank on the line: latency first."},
    {"balanced", "Balanced", "The everyday choice for single-player and co-op."},
    {"cinematic", "Cinematic", "Story games: keep the desktop compositor so alt-tab stays smooth."},
    {"streaming", "Streaming", "Leaves the encoder alive instead of closing background apps."},
    {"laptop", "Laptop", "Runs on the plugged-in power plan without pinning the CPU high."},
    {"veteran", "Older hardware", "For machines that need the desktop kept out of the way."},
}};

// Checks templates in array order and returns the first whose preset matches all six settings, so
// of two presets with equal values the earlier wins. Templates whose id finds no preset are
// skipped, and a profile matching none gives nullopt. Fields outside these six, such as
// gpu_preference, play no part.
std::optional<std::size_t> highlighted_template(const Profile& profile) {
    for (std::size_t i = 0; i < profile_templates.size(); ++i) {
        const Preset* preset = preset_by_id(profile_templates[i].id);
        if (!preset) continue;
        if (preset->priority == profile.priority && preset->affinity == profile.affinity &&
            preset->disable_fullscreen_optimizations == profile.disable_fullscreen_optimizations &&
            preset->precision_timer == profile.precision_timer &&
            preset->close_background == profile.close_background &&
            preset->switch_power_plan == profile.switch_power_plan)
            return i;
    }
    return std::nullopt;
}

// True when the profile asks for performance cores but the machine reports fewer than two core
// classes.
bool affinity_note(const Profile& profile, const MachineFacts& facts) {
    return profile.affinity == Affinity::PerformanceCores && facts.core_classes.size() < 2;
}

// True when a GPU preference is set but fewer than two GPUs are known, so there is no second
// adapter to prefer.
bool gpu_note(const Profile& profile, const MachineFacts& facts) {
    return profile.gpu_preference && facts.gpus.size() < 2;
}

bool launch_offered(const GameEntry& game) { return !is_watch_only(game); }

// Returns null for no selection and for an index at or past the end, such as a selection of 5
// after a rescan leaves 3 games. The pointer goes into the vector and is only good until the
// vector changes.
const GameEntry* selected_game(const std::vector<GameEntry>& games,
                               std::optional<std::size_t> selection) {
    if (!selection || *selection >= games.size()) return nullptr;
    return &games[*selection];
}

} // namespace varnowlet::gui
