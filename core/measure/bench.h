// The benchmark suite: five measured stages and a composite index, and the history of suite runs
// kept in benchmark.json.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/store.h"

namespace varnowlet {

enum class BenchStage : std::uint8_t {
    SingleCore = 0,
    AllCore = 1,
    Memory = 2,
    Timer = 3,
    Disk = 4
};

std::string_view bench_stage_name(BenchStage stage);

struct BenchOptions {
    std::filesystem::path dir;
    std::string label;
    double scale = 1.0;
    bool disk = false;
};

// Called on the benchmark's thread with 0.0 when a stage starts and 1.0 when it ends.
using BenchProgress = std::function<void(BenchStage, float)>;

struct BenchRun {
    std::uint64_t at = 0;
    std::string label;
    double single_mops = 0;
    double multi_mops = 0;
    double mem_gbps = 0;
    double timer_ms = 0;
    double jitter_p99_us = 0;
    std::optional<double> disk_write_mbs;
    std::optional<double> disk_read_mbs;
    // The volume refused to bypass the file cache, so the disk figures went through it.
    bool disk_cached = false;
    std::uint64_t threads = 0;
    bool elevated = false;
    double score = 0;
    bool operator==(const BenchRun&) const = default;
};

// Work sizes of every stage for a scale factor (clamped to 0.02 ..= 4.0).
struct BenchSizes {
    std::uint64_t single_steps = 0;
    std::uint64_t multi_steps = 0;
    std::uint64_t memory_bytes = 0;
    std::uint64_t timer_sleeps = 0;
    std::uint64_t disk_mib = 0;
    bool operator==(const BenchSizes&) const = default;
};

BenchSizes bench_sizes(double scale);

// The integer kernel: one serial xorshift-multiply chain.
std::uint64_t bench_workload(std::uint64_t seed, std::uint64_t steps);

// Index of the p-th percentile in n sorted samples (halves rounded away from zero).
std::size_t percentile_index(std::size_t n, double p);

// round(v * k) / k with halves away from zero; anything not finite becomes 0.
double round_to(double value, double k);

// amount / seconds, or 0 when no time passed or the result is not finite.
double bench_rate(double amount, double seconds);

// The composite index from the rounded values of a run.
double composite_score(double single_mops, double multi_mops, double mem_gbps, double timer_ms);

// Starts one measuring thread; throws std::system_error when the system cannot start one.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
std::thread start_thread(std::function<void()> body);

// Best of two passes of one workload thread per processor, in million steps per second; a
// message when a thread cannot be started.
std::expected<double, std::string> all_core_rate(std::uint64_t threads, std::uint64_t steps,
                                                 const ThreadStarter& start_thread);

// Best of three bulk copies of `bytes` bytes, in GB/s counting read and write; a message when
// the two arrays cannot be had.
std::expected<double, std::string> memory_copy_rate(std::uint64_t bytes);

struct DiskRates {
    double write_mbs = 0;
    double read_mbs = 0;
    bool cached = false; // measured through the file cache
};

// Whether the disk pass goes past the file cache (unbuffered) or through it.
enum class FileCache : std::uint8_t { Bypass, Use };

// Why a scratch-file step failed: the volume refused to bypass the file cache (the step can be
// tried again through it), or anything else.
enum class ScratchFailure : std::uint8_t { BypassRefused, Failed };

// The scratch-file calls of the disk pass: the system's by default, failing ones in tests.
struct ScratchFileIo {
    // Creates or truncates the file, writes `blocks` blocks of `block_bytes` bytes of `fill` and
    // flushes it to the disk.
    std::function<std::expected<void, ScratchFailure>(
        const std::filesystem::path& file, std::uint64_t blocks, std::uint64_t block_bytes,
        std::uint8_t fill, FileCache cache)>
        write;
    // Reads the whole file in blocks of `block_bytes`; the number of bytes read.
    std::function<std::expected<std::uint64_t, ScratchFailure>(
        const std::filesystem::path& file, std::uint64_t block_bytes, FileCache cache)>
        read;
};

ScratchFileIo system_scratch_io();

// Writes, flushes, reads back past the file cache and removes "varnowlet-bench.tmp" in dir;
// none when any step failed. Where the volume refuses to bypass the cache, the pass goes
// through it and says so.
std::optional<DiskRates> run_disk_pass(const std::filesystem::path& dir, std::uint64_t mib,
                                       const ScratchFileIo& io = system_scratch_io());

// Runs the five stages on the calling thread. A stage that cannot get its threads or its memory
// ends the run with a message instead of a record.
std::expected<BenchRun, std::string> run_benchmark(const BenchOptions& options,
                                                   const BenchProgress& progress);

store::Json bench_run_to_json(const BenchRun& run);
// Throws store::FormatError on any fault.
BenchRun bench_run_from_json(const store::Json& json);

inline constexpr std::size_t bench_history_cap = 30;

std::filesystem::path bench_history_path();
// Never fails: a missing or unreadable file gives an empty history.
std::vector<BenchRun> load_bench_history();
// Appends and keeps the newest 30; the error text of the first failing step.
std::expected<void, std::string> append_bench_run(const BenchRun& run);

} // namespace varnowlet
