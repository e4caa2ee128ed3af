// Where a window may lie on a screen: inside the work area of its monitor (the screen less the
// taskbar), whatever size it asks for or wherever the system suggests moving it.
#pragma once

namespace varnowlet::gui {

// Screen pixels; right and bottom are one past the last pixel, as Windows' RECT has them.
struct ScreenRect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
    long width() const { return right - left; }
    long height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

// The window shrunk to the area where it is larger, then moved as little as needed to lie
// inside it.
ScreenRect fit_within(const ScreenRect& window, const ScreenRect& area);

// A window of this outer size centred in the area, fitted into it.
ScreenRect centred_within(long width, long height, const ScreenRect& area);

} // namespace varnowlet::gui
