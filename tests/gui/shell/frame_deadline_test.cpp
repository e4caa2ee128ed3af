// The runner's wait: an early wake-up waits again for what is left of the frame's request.
#include <gtest/gtest.h>

#include "shell/frame_deadline.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;
using Instant = FrameDeadline::Instant;

TEST(FrameDeadline, AnEarlyWakeUpWaitsForWhatIsLeft) {
    const Instant built{std::chrono::hours(1)};
    FrameDeadline deadline;
    deadline.set(built, 300ms);
    EXPECT_FALSE(deadline.due(built + 91ms));
    EXPECT_EQ(deadline.wait_left(built + 91ms), 209ms);
    EXPECT_EQ(deadline.wait_left(built + 299500us), 1ms); // rounded up, never a zero wait early
    EXPECT_TRUE(deadline.due(built + 300ms));
    EXPECT_EQ(deadline.wait_left(built + 400ms), 0ms);
}

TEST(FrameDeadline, InputOnlyHasNoTime) {
    FrameDeadline deadline;
    deadline.set(Instant{}, std::nullopt);
    EXPECT_EQ(deadline.wait_left(Instant{} + 1h), std::nullopt);
    EXPECT_FALSE(deadline.due(Instant{} + 1h));
    deadline.set(Instant{}, 0ms); // at once
    EXPECT_TRUE(deadline.due(Instant{}));
}

} // namespace
} // namespace varnowlet::gui
