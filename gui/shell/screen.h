// The eleven screens, their titles, navigation slugs and groups, and the start-screen names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnowlet::gui {

enum class Screen : std::uint8_t {
    Dashboard = 0,
    Autopilot = 1,
    Processes = 2,
    Tweaks = 3,
    Games = 4,
    Storage = 5,
    Network = 6,
    Benchmark = 7,
    Journal = 8,
    System = 9,
    Sessions = 10,
};

inline constexpr std::size_t screen_count = 11;

inline constexpr std::array<Screen, screen_count> all_screens{
    Screen::Dashboard, Screen::Autopilot, Screen::Processes, Screen::Tweaks,
    Screen::Games,     Screen::Storage,   Screen::Network,   Screen::Benchmark,
    Screen::Journal,   Screen::System,    Screen::Sessions};

std::string_view screen_title(Screen screen);
std::string_view screen_slug(Screen screen);
std::string_view screen_group(Screen screen);

struct NavGroup {
    std::string_view label;
    std::vector<Screen> screens;
};
// "monitor", "tune", "machine", each with its screens in display order.
const std::vector<NavGroup>& nav_groups();

struct StartScreenName {
    std::string_view name;
    Screen screen;
};
std::span<const StartScreenName> start_screen_names();

// Trimmed of Unicode white space, ASCII-lowercased, looked up; anything else is Dashboard.
Screen screen_from_name(std::string_view name);

// The start screen: the first argument not starting with '-', else the tab variable, else none.
Screen start_screen(std::span<const std::string> arguments,
                    const std::optional<std::string>& tab_variable);

// ctrl+1..ctrl+9 open screens 0..8, ctrl+0 screen 9; Sessions has no key.
std::optional<Screen> screen_for_digit(int digit);

} // namespace varnowlet::gui
