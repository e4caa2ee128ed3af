/*
 * Maps a process name or path to a kernel anti-cheat kind by exact match of its case-folded file
 * name against a fixed table. anticheat_process_kind strips the folder with file_name_of, folds
 * the case with lowercase_for_match, then searches the table; is_anticheat_process only asks
 * whether that search found an entry.
 */
#include "platform/anticheat.h"

#include <algorithm>
#include <array>

namespace varnowlet {

namespace {

struct AntiCheatProcess {
    std::string_view name;
    AntiCheat kind;
};

// Entries must be lowercase, because the input is lowercased before the search and an uppercase
// entry could never match. No entry has Ricochet or None, so anticheat_process_kind never returns
// those.
constexpr std::array<AntiCheatProcess, 21> kernel_anticheat_processes = {{
    {"vgc.exe", AntiCheat::Vanguard},
    {"vgk.exe", AntiCheat::Vanguard},
    {"vgtray.exe", AntiCheat::Vanguard},
    {"aces.exe", AntiCheat::Ace},
    {"ace-game.exe", AntiCheat::Ace},
    {"sguard64.exe", AntiCheat::Ace},
    {"beclient.exe", AntiCheat::BattlEye},
    {"beclient_x64.exe", AntiCheat::BattlEye},
    {"beservice.exe", AntiCheat::BattlEye},
    {"beservice_x64.exe", AntiCheat::BattlEye},
    {"easyanticheat.exe", AntiCheat::EasyAntiCheat},
    {"easyanticheat_eos.exe", AntiCheat::EasyAntiCheat},
    {"easyanticheat_launcher.exe", AntiCheat::EasyAntiCheat},
    {"gameguard.des", AntiCheat::GameGuard},
    {"gamemon.des", AntiCheat::GameGuard},
    {"npggnt.des", AntiCheat::GameGuard},
    {"xigncode3.exe", AntiCheat::XignCode3},
    {"xhunter1.exe", AntiCheat::XignCode3},
    {"pbsvc.exe", AntiCheat::PunkBuster},
    {"pnkbstra.exe", AntiCheat::PunkBuster},
    {"pnkbstrb.exe", AntiCheat::PunkBuster},
}};

constexpr std::string_view kelvin_sign = "\xE2\x84\xAA";

} // namespace

std::string lowercase_for_match(std::string_view name) {
    std::string lower;
    lower.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // substr stops at the end of the name, so a shorter tail just compares unequal. Adding
        // size minus one, plus the loop's own increment, steps past every byte of the sign.
        if (name.substr(i, kelvin_sign.size()) == kelvin_sign) {
            lower.push_back('k');
            i += kelvin_sign.size() - 1;
            continue;
        }
        const char c = name[i];
        // Only ASCII A to Z are shifted; every other byte is kept as it is.
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return lower;
}

std::string_view file_name_of(std::string_view name_or_path) {
    // Both separators are accepted. A name with no separator is returned whole, and a trailing
    // separator leaves an empty name that matches no entry.
    const auto separator = name_or_path.find_last_of("\\/");
    return separator == std::string_view::npos ? name_or_path : name_or_path.substr(separator + 1);
}

std::optional<AntiCheat> anticheat_process_kind(std::string_view name_or_path) {
    const std::string name = lowercase_for_match(file_name_of(name_or_path));
    // The projection compares each entry's name field, and the first match in table order is
    // returned.
    const auto found = std::ranges::find(kernel_anticheat_processes, std::string_view(name),
                                         &AntiCheatProcess::name);
    if (found == kernel_anticheat_processes.end()) {
        return std::nullopt;
    }
    return found->kind;
}

bool is_anticheat_process(std::string_view name_or_path) {
    return anticheat_process_kind(name_or_path).has_value();
}

} // namespace varnowlet
