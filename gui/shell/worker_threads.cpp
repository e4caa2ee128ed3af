/*
 * Counts running worker threads under a mutex and lets the exit wait for that count to reach zero.
 * remove wakes every waiter on each decrement. wait_until_idle rechecks the count under the lock,
 * so a wake-up with threads still running keeps waiting until the deadline.
 */
#include "shell/worker_threads.h"

#include "platform/api.h"

namespace varnowlet::gui {

void WorkerThreads::Tally::add() {
    const std::lock_guard guard(mutex_);
    ++running_;
}

void WorkerThreads::Tally::remove() {
    const std::lock_guard guard(mutex_);
    --running_;
    idle_.notify_all();
}

std::size_t WorkerThreads::Tally::running() const {
    const std::lock_guard guard(mutex_);
    return running_;
}

bool WorkerThreads::Tally::wait_until_idle(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

int end_program(const WorkerThreads& workers, int status, std::chrono::milliseconds patience) {
    if (workers.wait_until_idle(std::chrono::steady_clock::now() + patience)) return status;
    platform::end_process_now(status);
}

} // namespace varnowlet::gui
