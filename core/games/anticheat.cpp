/*
 * Maps a game to the kind of anti-cheat it ships with, using a fixed table of lower-case
 * executable names and titles, and reports which kinds have processes in a process list.
 * anticheat_for_game tries the exact executable match first and falls back to a looser title
 * match. Running kinds are found by passing each process name to anticheat_process_kind, keeping
 * each display name once in first-seen order; one template serves both list types.
 */
#include "games/anticheat.h"

#include <algorithm>

#include "common/unicode.h"

namespace varnowlet {

// Lookups scan in order and stop at the first hit, so in the title search an earlier row wins; exe
// values must stay lower-case because anticheat_for_exe compares a lower-cased name for exact
// equality.
const std::array<KnownGame, 21> known_games = {{
    {"escapefromtarkov.exe", "Escape from Tarkov", AntiCheat::BattlEye},
    {"escapefromtarkov_be.exe", "Escape from Tarkov", AntiCheat::BattlEye},
    {"rustclient.exe", "Rust", AntiCheat::EasyAntiCheat},
    {"fortniteclient-win64-shipping.exe", "Fortnite", AntiCheat::EasyAntiCheat},
    {"r5apex.exe", "Apex Legends", AntiCheat::EasyAntiCheat},
    {"apexlegends.exe", "Apex Legends", AntiCheat::EasyAntiCheat},
    {"rainbowsix.exe", "Rainbow Six Siege", AntiCheat::BattlEye},
    {"rainbowsix_dx11.exe", "Rainbow Six Siege", AntiCheat::BattlEye},
    {"dayz_x64.exe", "DayZ", AntiCheat::BattlEye},
    {"arma3_x64.exe", "Arma 3", AntiCheat::BattlEye},
    {"tslgame.exe", "PUBG: Battlegrounds", AntiCheat::BattlEye},
    {"destiny2.exe", "Destiny 2", AntiCheat::BattlEye},
    {"newworld.exe", "New World", AntiCheat::EasyAntiCheat},
    {"thefinals.exe", "The Finals", AntiCheat::EasyAntiCheat},
    {"valorant-win64-shipping.exe", "VALORANT", AntiCheat::Vanguard},
    {"valorant.exe", "VALORANT", AntiCheat::Vanguard},
    {"league of legends.exe", "League of Legends", AntiCheat::Vanguard},
    {"cod.exe", "Call of Duty", AntiCheat::Ricochet},
    {"modernwarfare.exe", "Call of Duty", AntiCheat::Ricochet},
    {"deltaforceclient-win64-shipping.exe", "Delta Force", AntiCheat::Ace},
    {"game.exe", "GunZ / GameGuard titles", AntiCheat::GameGuard},
}};

std::string_view anticheat_name(AntiCheat kind) {
    switch (kind) {
    case AntiCheat::BattlEye:
        return "BattlEye";
    case AntiCheat::EasyAntiCheat:
        return "Easy Anti-Cheat";
    case AntiCheat::Vanguard:
        return "Vanguard";
    case AntiCheat::Ricochet:
        return "Ricochet";
    case AntiCheat::Ace:
        return "ACE";
    case AntiCheat::GameGuard:
        return "GameGuard";
    case AntiCheat::XignCode3:
        return "XignCode3";
    case AntiCheat::PunkBuster:
        return "PunkBuster";
    case AntiCheat::None:
        break;
    }
    // AntiCheat::None, and any value no case names, get this text.
    return "no kernel anti-cheat";
}

AntiCheat anticheat_for_exe(std::string_view exe) {
    const std::string name = unicode::to_lower(file_name_of(exe));
    const auto found = std::ranges::find(known_games, std::string_view(name), &KnownGame::exe);
    return found != known_games.end() ? found->anti_cheat : AntiCheat::None;
}

AntiCheat anticheat_for_title(std::string_view title) {
    const std::string t = unicode::to_lower(title);
    for (const auto& row : known_games) {
        const std::string r = unicode::to_lower(row.title);
        // A match is equality or containment either way, but the contained side needs at least 4
        // bytes: a 3-letter query matches only a row title equal to it, while a 6-letter one
        // matches any row title containing it. An empty title matches nothing.
        if (r == t || (t.size() >= 4 && r.find(t) != std::string::npos) ||
            (r.size() >= 4 && t.find(r) != std::string::npos)) {
            return row.anti_cheat;
        }
    }
    return AntiCheat::None;
}

AntiCheat anticheat_for_game(const GameEntry& game) {
    // A known executable decides; an unknown one falls back to the title, as does a game with no
    // executable.
    if (game.exe) {
        if (const auto kind = anticheat_for_exe(*game.exe); kind != AntiCheat::None) {
            return kind;
        }
    }
    return anticheat_for_title(game.name);
}

namespace {

template <class Processes>
std::vector<std::string> anticheats_named_in(const Processes& processes) {
    std::vector<std::string> names;
    for (const auto& process : processes) {
        const auto kind = anticheat_process_kind(process.name);
        if (!kind) {
            continue;
        }
        std::string name(anticheat_name(*kind));
        // Linear duplicate check, so each display name appears at most once.
        if (std::ranges::find(names, name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

} // namespace

std::vector<std::string> running_anticheats_in(const std::vector<ProcessInfo>& processes) {
    return anticheats_named_in(processes);
}

std::vector<std::string> running_anticheats_in(const std::vector<ProcessRow>& rows) {
    return anticheats_named_in(rows);
}

std::vector<std::string> running_anticheats() {
    // Takes a fresh process snapshot on each call.
    return running_anticheats_in(platform::list_processes());
}

} // namespace varnowlet
