// Starting worker threads and keeping their promise: whatever a worker's body does, throw
// included, its receiver gets a result or a failure, and its channel closes when it ends.
#pragma once

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "shell/channel.h"
#include "shell/worker_threads.h"

namespace varnowlet::gui {

// One worker's single result, or the reason it has none.
template <class T> using WorkerResult = std::expected<T, std::string>;

// Sends compute()'s value, or its exception's text as the failure. Never throws.
template <class T, class Compute>
void send_result(const Sender<WorkerResult<T>>& sender, Compute&& compute) noexcept {
    try {
        sender.send(WorkerResult<T>(std::forward<Compute>(compute)()));
        return;
    } catch (...) {
        try {
            sender.send(std::unexpected(current_exception_text()));
        } catch (...) {
            // Out of memory even for the text: the closing channel reports the loss.
        }
    }
}

// Takes the one result of a single-message worker. A worker that ended without a word counts
// as failed, so its slot never stays waiting for ever.
template <class T>
std::optional<WorkerResult<T>> take_single(std::optional<Receiver<WorkerResult<T>>>& receiver) {
    if (!receiver) return std::nullopt;
    auto received = receiver->try_recv();
    if (received.state == RecvState::Empty) return std::nullopt;
    receiver.reset();
    if (received.state == RecvState::Disconnected)
        return std::unexpected(std::string("it stopped before it reported back"));
    return std::move(*received.message);
}

// body bound to its sender, for a thread: whatever body throws, the sender goes with it and the
// closing channel tells the receiver.
template <class Message, class Body> auto guarded(Sender<Message> sender, Body body) {
    return [sender = std::move(sender), body = std::move(body)]() mutable noexcept {
        try {
            body(std::move(sender));
        } catch (...) {
            // The body's own guard failed; its sender is gone, which the receiver notices.
        }
    };
}

// Creates a channel, starts body with its sender among the workers and hands back the receiver.
template <class Message, class Body>
std::expected<Receiver<Message>, std::string> start_worker(WorkerThreads& workers, Body body) {
    auto [sender, receiver] = make_channel<Message>();
    auto started = workers.start(guarded(std::move(sender), std::move(body)));
    if (!started) return std::unexpected(started.error());
    return std::move(receiver);
}

} // namespace varnowlet::gui
