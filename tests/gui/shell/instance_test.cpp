/*
 * Checks that only one copy runs per data folder. OtherCopy takes the instance lock on a thread of
 * its own and keeps it until it is told to close. The test thread then calls claim_instance
 * against that held lock and checks whether the start runs, its exit status and its message.
 * OtherCopy's constructor returns only after its thread reports whether it took the lock. Its
 * destructor signals the close before it joins the thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "common/util.h"
#include "platform/instance_lock.h"
#include "shell/instance.h"
#include "support/support.h"
#include "tweaks/journal.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

// Another running copy: it holds the lock on its own thread (on Windows a mutex belongs to the
// thread that took it) until it is told to close, then runs its exit steps and lets go.
class OtherCopy {
  public:
    // Blocks on the claimed_ future, so holds() already gives the thread's answer when
    // construction ends. The thread is started from thread_, which is declared after the promises
    // and the flag, so those members exist before the lambda touches them.
    explicit OtherCopy(
        std::filesystem::path folder, std::function<void()> exit_steps = [] {})
        : thread_([this, folder = std::move(folder), steps = std::move(exit_steps)] {
              // A zero wait makes the claim fail at once if another holder has the lock, instead
              // of waiting for it.
              auto lock = platform::claim_instance_lock(folder, 0ms);
              if (lock) lock->listen_for_front_requests();
              // The answer is sent only after listening has begun, so any claim the test makes
              // afterwards meets a lock that already answers front requests.
              claimed_.set_value(lock.has_value());
              // The lock stays held here until begin_close sets close_. It is released once the
              // exit steps have run and the lambda's local lock goes out of scope.
              close_.get_future().wait();
              steps();
          }) {
        holds_ = claimed_.get_future().get();
    }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;
    // begin_close must come first, or join would wait forever on a thread still blocked on close_.
    ~OtherCopy() {
        begin_close();
        thread_.join();
    }
    bool holds() const { return holds_; }
    void begin_close() {
        // The exchange lets only the first call set the promise; a second set_value on a
        // std::promise would throw std::future_error.
        if (!closing_.exchange(true)) close_.set_value();
    }

  private:
    std::promise<bool> claimed_;
    std::promise<void> close_;
    std::atomic<bool> closing_{false};
    bool holds_ = false;
    std::thread thread_;
};

class SingleCopy : public testing::DataFolderTest {};

CommandLine parsed(std::vector<std::string> arguments) { return parse_command_line(arguments); }

TEST_F(SingleCopy, AFreeLockIsTakenAndHeldUntilItIsDropped) {
    {
        OtherCopy first(data_folder());
        ASSERT_TRUE(first.holds());
        const auto second = platform::claim_instance_lock(data_folder(), 0ms);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().code, os_code::already_exists);
        // Another data folder is another user's journal, with a lock of its own.
        EXPECT_TRUE(platform::claim_instance_lock(temp_.path() / "elsewhere", 0ms).has_value());
    }
    // The other copy's thread has ended by now, so its lock has been dropped and a plain start
    // takes it.
    const InstanceStart after = claim_instance(CommandLine{}, data_folder());
    EXPECT_TRUE(after.run);
    EXPECT_TRUE(after.lock.has_value());
}

TEST_F(SingleCopy, ALaterStartWhileACopyRunsEndsWithoutRunning) {
    struct Case {
        const char* what;
        CommandLine line;
        int status;
        bool message;
    };
    const Case cases[] = {
        {"from the Start menu", parsed({"games"}), 0, false},
        {"at sign-in", parsed({"--auto"}), 0, false},
        {"elevated restart whose old copy never ends", parsed({"--after-restart"}), 1, true},
    };
    OtherCopy first(data_folder());
    ASSERT_TRUE(first.holds());
    for (const Case& c : cases) {
        // Each start waits at most 200 ms while the first copy keeps holding the lock.
        const InstanceStart start = claim_instance(c.line, data_folder(), 200ms);
        EXPECT_FALSE(start.run) << c.what;
        EXPECT_FALSE(start.lock.has_value()) << c.what;
        EXPECT_EQ(start.exit_status, c.status) << c.what;
        EXPECT_EQ(start.message.find("did not close within 1 s") != std::string::npos, c.message)
            << c.what << ": " << start.message;
    }
}

TEST_F(SingleCopy, TheElevatedCopyWaitsForTheOldCopyToFinishSavingTheJournal) {
    Journal saved;
    for (int i = 0; i < 200; ++i)
        saved.entries.push_back(
            JournalEntry{"tweak." + std::to_string(i), "Tweak", 1765500000, "gui", {}});
    std::atomic<bool> save_done{false};
    OtherCopy old_copy(data_folder(), [&] {
        // The old copy's exit steps are slow: the new copy has started long before they end.
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(save_journal(saved).has_value());
        save_done = true;
    });
    ASSERT_TRUE(old_copy.holds());

    // Close is signalled before the claim. The old copy then sleeps 300 ms and saves 200 entries
    // before letting the lock go, so the claim can succeed only by waiting through those exit
    // steps, which save_done and the reloaded entry count confirm.
    old_copy.begin_close();
    const InstanceStart start = claim_instance(parsed({"--after-restart"}), data_folder());
    ASSERT_TRUE(start.run);
    EXPECT_TRUE(start.lock.has_value());
    EXPECT_TRUE(save_done.load());
    EXPECT_EQ(load_journal().entries.size(), saved.entries.size());
}

} // namespace
} // namespace varnowlet::gui
