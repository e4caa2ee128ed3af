// Notices: the program's short status messages, on screen for 7 s and kept in a short log.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace varnowlet::gui {

using Instant = std::chrono::steady_clock::time_point;

enum class NoticeLevel : std::int32_t { Failure = 0, Warning = 1, Neutral = 2, Success = 3 };

struct Notice {
    std::string text;
    Instant created;
    NoticeLevel level = NoticeLevel::Neutral;
};

inline constexpr std::size_t on_screen_notice_cap = 4;
inline constexpr std::size_t notice_log_cap = 40;
inline constexpr double notice_lifetime_s = 7.0;
inline constexpr double notice_fade_start_s = 5.5;

// Appends to both lists, keeping the newest 4 on screen and the newest 40 in the log.
void add_notice(std::vector<Notice>& on_screen, std::vector<Notice>& log, std::string text,
                NoticeLevel level, Instant now);

// Drops on-screen notices 7 s old or older; a notice from the future stays.
void prune_notices(std::vector<Notice>& on_screen, Instant now);

// 1 up to 5.5 s of age, then falling linearly to 0 at 7 s.
float notice_opacity(const Notice& notice, Instant now);

// Whole seconds since creation, 0 when the clock reads earlier.
std::uint64_t notice_age_seconds(const Notice& notice, Instant now);

} // namespace varnowlet::gui
