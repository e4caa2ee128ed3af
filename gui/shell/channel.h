// One-way channel from a worker thread to the UI thread: unbounded, many senders, one receiver,
// messages in send order. The receiver only ever polls; it can tell "nothing yet" from "every
// sender is gone", so a worker that ended without a word is noticed.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

namespace varnowlet::gui {

namespace channel_detail {

template <class T> struct Shared {
    std::mutex mutex;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

} // namespace channel_detail

struct ChannelEmpty {};
struct ChannelClosed {};

// What one poll of a receiver yields.
template <class T> using Polled = std::variant<T, ChannelEmpty, ChannelClosed>;

template <class T> class Sender {
  public:
    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared)
        : shared_(std::move(shared)) {
        std::lock_guard lock(shared_->mutex);
        ++shared_->senders;
    }
    Sender(const Sender& other) : Sender(other.shared_) {}
    Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(shared_, other.shared_);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiver is gone; the message is then dropped.
    bool send(T message) const {
        if (!shared_) return false;
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive) return false;
        shared_->queue.push_back(std::move(message));
        return true;
    }

    // Lets go of the channel before the sender's end of life.
    void release() noexcept {
        if (!shared_) return;
        {
            std::lock_guard lock(shared_->mutex);
            --shared_->senders;
        }
        shared_.reset();
    }

  private:
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T> class Receiver {
  public:
    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared)
        : shared_(std::move(shared)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : shared_(std::move(other.shared_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Never waits. Messages already sent are handed out before the channel reports closed.
    Polled<T> try_receive() {
        if (!shared_) return ChannelClosed{};
        std::lock_guard lock(shared_->mutex);
        if (!shared_->queue.empty()) {
            T message = std::move(shared_->queue.front());
            shared_->queue.pop_front();
            return message;
        }
        if (shared_->senders == 0) return ChannelClosed{};
        return ChannelEmpty{};
    }

  private:
    void close() noexcept {
        if (!shared_) return;
        std::lock_guard lock(shared_->mutex);
        shared_->receiver_alive = false;
        shared_->queue.clear();
    }

    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

} // namespace varnowlet::gui
