// The application state object: the one record behind the window, touched only on the UI thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "automation/autopilot.h"
#include "automation/probalance.h"
#include "automation/rules.h"
#include "automation/watcher.h"
#include "games/library.h"
#include "games/matching.h"
#include "games/profiles.h"
#include "measure/bench.h"
#include "measure/netprobe.h"
#include "measure/recorder.h"
#include "platform/hw.h"
#include "platform/processes.h"
#include "platform/timer_service.h"
#include "shell/action.h"
#include "shell/fonts.h"
#include "shell/job.h"
#include "shell/leftovers.h"
#include "shell/notices.h"
#include "shell/owned_journal_file.h"
#include "shell/palette.h"
#include "shell/screen.h"
#include "shell/selections.h"
#include "shell/serial_worker.h"
#include "shell/work.h"
#include "shell/worker.h"
#include "shell/worker_threads.h"
#include "storage/cleanup.h"
#include "storage/disk.h"
#include "storage/finders.h"
#include "storage/usage_scan.h"
#include "tweaks/findings.h"
#include "tweaks/install.h"
#include "tweaks/journal.h"
#include "tweaks/startup.h"
#include "tweaks/tweak.h"

namespace varnowlet::gui {

using Clock = std::function<Instant()>;

inline constexpr const char* version_text = "1.1.2";
inline constexpr std::size_t history_cap = 120;

// The precision-timer switch: 0 refused, 1 held, 2 off.
namespace precision_timer_state {
inline constexpr std::uint8_t refused = 0;
inline constexpr std::uint8_t held = 1;
inline constexpr std::uint8_t off = 2;
} // namespace precision_timer_state

// What the window's creation hands to App construction. Tests and benchmarks build an App
// without a window by leaving the toolkit parts off and giving their own clock.
struct AppStart {
    std::vector<std::string> arguments;      // after the program path
    std::optional<std::string> tab_variable; // VARNOWLET_TAB, when set and valid text
    Clock clock = [] { return std::chrono::steady_clock::now(); };
    bool install_fonts_and_style = true; // needs a toolkit context
    bool start_background_scans = true;
    // Where the App's workers are counted; main keeps a copy to know at its end whether any
    // still runs.
    WorkerThreads workers;
};

// Whether the window has the keyboard focus; the runner tells the App each frame.
struct KeyPress {
    int key = -1; // the runner's key code, as in the toolkit's key map
    bool ctrl = false;
};

struct FrameInput {
    bool focused = true;
    int f1_key = -1; // the runner's key code of F1
    // Presses since the last frame, recorded by the runner: a press and its release can arrive
    // in one batch of events, which the toolkit's key state alone would miss.
    std::vector<KeyPress> presses;
    // False while the window is minimised or hidden: the frame runs, nothing is shown.
    bool shown = true;
};

class App {
  public:
    explicit App(AppStart start);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The per-frame update, between the toolkit's new frame and its render.
    void update(const FrameInput& input);
    // Called once when the window closes, before the App is destroyed.
    void on_exit();
    // Between frames, before the toolkit's new frame: builds the font atlas again for a new scale
    // (pixels per toolkit point) or grows it by the glyphs the last frames lacked. True when it
    // was rebuilt (the renderer must remake its texture).
    bool refresh_fonts(float scale);
    // The App's fonts; none when it was built without the toolkit parts.
    FontBook* fonts() { return fonts_.get(); }

    void notify(std::string text, NoticeLevel level);
    void notify_str(std::string_view text, NoticeLevel level) { notify(std::string(text), level); }

    // Repeats the machine-dependent part of construction.
    void reread_machine();

    // Carries out one queued action after the frame (the dispatcher).
    void run_action(Action action);
    // First step of every frame: worker results, the live sample, notice ageing.
    void poll_workers();
    // The periodic tasks, each gated by its own clock.
    void run_ticks();
    void refresh_power_state_if_stale();
    // Restarts the cleanup-size worker.
    void start_cleanup_size_scan();
    // Starts the game-library worker (again).
    void start_game_scan();

    // --- the periodic steps (run by the tick schedule)
    // Asks the sampler for the watcher's process list; poll_watch_list runs the step on it.
    void run_watcher_tick();
    void poll_watch_list();
    void run_autopilot_block();
    void run_process_tick();
    void act_on_process_table();

    Instant now() const { return clock_(); }
    // The delay after which the frame loop wants the next frame; none means only on input.
    std::optional<std::chrono::milliseconds> repaint_after() const { return repaint_after_; }
    void request_repaint(std::chrono::milliseconds delay);

    // --- the journal has one owner at a time: the UI thread, a job or a proof run
    // Starts the journalled job, or refuses it while the journal is busy.
    void start_job(std::string label, std::uint8_t kind, JobBody job);
    void start_job_str(std::string_view label, JobBody job);
    // Writes the journal; a failure is shown and the journal is written again at the next
    // change and at exit.
    void save_journal_or_notify();
    // What the UI thread's writers write their records ahead with: journal.json, and whether
    // the file now holds the journal in memory.
    JournalWriter journal_writer();
    // The label of whatever holds the journal now: the job, or the proof run.
    std::optional<std::string> busy_label() const;
    bool journal_busy() const { return running_job.has_value() || proof_running(); }

    bool benchmark_running() const { return bench_run.has_value(); }
    bool proof_running() const { return proof_run.has_value() && proof_run->in_progress(); }
    bool measuring() const { return benchmark_running() || proof_running(); }

    // --- navigation and per-screen state
    Screen screen = Screen::Dashboard;
    std::optional<std::string> open_tweak;
    std::optional<std::string> open_starting_point;
    std::string tweak_query;
    std::uint8_t tweak_state_filter = 0;
    std::uint8_t tweak_category_filter = 255;
    bool focus_tweak_find = false;
    std::vector<std::string> selected_tweaks;
    bool palette_open = false;
    bool palette_focus = false;
    std::string palette_query;
    std::size_t palette_index = 0;
    bool keymap_open = false;

    // --- notices
    std::vector<Notice> notices;    // oldest first, at most 4
    std::vector<Notice> notice_log; // oldest first, at most 40

    // --- machine, tweaks and journal
    MachineFacts facts;
    std::vector<TweakStatus> statuses;
    FindingsReport findings;
    Journal journal;
    std::vector<StartupEntry> startup_entries;
    // Read on the ticks and after the actions that change them, never per frame: both are
    // registry and token work.
    PowerMode power_mode = 2;
    bool elevated_now = false;
    // When the power position and the token were last read (a 5 s tick, not every frame).
    Instant power_state_at;

    // --- live sample and gauges
    LiveSample live;
    CpuTimes cpu_times;
    Instant live_at;
    // The live sample and the process table are taken in turn on one thread of their own.
    SerialWorker sampler;
    // Taken on the sampler (it reads several system counters); the histories grow when it arrives.
    struct LiveReading {
        LiveSample sample;
        CpuTimes times;
    };
    std::optional<Receiver<WorkerResult<LiveReading>>> live_rx;
    std::vector<float> cpu_history;
    std::vector<float> memory_history;
    std::vector<float> disk_history;
    std::vector<float> clock_history;
    std::array<float, 3> gauge_display{}; // processor, memory, disk
    float score_display = 0;
    std::array<float, 3> gauge_peak{};
    std::array<Instant, 3> gauge_peak_at{};
    Instant last_frame_at;

    // --- jobs and worker results
    // Every thread the App starts and does not join (all but the sampler).
    WorkerThreads workers;
    std::optional<RunningJob> running_job;
    std::optional<BenchRunState> bench_run;
    bool bench_include_disk = false;
    Instant busy_since;
    std::optional<ProofRunState> proof_run;
    // The writes of journal.json of the job or proof run that owns it (kept after it ends).
    std::shared_ptr<OwnedJournalFile> journal_file;
    std::optional<DriveScanState> drive_scan;
    std::optional<DiskScan> scan_result;
    std::string scan_root;
    std::optional<Receiver<WorkerResult<std::vector<CleanupTarget>>>> cleanup_sizes_rx;
    bool cleanup_sizes_known = false;
    std::vector<CleanupTarget> cleanup_list;
    std::optional<RecycleRun> recycle_run;
    std::optional<RecycleConfirm> recycle_confirm;
    std::optional<Receiver<WorkerResult<DuplicateSearch>>> duplicates_rx;
    std::vector<DupGroup> duplicate_groups;
    DuplicateCaps duplicate_caps; // the bounds that cut the last search short
    std::optional<Receiver<WorkerResult<std::vector<StaleFile>>>> stale_rx;
    std::vector<StaleFile> stale_files;
    std::optional<Receiver<WorkerResult<LatencyResult>>> network_rx;
    std::vector<LatencyResult> latency_results;
    std::size_t endpoint_count = 0;

    // --- game library and automation
    std::optional<Receiver<WorkerResult<std::vector<GameEntry>>>> games_rx;
    std::vector<GameEntry> games;
    std::optional<Profile> profile_editor;
    Watcher watcher;
    Autopilot autopilot;
    SceneProbe scene_probe;
    ProBalance probalance;
    std::vector<Rule> rules;
    bool games_scanning = false;
    std::optional<std::size_t> selected_game;
    std::optional<std::pair<std::uint32_t, std::string>> last_rule_notice;
    std::vector<Session> sessions;
    std::optional<Recorder> recorder;
    bool forget_armed = false;

    // --- processes
    std::vector<ProcessRow> process_rows;
    bool process_table_taken = false; // by the tick, since the start
    ProcessCpuHistory process_cpu_history;
    // After the first, the tick's table is taken on a worker (it opens every process), one at
    // a time; ProBalance and the rules act on it when it arrives.
    struct ProcessTable {
        std::vector<ProcessRow> rows;
        ProcessCpuHistory history;
    };
    std::optional<Receiver<WorkerResult<ProcessTable>>> process_table_rx;
    // The watcher's process list, taken on the sampler; its step runs when the list arrives,
    // looked for every watch_list_wait meanwhile.
    static constexpr std::chrono::milliseconds watch_list_wait{20};
    std::optional<Receiver<WorkerResult<std::vector<ProcessInfo>>>> watch_list_rx;
    std::string process_query;
    std::uint8_t process_sort = 0;
    bool orphans_only = false;
    std::optional<std::uint32_t> selected_process;

    // --- measurement and storage lists
    std::vector<BenchRun> bench_history;
    std::optional<BenchRun> latest_bench;
    std::vector<VolumeInfo> drives;

    // --- start with Windows, appearance, timer
    InstallStatus install_state;
    Instant install_state_at;
    // The start-with-Windows re-read runs on a worker: it asks the Task Scheduler, which can
    // take a while.
    std::optional<Receiver<WorkerResult<InstallStatus>>> install_rx;
    Instant install_requested_at;
    // Starts that re-read when the state is more than 30 s old and none runs (the Dashboard
    // and the Autopilot screen call it each frame).
    void refresh_install_state_if_stale();
    // The every-5-s start-with-Windows fix-up also asks the Task Scheduler: on a worker too,
    // one at a time.
    std::optional<Receiver<WorkerResult<bool>>> startup_fixup_rx;
    void start_startup_fixup();
    bool ambient_motion = true;
    float ambient_phase = 0;
    std::uint8_t precision_timer = precision_timer_state::off;
    std::optional<platform::PreciseTimerHold> precision_hold;

    // --- what the dispatcher keeps between two clicks and for the exit
    bool journal_unsaved = false; // the journal in memory is newer than journal.json
    // The leftovers shown by the first click of "Close leftovers", awaiting the second.
    std::optional<std::vector<Leftover>> leftovers_armed;
    // Closes confirmed leftovers on a worker; the outcome comes as a notice.
    void close_confirmed_leftovers(std::vector<Leftover> leftovers);
    std::optional<Receiver<LeftoverClosing>> leftover_closing;
    // The process whose "close" the screens armed with a first click, as it was seen; a second
    // click on that very process closes it.
    std::optional<Leftover> close_armed;
    // How long the exit waits for a running job or a stopping proof run.
    std::chrono::milliseconds exit_wait{15000};
    // Set by a granted restart as administrator: the runner ends its frame loop, then the exit
    // steps run and the threads end before the process does.
    void request_close() { close_requested_ = true; }
    bool close_requested() const { return close_requested_; }

    // --- tick clocks, all from the construction time
    Instant processes_at;
    Instant rules_at;
    Instant watcher_at;
    Instant autopilot_at;
    Instant recorder_at;

  private:
    void adopt_leftover_closing();
    void report_leftover_closing(const LeftoverClosing& result);
    void adopt_recycle_outcome();
    void adopt_job_outcome();
    void adopt_job_result(JobOutcome outcome);
    void adopt_proof_journal(Journal proof_journal, std::optional<std::string> journal_error);
    // journal.json of the job or proof run that owns it now; none while the App does.
    std::shared_ptr<OwnedJournalFile> journal_owner() const;
    void write_journal_at_exit();
    // The journal the owner's file now holds (or is to hold, when its save failed: then the
    // journal stays marked unsaved and the failure is shown).
    void adopt_edited_journal(OwnedJournalFile::Edited edited);
    // The job or proof run ended without handing its journal back: take over what it wrote
    // (the caller re-reads the machine when it goes on).
    void take_over_owned_journal();
    void write_journal_after_tick();
    bool open_recording(const WatchEvent& event);
    void close_recording(const std::string& game);
    void stop_watcher_at_exit();
    void poll_game_library();
    void poll_network_test();
    void poll_proof_run();
    void poll_drive_scan();
    void poll_install_state();
    void poll_startup_fixup();
    void poll_process_table();
    void take_live_sample();
    void poll_live_sample();
    void poll_benchmark();
    void wait_for_job_at_exit();
    void stop_proof_at_exit();
    void ease_gauges(const FrameInput& input);
    // The wake-up of a frame nobody sees: the next periodic step, or the poll of running work.
    std::chrono::milliseconds hidden_wake_delay() const;
    void handle_keys(ActionList& actions);
    void draw_window(const FrameInput& input, ActionList& actions);
    // Shutdown hook: waits (bounded) for a running job and adopts it, stops a proof run and
    // waits for its restore. The job and proof parts come with the dispatcher.
    void settle_background_work();

    Clock clock_;
    std::unique_ptr<FontBook> fonts_;
    FrameInput frame_input_;
    KeyPresses frame_keys_;
    std::optional<std::chrono::milliseconds> repaint_after_;
    // The screen whose body the last frame drew; another one opens scrolled to its top.
    std::optional<Screen> body_screen_;
    bool exited_ = false;
    bool close_requested_ = false;
};

// The ambient-motion switch in ui-ambient.json: true when missing or unreadable.
bool load_ambient_setting();
OsResult<void> save_ambient_setting(bool on);

} // namespace varnowlet::gui
