/*
 * Maps each Screen to its title, slug and group through one table indexed by the enum value. It
 * builds the navigation groups and resolves the start screen from command-line arguments or a tab
 * variable. It also maps ctrl+digit keys to screens. Unknown names and out-of-range values all
 * fall back to Dashboard.
 */
#include "shell/screen.h"

#include <algorithm>

#include "kit/text.h"

namespace varnowlet::gui {
namespace {

struct ScreenRow {
    std::string_view title;
    std::string_view slug;
    std::string_view group;
};

// Entry i must describe the screen whose enum value is i, because row() indexes by value.
constexpr std::array<ScreenRow, screen_count> screen_rows{{
    {"Dashboard", "dashboard", "monitor"},
    {"Autopilot", "boost", "monitor"},
    {"Processes", "processes", "monitor"},
    {"Tweaks", "tweaks", "tune"},
    {"Games", "games", "tune"},
    {"Storage", "storage", "machine"},
    {"Network", "network", "monitor"},
    {"Benchmark", "bench", "monitor"},
    {"Journal", "journal", "machine"},
    {"System", "system", "machine"},
    {"Sessions", "sessions", "monitor"},
}};

// Keys are lowercase because screen_from_name lowers its input before comparing; several keys may
// name one screen.
constexpr std::array<StartScreenName, 29> start_names{{
    {"dash", Screen::Dashboard},      {"home", Screen::Dashboard},
    {"dashboard", Screen::Dashboard}, {"auto", Screen::Autopilot},
    {"watchdog", Screen::Autopilot},  {"autopilot", Screen::Autopilot},
    {"procs", Screen::Processes},     {"tasks", Screen::Processes},
    {"processes", Screen::Processes}, {"tune", Screen::Tweaks},
    {"tweaks", Screen::Tweaks},       {"games", Screen::Games},
    {"library", Screen::Games},       {"disk", Screen::Storage},
    {"space", Screen::Storage},       {"storage", Screen::Storage},
    {"net", Screen::Network},         {"network", Screen::Network},
    {"latency", Screen::Network},     {"bench", Screen::Benchmark},
    {"benchmark", Screen::Benchmark}, {"journal", Screen::Journal},
    {"history", Screen::Journal},     {"system", Screen::System},
    {"hardware", Screen::System},     {"sessions", Screen::Sessions},
    {"blackbox", Screen::Sessions},   {"recording", Screen::Sessions},
}};

const ScreenRow& row(Screen screen) {
    const auto index = static_cast<std::size_t>(screen);
    // An out-of-range value such as static_cast<Screen>(20) reads Dashboard's row instead of past
    // the table.
    return screen_rows[index < screen_count ? index : 0];
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Only A–Z are changed, so "DASH" becomes "dash" while bytes of non-ASCII UTF-8 letters pass
    // through untouched.
    std::ranges::transform(out, out.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

} // namespace

std::string_view screen_title(Screen screen) { return row(screen).title; }
std::string_view screen_slug(Screen screen) { return row(screen).slug; }
std::string_view screen_group(Screen screen) { return row(screen).group; }

const std::vector<NavGroup>& nav_groups() {
    // Built once on first call; its display order differs from the enum, e.g. Sessions sits before
    // Benchmark.
    static const std::vector<NavGroup> groups{
        {"monitor",
         {Screen::Dashboard, Screen::Autopilot, Screen::Processes, Screen::Sessions,
          Screen::Benchmark, Screen::Network}},
        {"tune", {Screen::Tweaks, Screen::Games}},
        {"machine", {Screen::Storage, Screen::Journal, Screen::System}},
    };
    return groups;
}

std::span<const StartScreenName> start_screen_names() { return start_names; }

Screen screen_from_name(std::string_view name) {
    // An unknown name such as "settings" yields Dashboard, the same result as "dash", so callers
    // cannot tell the two apart.
    const std::string key = ascii_lower(trim_text(name));
    for (const auto& entry : start_names)
        if (entry.name == key) return entry.screen;
    return Screen::Dashboard;
}

Screen start_screen(std::span<const std::string> arguments,
                    const std::optional<std::string>& tab_variable) {
    // The first argument not starting with '-' decides even when unknown: {"--verbose", "net"}
    // gives Network, {"foo"} gives Dashboard, and the variable is not consulted in either case.
    for (const auto& argument : arguments)
        if (!argument.starts_with('-')) return screen_from_name(argument);
    if (tab_variable) return screen_from_name(*tab_variable);
    return Screen::Dashboard;
}

std::optional<Screen> screen_for_digit(int digit) {
    // Digit 1 gives value 0 (Dashboard) and 9 gives value 8 (Journal); Sessions, value 10, has no
    // digit.
    if (digit >= 1 && digit <= 9) return static_cast<Screen>(digit - 1);
    if (digit == 0) return Screen::System;
    return std::nullopt;
}

} // namespace varnowlet::gui
