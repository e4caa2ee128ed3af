/*
 * Guesses the engine behind a game by searching its lower-cased name and executable text for
 * keywords, and builds graphics tips for the machine. The keyword table is scanned row by row and
 * the first row with any matching needle decides, so row order settles games that match several
 * rows. gpu_tips picks one GPU, adds that vendor's fixed tips, then appends tips for integrated
 * graphics, refresh rate, driver version and laptops, in that order.
 */
#include "games/engine_guess.h"

#include <array>
#include <initializer_list>

#include "common/unicode.h"

namespace varnowlet {

namespace {

struct EngineNeedles {
    GameEngine engine;
    std::initializer_list<std::string_view> needles;
};

// Needles are plain substrings, so short ones match inside longer words; those holding a path
// separator can only match through the executable's path text.
const std::array<EngineNeedles, 9> engine_needles = {{
    {GameEngine::Unreal, {"shootergame", "-win64-shipping", "binaries\\win64"}},
    {GameEngine::Unity, {"unityplayer", "_data\\", "_data/"}},
    {GameEngine::Source, {"cs2.exe", "dota", "source2", "hl2.exe"}},
    {GameEngine::Frostbite, {"frostbite", "battlefield", "fifa", "nfs"}},
    {GameEngine::REDengine, {"cyberpunk", "witcher", "redengine"}},
    {GameEngine::Creation, {"skyrim", "fallout", "starfield"}},
    {GameEngine::ForzaTech, {"forza"}},
    {GameEngine::IdTech, {"doom", "quake", "idtech"}},
    // "ragee", not "rage": plain "rage" is in far too many titles.
    {GameEngine::Rage, {"gta", "red dead", "ragee"}},
}};

GpuTip tip(std::string title, std::string text, bool highlight) {
    return GpuTip{std::move(title), std::move(text), highlight};
}

// Tips are appended in the listed order; GpuVendor::Other adds none, leaving only the conditional
// tips from gpu_tips.
void add_vendor_tips(GpuVendor vendor, std::vector<GpuTip>& tips) {
    switch (vendor) {
    case GpuVendor::Nvidia:
        tips.push_back(tip("NVIDIA Reflex",
                           "Turn Reflex on in any competitive shooter. It renders the frame the "
                           "mouse moved for, which is worth more than a higher average frame rate.",
                           true));
        tips.push_back(tip("Low Latency Mode",
                           "Set Low Latency Mode to Ultra in the NVIDIA Control Panel for games "
                           "without Reflex. Do not do both at once.",
                           true));
        tips.push_back(tip("Power management",
                           "Under Manage 3D settings, Prefer maximum performance stops the card "
                           "downclocking between scenes.",
                           true));
        tips.push_back(tip("Upscaling",
                           "DLSS Quality at 1080p and 1440p is usually the best quality per frame "
                           "you can buy. Enable it in the game menu, not in the driver.",
                           false));
        break;
    case GpuVendor::Amd:
        tips.push_back(tip("Radeon Anti-Lag",
                           "Anti-Lag cuts the queue between input and display. Leave Radeon Chill "
                           "off while gaming, it caps frames silently.",
                           true));
        tips.push_back(tip("FSR",
                           "FSR Quality buys back frame rate on almost any card. Prefer it over "
                           "dropping resolution by hand.",
                           false));
        tips.push_back(
            tip("Smart Access Memory",
                "On a Ryzen platform with Resizable BAR enabled, check Adrenalin reports "
                "Smart Access Memory as active.",
                true));
        break;
    case GpuVendor::Intel:
        tips.push_back(tip("XeSS",
                           "XeSS 1.3 and newer also runs on other vendors' cards and often beats "
                           "FSR. Try it per game.",
                           true));
        tips.push_back(tip("Xe Low Latency",
                           "Enable it in Arc Control when a game has no Reflex support of its own.",
                           true));
        break;
    case GpuVendor::Other:
        break;
    }
}

} // namespace

std::string_view engine_name(GameEngine engine) {
    switch (engine) {
    case GameEngine::Unreal:
        return "Unreal Engine";
    case GameEngine::Unity:
        return "Unity";
    case GameEngine::Source:
        return "Source 2";
    case GameEngine::Frostbite:
        return "Frostbite";
    case GameEngine::REDengine:
        return "REDengine";
    case GameEngine::Creation:
        return "Creation Engine";
    case GameEngine::ForzaTech:
        return "ForzaTech";
    case GameEngine::IdTech:
        return "id Tech";
    case GameEngine::Rage:
        return "RAGE";
    case GameEngine::Unknown:
        break;
    }
    // GameEngine::Unknown, and any value no case names, get this text.
    return "Unknown engine";
}

GameEngine guess_engine(const GameEntry& game) {
    const std::string haystack =
        unicode::to_lower(game.name) + (game.exe ? unicode::to_lower(*game.exe) : std::string());
    for (const auto& row : engine_needles) {
        // Within a row the needles are tried in order, but any hit returns that row's engine, so
        // only row order matters between engines.
        for (const auto needle : row.needles) {
            if (haystack.find(needle) != std::string::npos) {
                return row.engine;
            }
        }
    }
    return GameEngine::Unknown;
}

std::vector<GpuTip> gpu_tips(const MachineFacts& facts) {
    std::vector<GpuTip> tips;
    // With no GPU listed, no tip is given at all, not even the display or laptop ones.
    if (facts.gpus.empty()) {
        return tips;
    }
    const GpuInfo* chosen = &facts.gpus.front();
    // The first discrete GPU is chosen; only when every GPU is integrated does the first one stay,
    // so the integrated tip below appears just in that case.
    for (const auto& gpu : facts.gpus) {
        if (!gpu.integrated) {
            chosen = &gpu;
            break;
        }
    }
    add_vendor_tips(chosen->vendor, tips);
    if (chosen->integrated) {
        tips.push_back(tip("Integrated graphics",
                           "There is no discrete card here, so expect to run at reduced resolution "
                           "with upscaling on. Varnowlet will not pretend otherwise.",
                           false));
    }
    // hz is at least 100 here, so hz - 3 cannot wrap: a 144 Hz panel gives "Cap at 141 fps, not
    // 144".
    if (facts.display && facts.display->max_refresh_hz >= 100) {
        const std::uint32_t hz = facts.display->max_refresh_hz;
        tips.push_back(tip("Frame cap for a " + std::to_string(hz) + " Hz panel",
                           "Cap at " + std::to_string(hz - 3) + " fps, not " + std::to_string(hz) +
                               ". Sitting just under the refresh rate keeps every frame evenly "
                               "spaced and is what competitive players actually feel.",
                           true));
    }
    // The tip title is the trimmed GPU name followed by the driver version; an empty version skips
    // the tip.
    if (!chosen->driver_version.empty()) {
        tips.push_back(tip(std::string(unicode::trim_white_space(chosen->name)) + " driver " +
                               chosen->driver_version,
                           "Game-ready drivers mostly fix shader compilation stutter and specific "
                           "titles. Update when a game you play is named in the release notes, not "
                           "on a schedule.",
                           false));
    }
    // This tip depends only on the laptop flag, not on the chosen GPU.
    if (facts.laptop) {
        tips.push_back(tip("Laptop power",
                           "On battery the GPU runs at a fraction of its rating. Plug in before "
                           "judging frame rates.",
                           false));
    }
    return tips;
}

} // namespace varnowlet
