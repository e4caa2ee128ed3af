// The running copy on Windows hears a later start's request from the moment it holds the lock:
// the request is a message broadcast to the top-level windows, which the lock's hidden window
// keeps in this thread's queue until the window's loop runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/api.h"
#include "platform/instance_lock.h"
#include "shell/instance.h"
#include "support/support.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

class WindowsFrontRequests : public testing::DataFolderTest {
  protected:
    // A later start. On another thread: the lock is a mutex, which its own thread could take
    // again.
    static InstanceStart later_start(const CommandLine& line, const std::filesystem::path& folder) {
        InstanceStart start;
        std::thread([&] { start = claim_instance(line, folder); }).join();
        return start;
    }

    // The window loop's part: what this thread's queue holds is handled, then the request is
    // taken; a broadcast may take a moment to arrive.
    static bool loop_takes_request(platform::InstanceLock& lock,
                                   std::chrono::milliseconds limit = 2s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            if (lock.take_front_request()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(10ms);
        }
    }
};

// Wine without an X display has no desktop to broadcast over; the test command runs this case
// again on a virtual display.
bool headless_wine() {
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine && !platform::env_var("DISPLAY");
}

TEST_F(WindowsFrontRequests, AStartWhileTheFirstCopyIsStillStartingBringsItsWindowForward) {
    if (headless_wine()) GTEST_SKIP() << "Wine without a display delivers no broadcast";
    // The first copy has its lock, and no window yet.
    InstanceStart first = claim_instance(CommandLine{}, data_folder());
    ASSERT_TRUE(first.run);
    ASSERT_TRUE(first.lock.has_value());

    const InstanceStart quiet =
        later_start(parse_command_line(std::vector<std::string>{"--auto"}), data_folder());
    EXPECT_FALSE(quiet.run);
    EXPECT_FALSE(loop_takes_request(*first.lock, 300ms)) << "a sign-in start asks nothing";

    const InstanceStart second = later_start(CommandLine{}, data_folder());
    EXPECT_FALSE(second.run);
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_TRUE(loop_takes_request(*first.lock));
    EXPECT_FALSE(first.lock->take_front_request()); // taken once
}

} // namespace
} // namespace varnowlet::gui
