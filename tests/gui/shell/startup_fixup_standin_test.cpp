// The start-with-Windows fix-up asks the Task Scheduler off the UI thread, and still drops the
// Run entry once the logon task exists.
#include <thread>

#include "gui/shell/headless_app.h"
#include "platform/registry.h"
#include "platform/standin.h"
#include "support/seeded_machine.h"
#include "tweaks/logon_task.h"

namespace varnowlet::gui {
namespace {

constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class StartupFixupTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        testing::seed_value(Hive::Hkcu, run_key, "Varnowlet", 1, {'x', 0, 0, 0});
    }
    static bool run_entry() {
        return reg_read_string(Hive::Hkcu, run_key, "Varnowlet").has_value();
    }

    // Frames until the fix-up started by the autopilot block has finished.
    void autopilot_block() {
        frame(6s);
        ASSERT_TRUE(app_->startup_fixup_rx.has_value());
        for (int i = 0; i < 2000 && app_->startup_fixup_rx; ++i) {
            std::this_thread::sleep_for(1ms);
            frame(16ms);
        }
        ASSERT_FALSE(app_->startup_fixup_rx.has_value());
    }
};

TEST_F(StartupFixupTest, TheRunEntryGoesOnceTheLogonTaskExists) {
    autopilot_block();
    EXPECT_TRUE(run_entry());
    standin::machine().put_task(logon_task_name, "<Task/>");
    autopilot_block();
    EXPECT_FALSE(run_entry());
}

} // namespace
} // namespace varnowlet::gui
