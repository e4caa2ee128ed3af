// The periodic steps of the frame on the App: the game watcher with the black box, the
// autopilot block, the rules re-read, the process table with ProBalance and the rules, and the
// recorder samples. Which step runs when is the tick schedule's; what each does is here.
#include <algorithm>
#include <cstdio>

#include "common/util.h"
#include "games/matching.h"
#include "kit/text.h"
#include "platform/api.h"
#include "shell/action_runner.h"
#include "shell/ticks.h"
#include "tweaks/install.h"

namespace varnowlet::gui {
namespace {

std::string whole_percent(float fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(fraction) * 100.0);
    return text;
}

NoticeLevel watch_event_level(WatchEventKind kind) {
    switch (kind) {
    case WatchEventKind::Boosted:
        return NoticeLevel::Success;
    case WatchEventKind::Released:
        return NoticeLevel::Neutral;
    default:
        return NoticeLevel::Warning;
    }
}

class AppTicks final : public TickHost {
  public:
    explicit AppTicks(App& app) : app_(app) {}

    bool job_running() const override { return app_.running_job.has_value(); }
    bool proof_running() const override { return app_.proof_running(); }
    bool benchmark_running() const override { return app_.benchmark_running(); }
    bool auto_boost_on() const override { return app_.watcher.enabled; }
    bool process_table_wanted() const override {
        // The Games screen names the anti-cheats that run from this table.
        return !app_.rules.empty() || app_.probalance.enabled || app_.screen == Screen::Processes ||
               app_.screen == Screen::System || app_.screen == Screen::Games;
    }
    bool process_table_taken() const override { return app_.process_table_taken; }
    bool session_open() const override { return app_.recorder && app_.recorder->recording(); }

    bool watcher_tick() override {
        // The step itself runs when its process list arrives; a recording it starts is sampled
        // in that frame.
        app_.run_watcher_tick();
        return false;
    }
    void autopilot_block() override { app_.run_autopilot_block(); }
    void rules_reread() override {
        if (reread_rules(app_.rules)) {
            // The list changed on disk; nothing to show, the screens read it.
        }
    }
    void process_tick() override { app_.run_process_tick(); }
    void recorder_sample() override {
        const auto& live = app_.live;
        const float ram = live.memory_total == 0
                              ? 0.0f
                              : static_cast<float>(static_cast<double>(live.memory_used) /
                                                   static_cast<double>(live.memory_total));
        app_.recorder->add_sample(live.cpu_busy, ram, live.cpu_current_mhz,
                                  static_cast<std::uint32_t>(live.process_count));
    }

  private:
    App& app_;
};

} // namespace

void App::run_ticks() {
    AppTicks host(*this);
    TickTimes times{watcher_at, autopilot_at, rules_at, processes_at, recorder_at};
    run_periodic_ticks(times, host, now());
    watcher_at = times.watch_at;
    autopilot_at = times.autopilot_at;
    rules_at = times.rules_at;
    processes_at = times.processes_at;
    recorder_at = times.sample_at;
    refresh_power_state_if_stale();
}

void App::refresh_power_state_if_stale() {
    const Instant at = now();
    // The power position and the token are system calls: read on this tick, not per frame.
    if (at - power_state_at < std::chrono::seconds(5)) return;
    power_state_at = at;
    power_mode = current_power_mode();
    elevated_now = platform::is_elevated();
}

JournalWriter App::journal_writer() {
    return [this](const Journal& written) {
        auto saved = save_journal(written);
        // A failed write leaves the file behind what the UI thread has: written again later.
        journal_unsaved = !saved;
        return saved;
    };
}

void App::write_journal_after_tick() {
    save_journal_or_notify();
    reread_machine();
}

void App::run_watcher_tick() {
    if (watch_list_rx) return; // the last list is still being taken
    auto started = sampler.run<WorkerResult<std::vector<ProcessInfo>>>(
        [list = watcher.system.list_processes](auto sender) {
            send_result<std::vector<ProcessInfo>>(sender, list);
        });
    // A refused thread skips this round; the next tick tries again.
    if (started) watch_list_rx = std::move(*started);
}

void App::poll_watch_list() {
    const auto received = take_single(watch_list_rx);
    if (!received || !*received) return;
    // What held the step back may have begun while the list was taken: then the next tick has it.
    if (running_job || proof_running() || benchmark_running()) return;
    auto events = watcher.tick(journal, **received, journal_writer());
    if (events.empty()) return;
    write_journal_after_tick();
    bool recording_started = false;
    for (auto& event : events) {
        notify(event.game + ": " + event.detail, watch_event_level(event.kind));
        if (event.kind == WatchEventKind::Boosted) {
            recording_started = open_recording(event) || recording_started;
        } else if (event.kind == WatchEventKind::Released) {
            close_recording(event.game);
        }
    }
    // Its first sample is due in this frame's ticks.
    if (recording_started) recorder_at = now() - recorder_interval - std::chrono::seconds(1);
}

bool App::open_recording(const WatchEvent& event) {
    std::uint32_t pid = 0;
    for (const auto& boost : watcher.active_boosts()) {
        if (boost.game == event.game) {
            pid = boost.pid;
            break;
        }
    }
    std::vector<std::string> notes;
    if (!event.detail.empty()) notes.push_back(event.detail);
    if (!recorder) recorder.emplace();
    if (!recorder->start(event.game, pid, std::move(notes), event.summary)) return false;
    notify("Black box: recording " + event.game, NoticeLevel::Neutral);
    return true;
}

void App::close_recording(const std::string& game) {
    if (!recorder || !recorder->recording() || recorder->open_session()->game != game) return;
    auto session = recorder->finish();
    if (!session) return;
    session->ended = now_unix();
    const std::uint64_t seconds =
        *session->ended > session->started ? *session->ended - session->started : 0;
    const std::string summary = game + " " + format_elapsed(seconds) + " - peak CPU " +
                                whole_percent(session->peak_cpu()) + "%, peak memory " +
                                whole_percent(session->peak_ram()) + "%";
    if (auto stored = store_session(*session); !stored)
        notify("Could not store the session: " + stored.error(), NoticeLevel::Warning);
    sessions = load_sessions();
    notify("Black box: " + summary, NoticeLevel::Success);
}

void App::run_autopilot_block() {
    start_startup_fixup();
    if (!autopilot.settings.enabled) return;
    scene_probe = probe_scene(games);
    auto events = autopilot.tick(scene_probe, journal, journal_writer());
    report_automation_save_errors(*this);
    if (events.empty()) return;
    // Only a position taken changed the journal; a refused switch's event already says why.
    const bool switched =
        std::any_of(events.begin(), events.end(), [](const Event& event) { return event.mode; });
    if (switched) save_journal_or_notify();
    reread_machine();
    power_mode = current_power_mode();
    for (const auto& event : events)
        notify("Autopilot: " + event.detail, NoticeLevel::Neutral);
}

void App::run_process_tick() {
    // The first table is taken at once, so a screen that shows it has rows in its first frame.
    if (!process_table_taken) {
        process_rows = sample_processes(process_cpu_history);
        process_table_taken = true;
        act_on_process_table();
        return;
    }
    if (process_table_rx) return; // the last one is still being taken
    auto started = sampler.run<WorkerResult<ProcessTable>>(
        [history = process_cpu_history](auto sender) mutable {
            send_result<ProcessTable>(sender, [&] {
                auto rows = sample_processes(history);
                return ProcessTable{std::move(rows), std::move(history)};
            });
        });
    // A refused thread skips this round; the next tick tries again.
    if (started) process_table_rx = std::move(*started);
}

void App::poll_process_table() {
    auto received = take_single(process_table_rx);
    if (!received || !*received) return;
    ProcessTable& table = **received;
    process_rows = std::move(table.rows);
    process_cpu_history = std::move(table.history);
    // A benchmark or proof run that started meanwhile holds them off, as it holds off the tick.
    if (!benchmark_running() && !proof_running()) act_on_process_table();
}

void App::act_on_process_table() {
    std::vector<std::uint32_t> boosted;
    for (const auto& boost : watcher.active_boosts())
        boosted.push_back(boost.pid);

    if (probalance.enabled) {
        WinPriorityControl control;
        const auto entries =
            probalance.tick(process_rows, platform::foreground_pid(), boosted, rules, control);
        for (const auto& entry : entries) {
            const bool held_down = entry.tilt == Tilt::Demoted || entry.tilt == Tilt::Throttled;
            notify("ProBalance " + entry.name + ": " + entry.detail,
                   held_down ? NoticeLevel::Warning : NoticeLevel::Neutral);
        }
        report_automation_save_errors(*this);
    }

    if (rules.empty()) return;
    for (const auto& outcome : enforce_rules(rules, process_rows, facts, boosted)) {
        for (auto& row : process_rows) {
            if (row.pid == outcome.pid) apply_outcome_to_row(outcome, row);
        }
        std::string text =
            outcome.exe + " (pid " + std::to_string(outcome.pid) + ") " + join(outcome.lines, ", ");
        if (last_rule_notice && last_rule_notice->first == outcome.pid &&
            last_rule_notice->second == text)
            continue;
        last_rule_notice = std::make_pair(outcome.pid, text);
        const bool rights = text.find("administrator") != std::string::npos;
        notify("Rule " + text, rights ? NoticeLevel::Warning : NoticeLevel::Neutral);
    }
}

void App::stop_watcher_at_exit() {
    if (!watcher.enabled) return;
    // The file keeps the switch on, so auto-boost is on again at the next start.
    const auto owner = journal_owner();
    if (!owner || watcher.active.empty()) {
        if (!watcher.set_enabled(false, journal).empty()) journal_unsaved = true;
        return;
    }
    // A job or proof run still owns journal.json: the release must see what the owner wrote,
    // so that a plan it changed since the boost stays.
    adopt_edited_journal(
        owner->edit([this](Journal& owners) { (void)watcher.set_enabled(false, owners); }));
}

} // namespace varnowlet::gui
