// Channels and worker threads: every worker answers with a result or a failure, a throw
// included, and its channel closes when it ends.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "gui/shell/channel.h"
#include "gui/shell/worker.h"

namespace varnowlet::gui {
namespace {

// Polls until something other than "empty" arrives; the worker threads are short.
template <class T> Polled<T> wait_for_message(Receiver<T>& receiver) {
    for (int i = 0; i < 5000; ++i) {
        auto polled = receiver.try_receive();
        if (!std::holds_alternative<ChannelEmpty>(polled)) return polled;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ChannelEmpty{};
}

TEST(Channel, DeliversInOrderThenReportsClosedOnceEverySenderIsGone) {
    auto [sender, receiver] = make_channel<int>();
    EXPECT_TRUE(std::holds_alternative<ChannelEmpty>(receiver.try_receive()));
    {
        Sender<int> second = sender;
        EXPECT_TRUE(second.send(1));
        EXPECT_TRUE(sender.send(2));
    }
    sender.release();
    auto first = receiver.try_receive();
    ASSERT_TRUE(std::holds_alternative<int>(first));
    EXPECT_EQ(std::get<int>(first), 1);
    EXPECT_EQ(std::get<int>(receiver.try_receive()), 2);
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(receiver.try_receive()));
}

TEST(Channel, SendFailsOnceTheReceiverIsDropped) {
    auto channel = make_channel<std::string>();
    Sender<std::string> sender = std::move(channel.first);
    { Receiver<std::string> gone = std::move(channel.second); }
    EXPECT_FALSE(sender.send("lost"));
}

TEST(Worker, AThrowingBodyStillReportsItsFailure) {
    auto receiver = start_worker<WorkerResult<int>>([](Sender<WorkerResult<int>> sender) {
        send_result<int>(sender, []() -> int { throw std::runtime_error("disk vanished"); });
    });
    ASSERT_TRUE(receiver.has_value());
    auto polled = wait_for_message(*receiver);
    ASSERT_TRUE(std::holds_alternative<WorkerResult<int>>(polled));
    const auto& result = std::get<WorkerResult<int>>(polled);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "disk vanished");
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(wait_for_message(*receiver)));
}

TEST(Worker, AResultArrivesAndTheChannelThenCloses) {
    auto receiver = start_worker<WorkerResult<int>>(
        [](Sender<WorkerResult<int>> sender) { send_result<int>(sender, [] { return 42; }); });
    ASSERT_TRUE(receiver.has_value());
    auto polled = wait_for_message(*receiver);
    ASSERT_TRUE(std::holds_alternative<WorkerResult<int>>(polled));
    EXPECT_EQ(*std::get<WorkerResult<int>>(polled), 42);
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(wait_for_message(*receiver)));
}

TEST(Worker, ABodyThatEscapesItsGuardClosesTheChannel) {
    auto receiver = start_worker<WorkerResult<int>>(
        [](Sender<WorkerResult<int>>) { throw std::logic_error("unguarded"); });
    ASSERT_TRUE(receiver.has_value());
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(wait_for_message(*receiver)));
}

} // namespace
} // namespace varnowlet::gui
