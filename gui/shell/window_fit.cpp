/*
 * Keeps a window's rectangle on a screen's usable area. fit_within shrinks the rectangle to the
 * area, then slides it inside. centred_within centres it and then fits it. place_suggested returns
 * a rectangle that already fits unchanged. Otherwise it shrinks the rectangle from its top-left
 * corner, and also fits it when that corner is on no screen.
 */
#include "shell/window_fit.h"

#include <algorithm>

namespace varnowlet::gui {

ScreenRect fit_within(const ScreenRect& window, const ScreenRect& area) {
    // Negative area sizes count as zero, so each clamp below keeps lo <= hi. Example: a window at
    // 100..900 in area 0..600 gets width 600 and left clamp(100, 0, 0) = 0.
    const long area_width = std::max(area.width(), 0L);
    const long area_height = std::max(area.height(), 0L);
    const long width = std::clamp(window.width(), 0L, area_width);
    const long height = std::clamp(window.height(), 0L, area_height);
    const long left = std::clamp(window.left, area.left, area.left + area_width - width);
    const long top = std::clamp(window.top, area.top, area.top + area_height - height);
    return {left, top, left + width, top + height};
}

ScreenRect centred_within(long width, long height, const ScreenRect& area) {
    // A window wider than the area gives a negative offset here; fit_within then pulls it back to
    // area.left.
    const long left = area.left + (area.width() - width) / 2;
    const long top = area.top + (area.height() - height) / 2;
    return fit_within({left, top, left + width, top + height}, area);
}

ScreenRect place_suggested(const ScreenRect& suggested, const ScreenRect& area,
                           bool corner_on_a_screen) {
    const long area_width = std::max(area.width(), 0L);
    const long area_height = std::max(area.height(), 0L);
    // A suggestion that already fits is returned unchanged, even one lying across two monitors.
    if (suggested.width() <= area_width && suggested.height() <= area_height) return suggested;
    const long width = std::min(suggested.width(), area_width);
    const long height = std::min(suggested.height(), area_height);
    const ScreenRect shrunk{suggested.left, suggested.top, suggested.left + width,
                            suggested.top + height};
    return corner_on_a_screen ? shrunk : fit_within(shrunk, area);
}

} // namespace varnowlet::gui
