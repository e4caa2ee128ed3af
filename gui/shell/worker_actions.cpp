// Commands that start worker threads, and the polling that takes their results over.
#include "common/util.h"
#include "kit/text.h"
#include "measure/proof_engine.h"
#include "platform/api.h"
#include "shell/action_runner.h"
#include "shell/workers.h"

namespace varnowlet::gui {
namespace {

// Minimum gap between live samples: take_live_sample starts a new one only once more than this has
// passed since live_at.
constexpr auto live_sample_interval = std::chrono::milliseconds(300);

// Appends value and drops the oldest entry once the size exceeds history_cap, so the history keeps
// the newest history_cap values. One erase is enough because each call adds exactly one value.
void push_capped(std::vector<float>& history, float value) {
    history.push_back(value);
    if (history.size() > history_cap) history.erase(history.begin());
}

// part/total as a fraction, computed in double before narrowing to float. It is 0 when total is
// zero, so an unknown total never divides by zero. For example, 3 of 12 gives 0.25.
float share(std::uint64_t part, std::uint64_t total) {
    return total == 0 ? 0.0f
                      : static_cast<float>(static_cast<double>(part) / static_cast<double>(total));
}

// Adds sum(item) over every item into a 64-bit total. Used for the byte totals in the search
// notices.
template <class T, class Sum> std::uint64_t total_of(const std::vector<T>& items, Sum sum) {
    std::uint64_t total = 0;
    for (const auto& item : items)
        total += sum(item);
    return total;
}

// Folder for the benchmark's files: the TEMP environment variable when it is set, else
// fallback_temp_dir().
std::filesystem::path benchmark_folder() {
    if (auto temp = platform::env_var("TEMP")) return path_from_utf8(*temp);
    return path_from_utf8(fallback_temp_dir());
}

} // namespace

// The drive root, used when TEMP is not set.
std::string fallback_temp_dir() { return "C:\\"; }

// Clears the old list and drops any pending receiver before starting. poll_workers then takes only
// this newest scan's result, and cleanup_sizes_known stays false until that result arrives. When
// the thread is refused, the list stays empty and a failure notice is shown.
void App::start_cleanup_size_scan() {
    cleanup_sizes_known = false;
    cleanup_list.clear();
    cleanup_sizes_rx.reset();
    auto started = start_worker<WorkerResult<std::vector<CleanupTarget>>>(
        workers, [](auto sender) { scan_cleanup_sizes_thread(std::move(sender)); });
    if (!started) {
        notify("Could not measure the caches: " + started.error(), NoticeLevel::Failure);
        return;
    }
    cleanup_sizes_rx = std::move(*started);
}

// Takes over, without blocking, whatever each worker has sent since the last call. take_single
// resets a receiver once its one result or its closing arrives, which is what lets the matching
// command start a new run.
void App::poll_workers() {
    poll_game_library();

    // The groups were cleared when the search started, so a failed search leaves them empty.
    if (auto found = take_single(duplicates_rx)) {
        if (!*found) {
            notify("Duplicate scan failed: " + found->error(), NoticeLevel::Failure);
        } else {
            // The total is taken before the groups are moved out. For example, groups wasting 2 GB
            // and 500 MB give 2.5 GB in the notice.
            const auto total =
                total_of((*found)->groups, [](const DupGroup& g) { return g.wasted; });
            duplicate_groups = std::move((*found)->groups);
            duplicate_caps = (*found)->caps;
            notify("Duplicate scan done: " + format_bytes(total) + " could be freed",
                   NoticeLevel::Neutral);
        }
    }

    // The bytes are totalled before the list moves into stale_files; the file count is read from
    // stale_files after the move.
    if (auto found = take_single(stale_rx)) {
        if (!*found) {
            notify("Untouched-file search failed: " + found->error(), NoticeLevel::Failure);
        } else {
            const auto total = total_of(**found, [](const StaleFile& f) { return f.size; });
            stale_files = std::move(**found);
            notify("Untouched files: " + format_bytes(total) + " in " +
                       std::to_string(stale_files.size()) + " files",
                   NoticeLevel::Neutral);
        }
    }

    poll_network_test();
    poll_proof_run();

    // cleanup_sizes_known turns true only on success, so a failed measurement leaves the list
    // empty and marked unknown.
    if (auto sizes = take_single(cleanup_sizes_rx)) {
        if (!*sizes) {
            notify("Could not measure the caches: " + sizes->error(), NoticeLevel::Failure);
        } else {
            cleanup_list = std::move(**sizes);
            cleanup_sizes_known = true;
        }
    }

    poll_drive_scan();
    poll_install_state();
    poll_startup_fixup();
    poll_process_table();
    poll_watch_list();
    take_live_sample();
    poll_benchmark();
    // Expired notices are pruned against the current time once every poll above has added its own.
    prune_notices(notices, now());
}

// Drains every waiting latency result, one per endpoint. The test ends when the channel closes,
// when a failure message arrives, or when the result count reaches endpoint_count. With 5
// endpoints, the fifth result resets network_rx and shows the finished notice.
void App::poll_network_test() {
    while (network_rx) {
        auto received = network_rx->try_recv();
        if (received.state == RecvState::Empty) break;
        if (received.state == RecvState::Disconnected) {
            network_rx.reset();
            // A close that comes after every endpoint answered is not reported as a failure.
            if (latency_results.size() < endpoint_count)
                notify_str("Network test stopped before every endpoint answered",
                           NoticeLevel::Failure);
            return;
        }
        if (!*received.message) {
            network_rx.reset();
            notify("Network test failed: " + received.message->error(), NoticeLevel::Failure);
            return;
        }
        latency_results.push_back(std::move(**received.message));
    }
    // Checked after the drain, so reaching the count ends the test even while the worker's channel
    // is still open.
    if (network_rx && latency_results.size() >= endpoint_count) {
        network_rx.reset();
        notify_str("Network test finished", NoticeLevel::Neutral);
    }
}

// Drains the proof run's updates: progress messages update stage and fraction, and the drain goes
// on. proof_run is reset when the channel closes, but kept after the finished message, with its
// result filled in for display.
void App::poll_proof_run() {
    while (proof_running()) {
        auto received = proof_run->receiver.try_recv();
        if (received.state == RecvState::Empty) return;
        // A run that ended without its finished message may still have changed the machine. So the
        // journal it owned is taken back, and the machine is read again.
        if (received.state == RecvState::Disconnected) {
            proof_run.reset();
            take_over_owned_journal();
            notify_str("The proof run stopped before it reported back", NoticeLevel::Failure);
            reread_machine();
            return;
        }
        if (auto* progress = std::get_if<ProofProgress>(&*received.message)) {
            proof_run->stage = std::move(progress->text);
            proof_run->fraction = progress->fraction;
            continue;
        }
        // Any update that is not progress is taken as the finished message.
        auto& done = std::get<ProofFinished>(*received.message);
        // The run's journal, with any error from writing it, is adopted before the result is
        // recorded or shown.
        adopt_proof_journal(std::move(done.journal), std::move(done.journal_error));
        (void)record_proof(done.proof);
        notify(proof_summary(done.proof), NoticeLevel::Neutral);
        proof_run->result = std::move(done.proof);
        reread_machine();
        return;
    }
}

// The scan sends one message, so any non-empty receive ends the run. drive_scan is reset before
// the message is examined, so a new scan can start afterwards.
void App::poll_drive_scan() {
    if (!drive_scan) return;
    auto received = drive_scan->receiver.try_recv();
    if (received.state == RecvState::Empty) return;
    drive_scan.reset();
    if (received.state == RecvState::Disconnected) {
        notify_str("The drive scan stopped before it reported back", NoticeLevel::Failure);
        return;
    }
    if (!*received.message) {
        notify("The drive scan failed: " + received.message->error(), NoticeLevel::Failure);
        return;
    }
    auto& scan = **received.message;
    // Used bytes are total minus free, clamped to zero when free exceeds total. For example, 500
    // GB total with 120 GB free gives 380 GB.
    const auto used =
        scan.volume_total > scan.volume_free ? scan.volume_total - scan.volume_free : 0;
    // A stopped scan holds only what was read before the stop; it is not a finished one.
    std::string text = scan.stopped
                           ? "Scan stopped: " + format_bytes(scan.bytes) + " read before the stop"
                           : "Scan finished, " + format_bytes(used) + " in use on this drive";
    // The result is kept for a stopped scan too, holding what was read up to the stop.
    scan_result = std::move(scan);
    notify(std::move(text), NoticeLevel::Neutral);
}

// First takes any finished sample. It then starts the next one only when none is in flight and
// more than live_sample_interval has passed; at < live_at covers a clock reading earlier than the
// last start. With the last start at 1000 ms, a call at 1250 ms waits and one at 1301 ms starts.
void App::take_live_sample() {
    poll_live_sample();
    const Instant at = now();
    if (live_rx || at < live_at || at - live_at <= live_sample_interval) return;
    live_at = at;
    // The thread works on its own copy of cpu_times and sends those times back with the sample.
    // poll_live_sample stores them, so the next sample starts from them.
    auto started = sampler.run<WorkerResult<LiveReading>>([times = cpu_times](auto sender) mutable {
        send_result<LiveReading>(sender, [&] {
            const LiveSample sample = sample_machine(times);
            return LiveReading{sample, times};
        });
    });
    // A refused thread skips this sample; the next one is due after the interval.
    if (started) live_rx = std::move(*started);
}

// A missing or failed reading is dropped without a notice; the next interval tries again.
void App::poll_live_sample() {
    const auto received = take_single(live_rx);
    if (!received || !*received) return;
    const LiveReading& reading = **received;
    live = reading.sample;
    cpu_times = reading.times;
    push_capped(cpu_history, live.cpu_busy);
    push_capped(clock_history, static_cast<float>(live.cpu_current_mhz));
    push_capped(memory_history, share(live.memory_used, live.memory_total));
    // Disk use is 1 minus the free share of the system volume, with free clamped to total. For
    // example, 100 GB free of 400 GB gives 0.75. It stays 0 when the volume is unknown or reports
    // no size.
    float disk = 0;
    if (const auto volume = system_volume(facts); volume && volume->total > 0)
        disk = 1.0f - share(std::min(volume->free, volume->total), volume->total);
    push_capped(disk_history, disk);
}

// Progress messages update stage and fraction, and the drain goes on. A failed or finished message
// ends the run.
void App::poll_benchmark() {
    while (bench_run) {
        auto received = bench_run->receiver.try_recv();
        if (received.state == RecvState::Empty) return;
        if (received.state == RecvState::Disconnected) {
            bench_run.reset();
            notify_str("Benchmark failed: the benchmark thread stopped unexpectedly",
                       NoticeLevel::Failure);
            return;
        }
        auto& message = received.message->value;
        if (auto* progress = std::get_if<BenchMessage::Progress>(&message)) {
            bench_run->stage = std::move(progress->stage);
            bench_run->fraction = progress->fraction;
            continue;
        }
        // Resetting first does not touch message, which belongs to received, not to bench_run.
        bench_run.reset();
        if (auto* failed = std::get_if<BenchMessage::Failed>(&message)) {
            notify("Benchmark failed: " + failed->message, NoticeLevel::Failure);
            return;
        }
        auto& run = std::get<BenchMessage::Finished>(message).run;
        // The score is rounded to a whole number; for example, 1234.6 becomes 1235.
        char score[64];
        std::snprintf(score, sizeof score, "%.0f", run.score);
        notify(std::string("Benchmark complete: ") + score + " points", NoticeLevel::Success);
        (void)append_bench_run(run);
        bench_history = load_bench_history();
        latest_bench = std::move(run);
        return;
    }
}

// ---- commands

void ActionRunner::operator()(Action::RunBenchmark&) {
    // The run is labelled "stock" while the journal has no entries, and "after tuning" once it has
    // any.
    BenchOptions options{benchmark_folder(), app.journal.entries.empty() ? "stock" : "after tuning",
                         1.0, app.bench_include_disk};
    auto started = start_worker<BenchMessage>(
        app.workers, [options = std::move(options)](auto sender) mutable {
            benchmark_thread(std::move(sender), std::move(options));
        });
    if (!started) {
        app.notify("Could not start the benchmark: " + started.error(), NoticeLevel::Failure);
        return;
    }
    app.bench_run = BenchRunState{std::move(*started), "starting", 0.0f};
}

// Only one drive scan runs at a time. The thread shares progress and stop with the app: the app
// keeps progress, and StopDriveScan sets stop.
void ActionRunner::operator()(Action::ScanDrive& action) {
    if (app.drive_scan) return;
    auto progress = ScanProgress::create();
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    auto started = start_worker<WorkerResult<DiskScan>>(
        app.workers, [root = action.root, progress, stop](auto sender) mutable {
            scan_drive_thread(std::move(sender), std::move(root), progress, stop);
        });
    if (!started) {
        app.notify("Could not start the scan: " + started.error(), NoticeLevel::Failure);
        return;
    }
    // The app's scan state is replaced only after the thread has started, so a refused start keeps
    // the previous result shown.
    app.scan_root = action.root;
    app.scan_result.reset();
    app.drive_scan = DriveScanState{std::move(*started), progress, stop};
    app.notify("Reading " + action.root + " - this stays read-only", NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::StopDriveScan&) {
    if (!app.drive_scan) return;
    // Only asks the thread to stop. drive_scan stays set until the stopped result, or the
    // channel's closing, reaches poll_drive_scan.
    app.drive_scan->stop->store(true);
    app.notify_str("Stopping the scan", NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::RefreshCleanupSizes&) {
    // Any pending confirmation is dropped before the list it refers to is rebuilt.
    app.recycle_confirm.reset();
    app.start_cleanup_size_scan();
}

// One move to the Recycle Bin at a time. The label falls back to the id when the cleanup list has
// no target with that id, for example while sizes are still being measured.
void ActionRunner::operator()(Action::CleanTarget& action) {
    if (app.recycle_run) return;
    std::string label = action.id;
    for (const auto& target : app.cleanup_list) {
        if (target.id == action.id) {
            label = target.title;
            break;
        }
    }
    auto started = start_worker<RecycleOutcome>(app.workers, [id = action.id](auto sender) mutable {
        clean_target_thread(std::move(sender), std::move(id));
    });
    if (!started) {
        app.notify("Could not start the clean: " + started.error(), NoticeLevel::Failure);
        return;
    }
    app.recycle_run = RecycleRun{std::move(*started), std::move(label)};
    app.recycle_confirm.reset();
    app.notify_str("Moving the cache to the Recycle Bin in the background", NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::RecyclePath& action) {
    if (app.recycle_run) return;
    // Uses the native path when one is given, else converts the UTF-8 text.
    auto native = action.native.empty() ? path_from_utf8(action.path) : action.native;
    auto started =
        start_worker<RecycleOutcome>(app.workers, [path = std::move(native)](auto sender) mutable {
            recycle_path_thread(std::move(sender), std::move(path));
        });
    if (!started) {
        app.notify("Could not start the move: " + started.error(), NoticeLevel::Failure);
        return;
    }
    app.recycle_run = RecycleRun{std::move(*started),
                                 "Moving " + ellipsize(action.path, 60) + " to the Recycle Bin"};
    app.recycle_confirm.reset();
}

// endpoint_count is taken before the endpoints move into the thread; poll_network_test compares
// the result count against it.
void ActionRunner::operator()(Action::RunNetworkTest&) {
    if (app.network_rx) return;
    auto endpoints = latency_endpoints();
    const auto count = endpoints.size();
    auto started = start_worker<WorkerResult<LatencyResult>>(
        app.workers, [endpoints = std::move(endpoints)](auto sender) mutable {
            network_test_thread(std::move(sender), std::move(endpoints));
        });
    if (!started) {
        app.notify("Could not start the network test: " + started.error(), NoticeLevel::Failure);
        return;
    }
    // Old results are cleared only after a successful start, so a refused start leaves the last
    // test's results.
    app.latency_results.clear();
    app.endpoint_count = count;
    app.network_rx = std::move(*started);
    app.notify_str("Probing game endpoints", NoticeLevel::Neutral);
}

// The thread gets its own copy of the journal and a writer for the journal file. The app keeps
// that file as journal_file, and poll_proof_run adopts or takes back the journal when the run
// ends.
void ActionRunner::operator()(Action::StartProof& action) {
    if (app.proof_running()) return;
    ProofInputs inputs = proof_inputs_for(app.facts, action.rounds);
    inputs.journal = app.journal; // the run owns the journal until its last message
    auto file = OwnedJournalFile::create(app.journal);
    inputs.write_journal = file->writer();
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    auto started = start_worker<ProofUpdate>(
        app.workers, [inputs = std::move(inputs), stop](Sender<ProofUpdate> sender) mutable {
            // The sink holds sender by reference; sender lives in the lambda's capture for the
            // whole proof_thread call.
            ProofSink sink = [&sender](ProofUpdate update) { sender.send(std::move(update)); };
            proof_thread(std::move(inputs), std::move(sink), stop);
        });
    if (!started) {
        app.notify("Could not start the proof run: " + started.error(), NoticeLevel::Failure);
        return;
    }
    // journal_file is replaced only once the thread runs; after a refused start, file is dropped
    // with the unused inputs.
    app.proof_run = ProofRunState{std::move(*started), "preparing", 0.0f, stop, std::nullopt};
    app.journal_file = std::move(file);
}

void ActionRunner::operator()(Action::StopProof&) {
    if (!app.proof_running()) return;
    // The thread reads this flag; per the notice, the stop takes effect after the current round.
    app.proof_run->stop->store(true);
    app.notify_str("Stopping after this round", NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::FindDuplicates&) {
    // Searches under scan_root, as set by the last ScanDrive.
    if (app.duplicates_rx) return;
    auto started = start_worker<WorkerResult<DuplicateSearch>>(
        app.workers, [root = app.scan_root](auto sender) mutable {
            find_duplicates_thread(std::move(sender), std::move(root));
        });
    if (!started) {
        app.notify("Could not start the search: " + started.error(), NoticeLevel::Failure);
        return;
    }
    app.duplicates_rx = std::move(*started);
    app.duplicate_groups.clear();
    app.duplicate_caps = {};
    app.notify_str("Looking for copies over 50 MB", NoticeLevel::Neutral);
}

void ActionRunner::operator()(Action::FindStaleFiles&) {
    // Like the duplicate search, this searches under scan_root and runs only when no search of its
    // kind is pending.
    if (app.stale_rx) return;
    auto started = start_worker<WorkerResult<std::vector<StaleFile>>>(
        app.workers, [root = app.scan_root](auto sender) mutable {
            find_stale_files_thread(std::move(sender), std::move(root));
        });
    if (!started) {
        app.notify("Could not start the search: " + started.error(), NoticeLevel::Failure);
        return;
    }
    app.stale_rx = std::move(*started);
    app.stale_files.clear();
    app.notify_str("Looking for files nothing opened in a year", NoticeLevel::Neutral);
}

} // namespace varnowlet::gui
