#include "platform/anticheat.h"

#include <algorithm>
#include <array>

namespace varnowlet {

namespace {

constexpr std::array<std::string_view, 21> kernel_anticheat_names = {
    "vgc.exe",
    "vgk.exe",
    "vgtray.exe",
    "aces.exe",
    "ace-game.exe",
    "sguard64.exe",
    "beclient.exe",
    "beclient_x64.exe",
    "beservice.exe",
    "beservice_x64.exe",
    "easyanticheat.exe",
    "easyanticheat_eos.exe",
    "easyanticheat_launcher.exe",
    "gameguard.des",
    "gamemon.des",
    "npggnt.des",
    "xigncode3.exe",
    "xhunter1.exe",
    "pbsvc.exe",
    "pnkbstra.exe",
    "pnkbstrb.exe",
};

constexpr std::string_view kelvin_sign = "\xE2\x84\xAA";

} // namespace

std::string lowercase_for_match(std::string_view name) {
    std::string lower;
    lower.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.substr(i, kelvin_sign.size()) == kelvin_sign) {
            lower.push_back('k');
            i += kelvin_sign.size() - 1;
            continue;
        }
        const char c = name[i];
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return lower;
}

bool is_anticheat_process(std::string_view name_or_path) {
    const auto separator = name_or_path.find_last_of("\\/");
    const auto name =
        separator == std::string_view::npos ? name_or_path : name_or_path.substr(separator + 1);
    return std::ranges::find(kernel_anticheat_names, lowercase_for_match(name)) !=
           kernel_anticheat_names.end();
}

} // namespace varnowlet
