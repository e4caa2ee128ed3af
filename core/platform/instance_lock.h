// One running copy per data folder (so per user): the lock that the running copy holds, and the
// request a later copy sends it to bring its window to the front. The lock also guards
// journal.json: only the copy that holds it ever writes there. Two implementations:
// instance_lock_win32.cpp (a named mutex in the session's namespace, a registered window
// message to a hidden window) and instance_lock_standin.cpp (flock on a file and a FIFO in the data
// folder).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/api.h"

namespace varnowlet::platform {

// Given to the elevated copy by the copy it replaces: wait until that one has let go.
inline constexpr char after_restart_switch[] = "--after-restart";

class InstanceLock {
  public:
    struct State;
    explicit InstanceLock(std::unique_ptr<State> state);
    InstanceLock(InstanceLock&&) noexcept;
    InstanceLock& operator=(InstanceLock&&) noexcept;
    // Lets go of the lock. On Windows a mutex belongs to a thread: destroy the lock on the
    // thread that claimed it (the end of the process releases it too).
    ~InstanceLock();

    // Starts hearing a later copy's requests to come to the front; taken soon after the lock, so
    // that a start during this copy's own start-up is not lost. A request waits until the window
    // takes it. On Windows the requests arrive as window messages on the calling thread, which
    // must be the thread that runs the window.
    void listen_for_front_requests();
    // How the window's loop is woken when a request arrives (called on another thread; unused
    // on Windows, where the message itself wakes the loop). Empty: not woken; the wake in use
    // is not called after this returns.
    void wake_on_front_request(std::function<void()> wake);
    // True once for every batch of requests that arrived since the last call.
    bool take_front_request();
    // Ends the listening; the wake is not called after this returns.
    void stop_listening();

  private:
    std::unique_ptr<State> state_;
};

// Takes the lock of the data folder, waiting up to `patience` for the copy that holds it to let
// go. The error is already_exists when another copy still holds it; any other error means the
// lock could not be made at all.
std::expected<InstanceLock, OsError> claim_instance_lock(const std::filesystem::path& data_folder,
                                                         std::chrono::milliseconds patience);

// Asks the copy that holds the lock of the data folder to bring its window to the front
// (restored when minimised). False when no copy could be asked.
bool ask_running_copy_to_front(const std::filesystem::path& data_folder);

} // namespace varnowlet::platform
