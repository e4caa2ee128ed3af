// One long-lived thread that runs small repeated jobs in turn (the live sample, the process
// lists). Under Wine a new thread costs more than such a job: every loaded DLL hears of it.
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "shell/channel.h"
#include "shell/worker.h"

namespace varnowlet::gui {

class SerialWorker {
  public:
    SerialWorker() = default;
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    // Ends the thread after the job it is running; jobs still waiting are dropped, which
    // closes their channels.
    ~SerialWorker();

    // Queues body with the sender of a new channel and hands back the receiver, as start_worker
    // does. The thread starts with the first job; the error text when the system refuses it.
    template <class Message, class Body>
    std::expected<Receiver<Message>, std::string> run(Body body) {
        auto [sender, receiver] = make_channel<Message>();
        auto queued = enqueue(guarded(std::move(sender), std::move(body)));
        if (!queued) return std::unexpected(queued.error());
        return std::move(receiver);
    }

  private:
    using Job = std::move_only_function<void() noexcept>;
    std::expected<void, std::string> enqueue(Job job);
    void serve() noexcept;

    std::mutex mutex_;
    std::condition_variable job_waiting_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace varnowlet::gui
