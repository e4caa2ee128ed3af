// The start-with-Windows state, re-read off the UI thread when it is older than 30 s, and the
// fix-up that drops the Run entry once the logon task exists, also off the UI thread.
#include "shell/app.h"

#include "shell/worker.h"

namespace varnowlet::gui {
namespace {

constexpr auto install_state_max_age = std::chrono::seconds(30);

} // namespace

void App::refresh_install_state_if_stale() {
    if (install_rx) return;
    const Instant at = now();
    const auto age = at > install_state_at ? at - install_state_at : Instant::duration::zero();
    if (age <= install_state_max_age) return;
    auto started = start_worker<WorkerResult<InstallStatus>>(workers, [](auto sender) {
        send_result<InstallStatus>(sender, [] { return install_status(); });
    });
    // A refused thread leaves the state as it was; the next re-read is 30 s later.
    install_state_at = at;
    install_requested_at = at;
    if (started) install_rx = std::move(*started);
}

void App::poll_install_state() {
    auto received = take_single(install_rx);
    if (!received || !*received) return;
    // An install action that replaced the state meanwhile knows better than this reading.
    if (install_state_at != install_requested_at) return;
    install_state = std::move(**received);
    install_state_at = now();
}

void App::start_startup_fixup() {
    if (startup_fixup_rx) return;
    auto started = start_worker<WorkerResult<bool>>(workers, [](auto sender) {
        send_result<bool>(sender, [] {
            drop_run_entry_if_task();
            return true;
        });
    });
    // A refused thread skips this round; the next block tries again.
    if (started) startup_fixup_rx = std::move(*started);
}

void App::poll_startup_fixup() {
    if (startup_fixup_rx && startup_fixup_rx->try_recv().state != RecvState::Empty)
        startup_fixup_rx.reset();
}

} // namespace varnowlet::gui
