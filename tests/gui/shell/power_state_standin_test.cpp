// The power block's elevation and position are read on a tick, not in every frame.
#include "gui/shell/headless_app.h"
#include "platform/standin.h"

namespace varnowlet::gui {
namespace {

void set_elevated(bool elevated) {
    standin::machine().with_system([&](auto& system) { system.elevated = elevated; });
}

class PowerStateTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        set_elevated(true);
        HeadlessAppTest::SetUp();
    }
    void TearDown() override {
        HeadlessAppTest::TearDown();
        set_elevated(false);
        standin::machine().with_system([](auto& system) { system.elevated.reset(); });
    }
};

TEST_F(PowerStateTest, TokenIsReadOnTheTickNotPerFrame) {
    ASSERT_TRUE(app_->elevated_now);
    set_elevated(false);
    for (int i = 0; i < 200; ++i)
        frame(16ms); // 3.2 s of frames
    EXPECT_TRUE(app_->elevated_now);
    frame(2s);
    EXPECT_FALSE(app_->elevated_now);
}

} // namespace
} // namespace varnowlet::gui
