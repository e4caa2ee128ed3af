// The program's worker threads that nobody joins (jobs, proof runs, scans, moves to the Recycle
// Bin, a launched game's exit watch), counted while they run. A job or a move cannot be cut off
// halfway and a game may run for hours, so the exit does not join them: it waits a moment, then
// ends the process at once when any still runs, before static objects they use are destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace varnowlet::gui {

// The text of the exception being handled; for use inside a catch block only.
std::string current_exception_text();

class WorkerThreads {
  public:
    WorkerThreads() : tally_(std::make_shared<Tally>()) {}

    // Starts body on a new thread that nobody joins; it counts as running until body and what
    // it holds are gone. The error text when the system refuses a thread; the body has then not
    // run and has been dropped.
    template <class Body> std::expected<void, std::string> start(Body&& body) {
        tally_->add();
        try {
            std::thread([tally = tally_, body = std::forward<Body>(body)]() mutable noexcept {
                run_and_drop(std::move(body));
                tally->remove();
            }).detach();
            return {};
        } catch (...) {
            tally_->remove();
            return std::unexpected(current_exception_text());
        }
    }

    std::size_t running() const { return tally_->running(); }
    // Waits until none runs, or until `deadline`; true when none runs.
    bool wait_until_idle(std::chrono::steady_clock::time_point deadline) const {
        return tally_->wait_until_idle(deadline);
    }

  private:
    // Shared with every thread, so a thread that ends after the owner still finds it.
    class Tally {
      public:
        void add();
        void remove();
        std::size_t running() const;
        bool wait_until_idle(std::chrono::steady_clock::time_point deadline) const;

      private:
        mutable std::mutex mutex_;
        mutable std::condition_variable idle_;
        std::size_t running_ = 0;
    };

    template <class Body> static void run_and_drop(Body&& body) noexcept {
        try {
            auto own = std::move(body);
            own();
        } catch (...) {
            // The bodies report their own failures; nothing may escape the thread.
        }
    }

    std::shared_ptr<Tally> tally_;
};

// The end of main. Returns `status` when no worker runs, after waiting up to `patience` for
// those that do; otherwise ends the process at once with `status`, without destroying static
// objects or running exit handlers, so a worker finds what it uses until the process is gone.
// Every record such a worker wrote is in journal.json already: the writers write ahead.
int end_program(const WorkerThreads& workers, int status,
                std::chrono::milliseconds patience = std::chrono::seconds(2));

} // namespace varnowlet::gui
