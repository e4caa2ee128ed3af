// Construction, notices, the frame's order and the exit of the application state object.
#include "shell/app.h"

#include <algorithm>

#include "common/util.h"
#include "measure/netprobe.h"
#include "platform/api.h"
#include "platform/data_folder.h"
#include "platform/store.h"
#include "shell/easing.h"
#include "shell/style.h"
#include "shell/ticks.h"
#include "tweaks/engine.h"
#include "tweaks/power_modes.h"

namespace varnowlet::gui {

App::App(AppStart start) : workers(std::move(start.workers)), clock_(std::move(start.clock)) {
    if (start.install_fonts_and_style) {
        fonts_ = std::make_unique<FontBook>(system_font_sources());
        fonts_->build(1);
        install_style();
    }
    facts = probe_machine();
    statuses = tweak_statuses(facts);
    journal = load_journal();
    findings = build_findings(facts, statuses, journal);
    startup_entries = list_startup_entries(journal);

    // The first sample only primes the processor counters.
    sample_machine(cpu_times);
    live = sample_machine(cpu_times);

    bench_history = load_bench_history();
    if (!bench_history.empty()) latest_bench = bench_history.back();

    if (start.start_background_scans) {
        start_game_scan();
        start_cleanup_size_scan();
    }
    watcher = Watcher::load(facts, games);
    autopilot = Autopilot::load();
    watcher.power_plan_by_autopilot = autopilot.settings.enabled;

    ambient_motion = load_ambient_setting();
    install_state = install_status();
    power_mode = current_power_mode();
    elevated_now = platform::is_elevated();

    const Instant built = now();
    live_at = built;
    gauge_peak_at.fill(built);
    busy_since = built;
    last_frame_at = built;
    screen = start_screen(start.arguments, start.tab_variable);
    rules = load_rules();
    processes_at = built;
    rules_at = built;
    drives = list_drives();
    endpoint_count = latency_endpoints().size();
    probalance = ProBalance::load(facts.logical_processors);
    watcher_at = built;
    autopilot_at = built;
    power_state_at = built;
    install_state_at = built;
    sessions = load_sessions();
    recorder_at = built;
    scan_root = facts.system_drive;
}

bool App::refresh_fonts(float scale) {
    if (!fonts_) return false;
    if (fonts_->scale() != scale) {
        fonts_->build(scale);
        return true;
    }
    return fonts_->refresh();
}

App::~App() {
    // The runner calls on_exit first; this covers an App dropped without it (tests, errors).
    if (!exited_) on_exit();
}

void App::notify(std::string text, NoticeLevel level) {
    add_notice(notices, notice_log, std::move(text), level, now());
}

void App::reread_machine() {
    facts = probe_machine();
    statuses = tweak_statuses(facts);
    findings = build_findings(facts, statuses, journal);
    startup_entries = list_startup_entries(journal);
    elevated_now = facts.elevated;
}

void App::request_repaint(std::chrono::milliseconds delay) {
    if (!repaint_after_ || delay < *repaint_after_) repaint_after_ = delay;
}

void App::update(const FrameInput& input) {
    repaint_after_.reset();
    frame_input_ = input;
    poll_workers();
    adopt_recycle_outcome();
    adopt_leftover_closing();
    adopt_job_outcome();
    run_ticks();
    ease_gauges(input);

    ActionList actions;
    handle_keys(actions);
    draw_window(input, actions);

    for (auto& action : actions) {
        // Closing: what was queued after the close would act on a window already going.
        if (close_requested_) break;
        run_action(std::move(action));
    }

    request_repaint(
        final_repaint_delay(benchmark_running(), running_job.has_value(), input.focused));
    // Texts drawn this frame lacked glyphs: the next frame grows the atlas and redraws them.
    if (fonts_ && fonts_->wants_rebuild()) request_repaint(std::chrono::milliseconds(0));
    // The watcher acts when its process list arrives, which is soon: look again then.
    if (watch_list_rx) request_repaint(watch_list_wait);
    // Easing and motion pace a picture; unseen, only the work decides.
    if (!input.shown) repaint_after_ = hidden_wake_delay();
}

std::chrono::milliseconds App::hidden_wake_delay() const {
    const TickTimes times{watcher_at, autopilot_at, rules_at, processes_at, recorder_at};
    const auto delay = next_tick_delay(times, now());
    // A job or a measurement reports over a channel: polled, but not at once.
    if (running_job || measuring()) return std::min(delay, std::chrono::milliseconds(250));
    if (watch_list_rx) return std::min(delay, watch_list_wait);
    return delay;
}

void App::adopt_recycle_outcome() {
    if (!recycle_run) return;
    auto received = recycle_run->receiver.try_recv();
    if (received.state == RecvState::Empty) return;
    recycle_run.reset();
    // Whatever the outcome, something may have moved: the sizes and drives are read again.
    drives = list_drives();
    if (received.state == RecvState::Disconnected) {
        notify_str("The move to the Recycle Bin stopped before it reported back",
                   NoticeLevel::Failure);
        start_cleanup_size_scan();
        return;
    }
    std::visit(
        [&](auto& outcome) {
            using Kind = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Kind, RecycleOutcome::Cleaned>) {
                start_cleanup_size_scan();
                if (!outcome.result) {
                    notify(outcome.result.error(), NoticeLevel::Failure);
                    return;
                }
                const auto files = outcome.result->files;
                notify("Moved " + std::to_string(files) + " file" + (files == 1 ? "" : "s") + " (" +
                           format_bytes(outcome.result->bytes) + ") to the Recycle Bin",
                       NoticeLevel::Success);
            } else {
                if (!outcome.result) {
                    notify(outcome.result.error(), NoticeLevel::Failure);
                    return;
                }
                notify_str("Moved to the Recycle Bin - restore it from Explorer if that was wrong",
                           NoticeLevel::Success);
                if (scan_result) {
                    std::string root = scan_result->root;
                    if (root.ends_with('\\')) root.pop_back();
                    scan_root = root;
                    scan_result.reset();
                }
            }
        },
        received.message->value);
}

void App::adopt_job_outcome() {
    if (!running_job) return;
    auto received = running_job->receiver.try_recv();
    if (received.state == RecvState::Empty) return;
    running_job.reset();
    if (received.state == RecvState::Disconnected) {
        take_over_owned_journal();
        reread_machine();
        notify_str("the change stopped before it reported back", NoticeLevel::Warning);
        return;
    }
    adopt_job_result(std::move(*received.message));
}

void App::ease_gauges(const FrameInput& input) {
    const Instant frame_at = now();
    // Dates the start of a benchmark or proof run: the last frame without one.
    if (!benchmark_running() && !proof_running()) busy_since = frame_at;
    if (measuring()) {
        last_frame_at = frame_at;
        request_repaint(std::chrono::milliseconds(250));
        return;
    }
    const float dt = frame_seconds(last_frame_at, frame_at);
    last_frame_at = frame_at;

    const GaugeTargets targets = gauge_targets(live, facts, findings.score);
    GaugeState state{gauge_display, score_display, gauge_peak, gauge_peak_at};
    const bool moving = ease_gauge_state(state, targets, dt, frame_at);
    gauge_display = state.display;
    score_display = state.score;
    gauge_peak = state.peak;
    gauge_peak_at = state.peak_at;

    // Only the Dashboard draws the eased gauges: elsewhere, or in the background, their motion
    // is not worth 60 frames a second.
    const bool gauges_shown = input.focused && screen == Screen::Dashboard;
    if (const auto delay =
            easing_repaint_delay(moving && gauges_shown, ambient_motion, input.focused))
        request_repaint(*delay);
    if (ambient_motion && input.focused) ambient_phase = advance_ambient_phase(ambient_phase, dt);
}

void App::settle_background_work() {
    // Nothing is cut off between a write and its save: a job is waited for and adopted, a
    // proof run is stopped and its restored journal adopted.
    wait_for_job_at_exit();
    stop_proof_at_exit();
}

void App::on_exit() {
    if (exited_) return;
    exited_ = true;
    settle_background_work();
    // The scan has nothing to keep: it ends at its next folder, so the process ends sooner.
    if (drive_scan) drive_scan->stop->store(true);
    stop_watcher_at_exit();
    precision_hold.reset(); // the shared timer service gives the request back with the last hold
    precision_timer = precision_timer_state::off;
    if (recorder) {
        if (auto session = recorder->finish()) {
            session->ended = now_unix();
            (void)store_session(*session);
        }
        recorder.reset();
    }
    write_journal_at_exit();
}

void App::write_journal_at_exit() {
    // A write that failed earlier gets its last chance. While a job or proof run still owns
    // journal.json, the file is written through it, with what the App changed laid over.
    if (!journal_unsaved) return;
    if (const auto owner = journal_owner()) {
        adopt_edited_journal(owner->edit([](Journal&) {}));
        return;
    }
    save_journal_or_notify();
}

void App::adopt_edited_journal(OwnedJournalFile::Edited edited) {
    journal = std::move(edited.journal);
    journal_unsaved = !edited.saved;
    if (!edited.saved)
        notify("Could not write the journal: " + edited.saved.error().message(),
               NoticeLevel::Failure);
}

bool load_ambient_setting() {
    return store::load_value(data_file("ui-ambient.json"), true, [](const store::Json& json) {
        if (!json.is_boolean()) throw store::FormatError("expected true or false");
        return json.get<bool>();
    });
}

OsResult<void> save_ambient_setting(bool on) {
    if (auto made = ensure_data_dir(); !made) return std::unexpected(made.error());
    const auto path = data_file("ui-ambient.json");
    const auto temp = store::temp_sibling(path);
    if (auto written = platform::write_file_durably(temp, on ? "true" : "false"); !written)
        return written;
    return platform::replace_file(temp, path);
}

} // namespace varnowlet::gui
