// Channels and worker threads: every worker answers with a result or a failure, a throw
// included, and its channel closes when it ends.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "shell/channel.h"
#include "shell/serial_worker.h"
#include "shell/worker.h"
#include "shell/workers.h"

namespace varnowlet::gui {
namespace {

// Polls until something other than "empty" arrives; the worker threads are short.
template <class T> TryRecv<T> wait_for_message(Receiver<T>& receiver) {
    // 5000 polls with a 1 ms sleep each give a short worker at least five seconds before the wait
    // gives up and returns a default-constructed value.
    for (int i = 0; i < 5000; ++i) {
        auto polled = receiver.try_recv();
        // Both a message and a closed channel end the wait, so a caller can poll once for the
        // result and again for the close.
        if (polled.state != RecvState::Empty) return polled;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

TEST(Worker, AThrowingBodyStillReportsItsFailure) {
    WorkerThreads workers;
    auto receiver = start_worker<WorkerResult<int>>(workers, [](Sender<WorkerResult<int>> sender) {
        // send_result turns the exception into a failure value that carries the exception's what()
        // text.
        send_result<int>(sender, []() -> int { throw std::runtime_error("disk vanished"); });
    });
    ASSERT_TRUE(receiver.has_value());
    auto polled = wait_for_message(*receiver);
    ASSERT_EQ(polled.state, RecvState::Message);
    ASSERT_FALSE(polled.message->has_value());
    EXPECT_EQ(polled.message->error(), "disk vanished");
    // The body owned the sender by value, so when the worker ends the channel reports Disconnected
    // after the single message.
    EXPECT_EQ(wait_for_message(*receiver).state, RecvState::Disconnected);
}

TEST(Worker, AResultArrivesAndTheChannelThenCloses) {
    WorkerThreads workers;
    auto receiver = start_worker<WorkerResult<int>>(workers, [](Sender<WorkerResult<int>> sender) {
        send_result<int>(sender, [] { return 42; });
    });
    ASSERT_TRUE(receiver.has_value());
    auto polled = wait_for_message(*receiver);
    ASSERT_EQ(polled.state, RecvState::Message);
    // The first dereference opens the received message, and the second opens the successful
    // WorkerResult inside it.
    EXPECT_EQ(**polled.message, 42);
    EXPECT_EQ(wait_for_message(*receiver).state, RecvState::Disconnected);
}

TEST(Worker, ABodyThatEscapesItsGuardClosesTheChannel) {
    WorkerThreads workers;
    auto receiver = start_worker<WorkerResult<int>>(
        workers, [](Sender<WorkerResult<int>>) { throw std::logic_error("unguarded"); });
    ASSERT_TRUE(receiver.has_value());
    EXPECT_EQ(wait_for_message(*receiver).state, RecvState::Disconnected);
}

TEST(WorkerThreads, AWorkerRunsUntilItsBodyAndWhatItHoldsAreGone) {
    std::promise<void> go_on;
    auto resumed = go_on.get_future().share();
    auto held = std::make_shared<int>(7);
    // The weak pointer shows whether the worker's captured copy of held has been destroyed, not
    // just whether the body returned.
    const std::weak_ptr<int> watched = held;
    WorkerThreads workers;
    const WorkerThreads mains_copy = workers; // counts the same threads
    ASSERT_TRUE(workers.start([resumed, held = std::move(held)] { resumed.wait(); }));
    EXPECT_EQ(mains_copy.running(), 1u);
    const auto in = [](auto wait) { return std::chrono::steady_clock::now() + wait; };
    // The body is blocked on the shared future, so the 20 ms deadline passes with the worker still
    // counted.
    EXPECT_FALSE(mains_copy.wait_until_idle(in(std::chrono::milliseconds(20))));
    go_on.set_value();
    EXPECT_TRUE(mains_copy.wait_until_idle(in(std::chrono::seconds(10))));
    EXPECT_EQ(workers.running(), 0u);
    // An expired pointer proves the closure and everything it captured were released once the
    // thread finished.
    EXPECT_TRUE(watched.expired());
}

std::vector<LatencyEndpoint> endpoints(int count) {
    std::vector<LatencyEndpoint> list;
    for (int i = 0; i < count; ++i)
        list.push_back({"e" + std::to_string(i), "E" + std::to_string(i), "h", 443, ""});
    return list;
}

TEST(Workers, NetworkResultsArriveOnePerEndpointInOrder) {
    // network_test_thread runs on this thread, so every message is already queued when it returns
    // and try_recv needs no waiting.
    auto [sender, receiver] = make_channel<WorkerResult<LatencyResult>>();
    network_test_thread(std::move(sender), endpoints(3),
                        [](const LatencyEndpoint& e, std::uint32_t attempts) {
                            // Each probe is given 8 attempts.
                            EXPECT_EQ(attempts, 8u);
                            LatencyResult r;
                            r.name = e.name;
                            return r;
                        });
    // One result arrives per endpoint, in endpoint order. Then the channel closes because the
    // sender was moved into the call.
    for (const char* name : {"E0", "E1", "E2"}) {
        auto polled = receiver.try_recv();
        ASSERT_EQ(polled.state, RecvState::Message);
        EXPECT_EQ((*polled.message)->name, name);
    }
    EXPECT_EQ(receiver.try_recv().state, RecvState::Disconnected);
}

TEST(Workers, NetworkTestStopsWhenTheReceiverIsGoneOrAProbeThrows) {
    int probes = 0;
    auto probe = [&](const LatencyEndpoint&, std::uint32_t) {
        ++probes;
        return LatencyResult{};
    };
    {
        auto [sender, receiver] = make_channel<WorkerResult<LatencyResult>>();
        { auto dropped = std::move(receiver); }
        network_test_thread(std::move(sender), endpoints(5), probe);
    }
    EXPECT_EQ(probes, 1);

    auto [sender, receiver] = make_channel<WorkerResult<LatencyResult>>();
    network_test_thread(std::move(sender), endpoints(5),
                        [](const LatencyEndpoint&, std::uint32_t) -> LatencyResult {
                            throw std::runtime_error("no sockets");
                        });
    // A throwing probe yields one failure message with its text and then the close, with no
    // further results.
    auto polled = receiver.try_recv();
    ASSERT_EQ(polled.state, RecvState::Message);
    EXPECT_EQ(polled.message->error(), "no sockets");
    EXPECT_EQ(receiver.try_recv().state, RecvState::Disconnected);
}

TEST(Workers, ABenchmarkEndsWithExactlyOneFinishedOrFailed) {
    struct Case {
        BenchmarkRunner run;
        std::string failure; // empty: finished
    };
    // Three cases: a run reporting progress gives Progress then Finished, a returned error is
    // replaced by a fixed message, and a throw is reported by its what() text.
    const Case cases[] = {
        {[](const BenchOptions&,
            const BenchProgress& progress) -> std::expected<BenchRun, std::string> {
             progress(BenchStage::Memory, 0.5f);
             BenchRun run;
             run.score = 1234;
             return run;
         },
         ""},
        {[](const BenchOptions&, const BenchProgress&) -> std::expected<BenchRun, std::string> {
             return std::unexpected(std::string("thread lost"));
         },
         "the benchmark thread stopped unexpectedly"},
        {[](const BenchOptions&, const BenchProgress&) -> std::expected<BenchRun, std::string> {
             throw std::bad_alloc();
         },
         "std::bad_alloc"},
    };
    for (const auto& c : cases) {
        auto [sender, receiver] = make_channel<BenchMessage>();
        benchmark_thread(std::move(sender), BenchOptions{}, c.run);
        std::vector<BenchMessage> messages;
        // The loop drains queued messages until the first non-message state, which is everything
        // because benchmark_thread ran to its end synchronously.
        for (auto polled = receiver.try_recv(); polled.state == RecvState::Message;
             polled = receiver.try_recv())
            messages.push_back(std::move(*polled.message));
        ASSERT_FALSE(messages.empty());
        const auto& end = messages.back().value;
        if (c.failure.empty()) {
            ASSERT_EQ(messages.size(), 2u);
            const auto& progress = std::get<BenchMessage::Progress>(messages[0].value);
            // BenchStage::Memory is turned into the user-facing label "Memory bandwidth".
            EXPECT_EQ(progress.stage, "Memory bandwidth");
            EXPECT_EQ(std::get<BenchMessage::Finished>(end).run.score, 1234);
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(std::get<BenchMessage::Failed>(end).message, c.failure);
        }
    }
}

TEST(Workers, AnUnknownCleanupTargetIsReportedAsAFailedClean) {
    auto [sender, receiver] = make_channel<RecycleOutcome>();
    clean_target_thread(std::move(sender), "no-such-cache");
    auto polled = receiver.try_recv();
    ASSERT_EQ(polled.state, RecvState::Message);
    // An unknown target still produces the Cleaned alternative, with its result holding an error.
    const auto& cleaned = std::get<RecycleOutcome::Cleaned>(polled.message->value);
    EXPECT_FALSE(cleaned.result.has_value());
}

TEST(SerialWorker, RunsItsJobsInTurnOnOneThreadThatOutlivesAThrow) {
    SerialWorker worker;
    std::atomic<int> turn{0};
    auto job = [&turn](Sender<std::pair<std::thread::id, int>> sender) {
        // The 10 ms sleep and the atomic counter make jobs that overlap or run out of turn show up
        // as wrong turn numbers.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sender.send({std::this_thread::get_id(), turn++});
    };
    auto first = worker.run<std::pair<std::thread::id, int>>(job);
    // The throwing job sits between the two others, so the second job running at all shows the
    // worker thread survived the throw.
    auto thrower = worker.run<int>([](Sender<int>) { throw std::runtime_error("lost"); });
    auto second = worker.run<std::pair<std::thread::id, int>>(job);
    ASSERT_TRUE(first && thrower && second);

    auto one = wait_for_message(*first);
    EXPECT_EQ(wait_for_message(*thrower).state, RecvState::Disconnected);
    auto two = wait_for_message(*second);
    ASSERT_EQ(one.state, RecvState::Message);
    ASSERT_EQ(two.state, RecvState::Message);
    EXPECT_EQ(one.message->second, 0);
    EXPECT_EQ(two.message->second, 1);
    // Equal thread ids mean both jobs ran on one thread, and the check after it shows that thread
    // is not the test's own.
    EXPECT_EQ(one.message->first, two.message->first);
    EXPECT_NE(one.message->first, std::this_thread::get_id());
}

} // namespace
} // namespace varnowlet::gui
