/*
 * Runs queued jobs one at a time on a single thread that the first enqueue starts. The mutex
 * guards the queue and the stop flag, and the condition variable wakes the thread.
 */
#include "shell/serial_worker.h"

namespace varnowlet::gui {

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    job_waiting_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::expected<void, std::string> SerialWorker::enqueue(Job job) {
    std::lock_guard lock(mutex_);
    // The thread is started under the lock, so two concurrent first enqueues cannot both start
    // one.
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (...) {
            return std::unexpected(current_exception_text());
        }
    }
    jobs_.push_back(std::move(job));
    job_waiting_.notify_one();
    return {};
}

void SerialWorker::serve() noexcept {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            job_waiting_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // The stop flag is checked before the queue, so jobs still waiting are never run.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace varnowlet::gui
