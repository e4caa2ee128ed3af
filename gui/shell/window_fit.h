// Where a window may lie on a screen: the opening window inside the work area of its monitor (the
// screen less the taskbar), and a window moved to a monitor of another DPI where the system
// suggests, unless it no longer fits that monitor.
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

// The system's suggested rectangle on a DPI change, as it is: it keeps the window under the
// cursor, and it may lie across two monitors. Only one larger than its monitor's work area is
// shrunk to fit, its top-left corner kept where the system put it; when that corner lies on no
// screen, it is moved as little as needed into the area.
ScreenRect place_suggested(const ScreenRect& suggested, const ScreenRect& area,
                           bool corner_on_a_screen);

} // namespace varnowlet::gui
