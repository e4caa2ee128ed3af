#include "shell/serial_worker.h"

namespace varnowlet::gui {

std::expected<void, std::string> SerialWorker::enqueue(Job job) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        try {
            thread_ = std::jthread([this](std::stop_token stop) noexcept {
                try {
                    serve(stop);
                } catch (...) {
                    // Only a broken lock throws here; the jobs left close with the worker.
                }
            });
        } catch (...) {
            return std::unexpected(current_exception_text());
        }
    }
    jobs_.push_back(std::move(job));
    job_waiting_.notify_one();
    return {};
}

void SerialWorker::serve(const std::stop_token& stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!job_waiting_.wait(lock, stop, [this] { return !jobs_.empty(); }) ||
                stop.stop_requested())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace varnowlet::gui
