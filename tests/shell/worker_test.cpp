// Channels and worker threads: every worker answers with a result or a failure, a throw
// included, and its channel closes when it ends.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "shell/channel.h"
#include "shell/worker.h"

namespace varnowlet::gui {
namespace {

// Polls until something other than "empty" arrives; the worker threads are short.
template <class T> TryRecv<T> wait_for_message(Receiver<T>& receiver) {
    for (int i = 0; i < 5000; ++i) {
        auto polled = receiver.try_recv();
        if (polled.state != RecvState::Empty) return polled;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

TEST(Worker, AThrowingBodyStillReportsItsFailure) {
    auto receiver = start_worker<WorkerResult<int>>([](Sender<WorkerResult<int>> sender) {
        send_result<int>(sender, []() -> int { throw std::runtime_error("disk vanished"); });
    });
    ASSERT_TRUE(receiver.has_value());
    auto polled = wait_for_message(*receiver);
    ASSERT_EQ(polled.state, RecvState::Message);
    ASSERT_FALSE(polled.message->has_value());
    EXPECT_EQ(polled.message->error(), "disk vanished");
    EXPECT_EQ(wait_for_message(*receiver).state, RecvState::Disconnected);
}

TEST(Worker, AResultArrivesAndTheChannelThenCloses) {
    auto receiver = start_worker<WorkerResult<int>>(
        [](Sender<WorkerResult<int>> sender) { send_result<int>(sender, [] { return 42; }); });
    ASSERT_TRUE(receiver.has_value());
    auto polled = wait_for_message(*receiver);
    ASSERT_EQ(polled.state, RecvState::Message);
    EXPECT_EQ(**polled.message, 42);
    EXPECT_EQ(wait_for_message(*receiver).state, RecvState::Disconnected);
}

TEST(Worker, ABodyThatEscapesItsGuardClosesTheChannel) {
    auto receiver = start_worker<WorkerResult<int>>(
        [](Sender<WorkerResult<int>>) { throw std::logic_error("unguarded"); });
    ASSERT_TRUE(receiver.has_value());
    EXPECT_EQ(wait_for_message(*receiver).state, RecvState::Disconnected);
}

} // namespace
} // namespace varnowlet::gui
