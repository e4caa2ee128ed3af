/*
 * Runs the body of each background job and turns its outcome into messages on that job's own
 * channel. Cleanup and recycle jobs go through send_outcome, which wraps the body's expected value
 * in the chosen RecycleOutcome kind and turns a thrown exception into that kind's failure. The
 * scans hand their bodies to send_result. The network test sends one result per endpoint, and the
 * benchmark forwards stage progress before its single Finished or Failed.
 */
#include "shell/workers.h"

#include "common/util.h"
#include "storage/recycle_bin.h"

namespace varnowlet::gui {

namespace {

// The plural is used unless the count is exactly one: 1 file gives "1 file (" plus format_bytes of
// the total plus ")", and 3 files give "3 files (...)".
std::string moved_text(const MovedCount& moved) {
    return std::to_string(moved.files) + " file" + (moved.files == 1 ? "" : "s") + " (" +
           format_bytes(moved.bytes) + ")";
}

// Never shown as success: what moved before the failure is named so the user knows.
std::string clean_failure_text(const CleanFailure& failure) {
    // With nothing moved, the message stands alone; with 2 files moved, it is followed by " - 2
    // files (...)" and the Recycle Bin note.
    if (failure.moved.files == 0) return failure.message;
    return failure.message + " - " + moved_text(failure.moved) +
           " had already moved to the Recycle Bin";
}

// Sends a failure of the given outcome kind when the body throws.
template <class Kind, class Body>
void send_outcome(const Sender<RecycleOutcome>& sender, Body&& body) noexcept {
    // A throw from the body or from the first send lands below, so a failure is still sent. The
    // inner catch drops a second throw, since an exception leaving this noexcept function would
    // end the program.
    try {
        sender.send(RecycleOutcome{Kind{body()}});
    } catch (...) {
        try {
            sender.send(RecycleOutcome{Kind{std::unexpected(current_exception_text())}});
        } catch (...) {
        }
    }
}

} // namespace

void scan_cleanup_sizes_thread(Sender<WorkerResult<std::vector<CleanupTarget>>> sender) {
    send_result<std::vector<CleanupTarget>>(sender, [] { return cleanup_targets(); });
}

void clean_target_thread(Sender<RecycleOutcome> sender, std::string id) {
    // The CleanFailure is flattened to text so the result fits the string error that Cleaned
    // carries.
    send_outcome<RecycleOutcome::Cleaned>(sender, [&]() -> std::expected<MovedCount, std::string> {
        auto cleaned = clean_target(id);
        if (!cleaned) return std::unexpected(clean_failure_text(cleaned.error()));
        return *cleaned;
    });
}

void recycle_path_thread(Sender<RecycleOutcome> sender, std::filesystem::path path) {
    send_outcome<RecycleOutcome::Recycled>(sender, [&] { return recycle_path(path); });
}

void network_test_thread(Sender<WorkerResult<LatencyResult>> sender,
                         std::vector<LatencyEndpoint> endpoints, EndpointProbe probe) {
    try {
        for (const auto& endpoint : endpoints) {
            WorkerResult<LatencyResult> result;
            try {
                // A probe that throws counts as that endpoint's failure, which is sent and then
                // ends the loop like a returned failure.
                result = probe(endpoint, network_attempts);
            } catch (...) {
                result = std::unexpected(current_exception_text());
            }
            const bool failed = !result.has_value();
            // A send after the receiver is gone fails; probing on would be wasted.
            if (!sender.send(std::move(result)) || failed) return;
        }
    } catch (...) {
        // Out of memory: the closing channel tells the shell the test ended early.
    }
}

void find_duplicates_thread(Sender<WorkerResult<DuplicateSearch>> sender, std::string root) {
    send_result<DuplicateSearch>(sender, [&] {
        // No other code holds this flag, so the search cannot be cancelled; it lives until the
        // lambda returns.
        const StopFlag never = std::make_shared<std::atomic<bool>>(false);
        return search_duplicates(path_from_utf8(root), duplicate_min_bytes, never);
    });
}

void find_stale_files_thread(Sender<WorkerResult<std::vector<StaleFile>>> sender,
                             std::string root) {
    send_result<std::vector<StaleFile>>(sender, [&] {
        const StopFlag never = std::make_shared<std::atomic<bool>>(false);
        return find_stale_files(path_from_utf8(root), stale_min_days, stale_min_bytes, never);
    });
}

void scan_drive_thread(Sender<WorkerResult<DiskScan>> sender, std::string root,
                       std::shared_ptr<ScanProgress> progress, StopFlag stop) {
    // Unlike the finders, the drive scan uses the caller's stop flag and progress object, which
    // the caller also holds while the scan runs.
    send_result<DiskScan>(sender,
                          [&] { return scan_volume(path_from_utf8(root), stop, progress); });
}

void bench_stage_progress(const Sender<BenchMessage>& sender, BenchStage stage, float fraction) {
    sender.send(
        BenchMessage{BenchMessage::Progress{std::string(bench_stage_name(stage)), fraction}});
}

void benchmark_thread(Sender<BenchMessage> sender, BenchOptions options, BenchmarkRunner run) {
    try {
        const Sender<BenchMessage> progress_end = sender;
        // The sink holds progress_end by reference, so run must not keep the sink after it
        // returns.
        const BenchProgress sink = [&progress_end](BenchStage stage, float fraction) {
            bench_stage_progress(progress_end, stage, fraction);
        };
        auto result = run(options, sink);
        if (result) {
            sender.send(BenchMessage{BenchMessage::Finished{std::move(*result)}});
        } else {
            sender.send(
                BenchMessage{BenchMessage::Failed{"the benchmark thread stopped unexpectedly"}});
        }
    } catch (...) {
        // Anything thrown by run or by a send becomes Failed; a throw from this send is swallowed
        // so none leaves the thread.
        try {
            sender.send(BenchMessage{BenchMessage::Failed{current_exception_text()}});
        } catch (...) {
        }
    }
}

} // namespace varnowlet::gui
