// The bodies of the worker threads. Each takes its inputs by value, sends its result (or the
// reason it has none) over its own channel and ends, which closes the channel.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "measure/bench.h"
#include "measure/netprobe.h"
#include "shell/work.h"
#include "shell/worker.h"
#include "storage/cleanup.h"
#include "storage/finders.h"
#include "storage/usage_scan.h"
#include "storage/walk.h"

namespace varnowlet::gui {

inline constexpr std::uint64_t duplicate_min_bytes = 52'428'800; // "50 MB"
inline constexpr std::uint64_t stale_min_bytes = 104'857'600;
inline constexpr std::uint64_t stale_min_days = 365;
inline constexpr std::uint32_t network_attempts = 8;

// The benchmark's folder when TEMP cannot be read.
std::string fallback_temp_dir();

void scan_cleanup_sizes_thread(Sender<WorkerResult<std::vector<CleanupTarget>>> sender);
void clean_target_thread(Sender<RecycleOutcome> sender, std::string id);
void recycle_path_thread(Sender<RecycleOutcome> sender, std::filesystem::path path);

using EndpointProbe = std::function<LatencyResult(const LatencyEndpoint&, std::uint32_t)>;
// One result per endpoint, in list order, each sent as soon as it is known; stops when the
// receiver is gone. A probe that throws ends the test with its failure.
void network_test_thread(Sender<WorkerResult<LatencyResult>> sender,
                         std::vector<LatencyEndpoint> endpoints,
                         EndpointProbe probe = probe_endpoint);
void find_duplicates_thread(Sender<WorkerResult<DuplicateSearch>> sender, std::string root);
void find_stale_files_thread(Sender<WorkerResult<std::vector<StaleFile>>> sender, std::string root);
void scan_drive_thread(Sender<WorkerResult<DiskScan>> sender, std::string root,
                       std::shared_ptr<ScanProgress> progress, StopFlag stop);

using BenchmarkRunner =
    std::function<std::expected<BenchRun, std::string>(const BenchOptions&, const BenchProgress&)>;
// Progress messages, then exactly one Finished or Failed.
void benchmark_thread(Sender<BenchMessage> sender, BenchOptions options,
                      BenchmarkRunner run = run_benchmark);
// The benchmark's progress sink: the stage's display name and the fraction.
void bench_stage_progress(const Sender<BenchMessage>& sender, BenchStage stage, float fraction);

} // namespace varnowlet::gui
