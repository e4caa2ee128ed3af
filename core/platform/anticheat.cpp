#include "platform/anticheat.h"

#include <algorithm>
#include <array>

#include "common/unicode.h"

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

} // namespace

std::string lowercase_for_match(std::string_view name) { return unicode::to_lower(name); }

bool is_anticheat_process(std::string_view name_or_path) {
    const auto separator = name_or_path.find_last_of("\\/");
    const auto name =
        separator == std::string_view::npos ? name_or_path : name_or_path.substr(separator + 1);
    return std::ranges::find(kernel_anticheat_names, lowercase_for_match(name)) !=
           kernel_anticheat_names.end();
}

} // namespace varnowlet
