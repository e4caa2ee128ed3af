// The stand-in's front request: a later copy wakes the running one through the data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/instance_lock.h"
#include "shell/instance.h"
#include "support/support.h"

namespace varnowlet::platform {
namespace {

using namespace std::chrono_literals;

class FrontRequests : public testing::DataFolderTest {
  protected:
    void wake() {
        std::lock_guard guard(mutex_);
        ++wakes_;
        changed_.notify_all();
    }
    // Waits a little for `count` wakes; returns the number seen.
    int wakes_after(int count, std::chrono::milliseconds limit = 2s) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, limit, [&] { return wakes_ >= count; });
        return wakes_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int wakes_ = 0;
};

TEST_F(FrontRequests, NobodyListeningMeansNobodyIsAsked) {
    EXPECT_FALSE(ask_running_copy_to_front(data_folder()));
    auto lock = claim_instance_lock(data_folder(), 0ms);
    ASSERT_TRUE(lock.has_value());
    EXPECT_FALSE(ask_running_copy_to_front(data_folder()));
}

TEST_F(FrontRequests, AStartFromTheMenuWakesTheRunningCopyAndASignInStartDoesNot) {
    auto lock = claim_instance_lock(data_folder(), 0ms);
    ASSERT_TRUE(lock.has_value());
    lock->listen_for_front_requests();
    lock->wake_on_front_request([this] { wake(); });

    const auto quiet = gui::claim_instance(
        gui::parse_command_line(std::vector<std::string>{"--auto"}), data_folder());
    EXPECT_FALSE(quiet.run);
    EXPECT_EQ(wakes_after(1, 200ms), 0);
    EXPECT_FALSE(lock->take_front_request());

    const auto second = gui::claim_instance(gui::CommandLine{}, data_folder());
    EXPECT_FALSE(second.run);
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(wakes_after(1), 1);
    EXPECT_TRUE(lock->take_front_request());
    EXPECT_FALSE(lock->take_front_request()); // taken once

    lock->stop_listening();
    EXPECT_FALSE(ask_running_copy_to_front(data_folder()));
    EXPECT_EQ(wakes_after(2, 200ms), 1);
}

TEST_F(FrontRequests, AStartWhileTheFirstCopyIsStillStartingBringsItsWindowForward) {
    // The first copy has its lock but no window yet: nothing to wake, the App still being built.
    auto first = gui::claim_instance(gui::CommandLine{}, data_folder());
    ASSERT_TRUE(first.run);
    ASSERT_TRUE(first.lock.has_value());

    const auto second = gui::claim_instance(gui::CommandLine{}, data_folder());
    EXPECT_FALSE(second.run);
    EXPECT_EQ(second.exit_status, 0);

    // The window's loop comes up later and finds the request waiting for it.
    first.lock->wake_on_front_request([this] { wake(); });
    bool asked = first.lock->take_front_request();
    // The listening thread may still be reading the request: its wake then tells the loop.
    if (!asked && wakes_after(1) == 1) asked = first.lock->take_front_request();
    EXPECT_TRUE(asked);
}

TEST_F(FrontRequests, AProgramStartedByTheRunningCopyDoesNotKeepTheLock) {
    // A game started by this copy may outlive it; the lock must not live on in the game.
    {
        auto lock = claim_instance_lock(data_folder(), 0ms);
        ASSERT_TRUE(lock.has_value());
        lock->listen_for_front_requests();
        ASSERT_EQ(std::system("sleep 2 &"), 0);
    }
    EXPECT_TRUE(claim_instance_lock(data_folder(), 0ms).has_value());
}

} // namespace
} // namespace varnowlet::platform
