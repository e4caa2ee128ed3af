/*
 * Keeps the notices on screen and a longer log, each capped to its newest entries, and derives
 * each notice's removal, fade and shown age from steady-clock time since it was created.
 */
#include "shell/notices.h"

#include <algorithm>

namespace varnowlet::gui {
namespace {

double age_seconds(const Notice& notice, Instant now) {
    return std::chrono::duration<double>(now - notice.created).count();
}

void keep_newest(std::vector<Notice>& list, std::size_t cap) {
    // Erasing from the front keeps the newest cap entries; a fifth notice on screen with cap 4
    // drops the oldest one.
    if (list.size() > cap) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(cap));
}

} // namespace

void add_notice(std::vector<Notice>& on_screen, std::vector<Notice>& log, std::string text,
                NoticeLevel level, Instant now) {
    // The log takes a copy of the text before it is moved into the on-screen notice, so this order
    // matters.
    log.push_back(Notice{text, now, level});
    keep_newest(log, notice_log_cap);
    on_screen.push_back(Notice{std::move(text), now, level});
    keep_newest(on_screen, on_screen_notice_cap);
}

void prune_notices(std::vector<Notice>& on_screen, Instant now) {
    std::erase_if(on_screen, [&](const Notice& notice) {
        // The created <= now check keeps a notice whose time lies ahead of now.
        return notice.created <= now && age_seconds(notice, now) >= notice_lifetime_s;
    });
}

float notice_opacity(const Notice& notice, Instant now) {
    const double age = std::max(0.0, age_seconds(notice, now));
    if (age <= notice_fade_start_s) return 1.0f;
    // Linear fade over the last 1.5 s: at 6.25 s of age, (7 - 6.25) / 1.5 gives 0.5.
    const double left = (notice_lifetime_s - age) / (notice_lifetime_s - notice_fade_start_s);
    return static_cast<float>(std::clamp(left, 0.0, 1.0));
}

std::uint64_t notice_age_seconds(const Notice& notice, Instant now) {
    // Without this guard a negative duration would be cast to a huge unsigned count.
    if (now < notice.created) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now - notice.created).count());
}

} // namespace varnowlet::gui
