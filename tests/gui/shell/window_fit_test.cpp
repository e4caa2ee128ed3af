// The window's place on a screen: the opening size keeps it inside the monitor's work area; a
// move to a monitor of another DPI goes where the system suggests unless it outgrows the monitor.
#include <gtest/gtest.h>

#include "shell/window_fit.h"

namespace varnowlet::gui {
namespace {

TEST(WindowFit, ASuggestedRectangleIsFittedIntoTheWorkArea) {
    // A second monitor right of the first, 1920 x 1040 of work area under a 40 px taskbar.
    const ScreenRect area{2560, 0, 4480, 1040};
    struct Case {
        const char* what;
        ScreenRect suggested;
        ScreenRect fitted;
    };
    const Case cases[] = {
        {"inside already", {2600, 100, 3800, 900}, {2600, 100, 3800, 900}},
        {"past the right edge", {4000, 100, 5200, 900}, {3280, 100, 4480, 900}},
        {"above and left of the area", {2400, -50, 3600, 750}, {2560, 0, 3760, 800}},
        {"below the taskbar's edge", {2600, 600, 3800, 1400}, {2600, 240, 3800, 1040}},
        // 1380 x 880 points at 200 % on a smaller screen: larger than the whole area.
        {"larger than the area", {2700, 30, 5476, 1806}, {2560, 0, 4480, 1040}},
        {"wider only", {2000, 200, 4600, 700}, {2560, 200, 4480, 700}},
    };
    for (const auto& c : cases) {
        const ScreenRect fitted = fit_within(c.suggested, area);
        EXPECT_EQ(fitted, c.fitted) << c.what;
        EXPECT_GE(fitted.left, area.left) << c.what;
        EXPECT_LE(fitted.right, area.right) << c.what;
        EXPECT_GE(fitted.top, area.top) << c.what;
        EXPECT_LE(fitted.bottom, area.bottom) << c.what;
    }
}

TEST(WindowFit, ADpiChangeKeepsTheSuggestedRectangleUnlessItOutgrowsItsMonitor) {
    // A 2560 x 1400 primary monitor and a second one right of it, 1920 x 1040 of work area.
    const ScreenRect second{2560, 0, 4480, 1040};
    struct Case {
        const char* what;
        ScreenRect suggested;
        bool corner_on_a_screen;
        ScreenRect placed;
    };
    const Case cases[] = {
        {"across the two monitors", {2000, 100, 3200, 900}, true, {2000, 100, 3200, 900}},
        {"inside the monitor", {2600, 100, 3800, 900}, true, {2600, 100, 3800, 900}},
        {"past the far edge, as dragged", {4000, 100, 5200, 900}, true, {4000, 100, 5200, 900}},
        // 1380 x 880 points at 200 %: shrunk, its corner kept where the system put it.
        {"larger than the monitor", {2700, 30, 5476, 1806}, true, {2700, 30, 4620, 1070}},
        {"taller only", {2600, 30, 3800, 1300}, true, {2600, 30, 3800, 1070}},
        // A corner on no screen: moved as little as needed into the work area.
        {"larger, its corner off every screen", {2700, -300, 5476, 1476}, false, second},
        {"taller, its corner off every screen",
         {4400, -100, 4800, 1300},
         false,
         {4080, 0, 4480, 1040}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(place_suggested(c.suggested, second, c.corner_on_a_screen), c.placed) << c.what;
    }
}

TEST(WindowFit, TheOpeningWindowIsCentredAndNeverLargerThanTheWorkArea) {
    const ScreenRect area{0, 0, 1920, 1040};
    EXPECT_EQ(centred_within(1396, 919, area), (ScreenRect{262, 60, 1658, 979}));
    // A small screen: the whole work area, not a window hanging off it.
    EXPECT_EQ(centred_within(1396, 919, ScreenRect{0, 0, 1366, 728}),
              (ScreenRect{0, 0, 1366, 728}));
    // A monitor left of the primary one has negative coordinates.
    EXPECT_EQ(centred_within(1000, 600, ScreenRect{-1280, 0, 0, 984}),
              (ScreenRect{-1140, 192, -140, 792}));
}

} // namespace
} // namespace varnowlet::gui
