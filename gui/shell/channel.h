// One-way channel between a worker thread and the UI thread: many senders, one receiver,
// messages in send order. The UI thread only ever try-receives, so it never waits.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace varnowlet::gui {

namespace channel_detail {
// State shared by every Sender and the Receiver of one channel; each access to these fields
// happens under lock.
template <class T> struct Shared {
    std::mutex lock;
    std::deque<T> queue;
    // Number of live Sender objects; a copy adds one, a move does not.
    int senders = 0;
    bool receiver_alive = true;
};
} // namespace channel_detail

enum class RecvState { Message, Empty, Disconnected };

template <class T> struct TryRecv {
    RecvState state = RecvState::Empty;
    std::optional<T> message;
};

template <class T> class Sender {
  public:
    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared)
        : shared_(std::move(shared)) {
        std::lock_guard guard(shared_->lock);
        ++shared_->senders;
    }
    Sender(const Sender& other) : Sender(other.shared_) {}
    // Moving leaves the source's shared_ null, so its destructor returns early and the count stays
    // correct.
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
        if (!shared_) return;
        std::lock_guard guard(shared_->lock);
        --shared_->senders;
    }

    // False when the receiver is gone; the message is then dropped.
    bool send(T message) const {
        std::lock_guard guard(shared_->lock);
        // Checked under the lock, so a message can never be queued after release has cleared the
        // queue.
        if (!shared_->receiver_alive) return false;
        shared_->queue.push_back(std::move(message));
        return true;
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
    Receiver(Receiver&&) noexcept = default;
    // Releases the channel it held before taking the other one, so senders of the old channel see
    // the receiver as gone.
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Queued messages are drained before disconnection is reported: Disconnected comes only when
    // the queue is empty and no Sender remains, otherwise Empty.
    TryRecv<T> try_recv() const {
        std::lock_guard guard(shared_->lock);
        if (!shared_->queue.empty()) {
            TryRecv<T> result{RecvState::Message, std::move(shared_->queue.front())};
            shared_->queue.pop_front();
            return result;
        }
        return {shared_->senders == 0 ? RecvState::Disconnected : RecvState::Empty, std::nullopt};
    }

  private:
    // Marks the receiver gone and drops unread messages; every later send returns false.
    void release() {
        if (!shared_) return;
        std::lock_guard guard(shared_->lock);
        shared_->receiver_alive = false;
        shared_->queue.clear();
    }
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// The channel starts with one counted Sender and a live receiver.
template <class T> std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

} // namespace varnowlet::gui
