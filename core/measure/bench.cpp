/*
 * Runs the benchmark suite and keeps its history. run_benchmark drives the stages in a fixed order
 * on the calling thread: a serial integer chain, the same chain on one thread per processor, a
 * bulk memory copy, repeated sleeps, and, only when asked, a scratch-file write and read,
 * reporting 0 and 1 around each. Spans come from steady_clock through seconds_between and
 * bench_rate, the best run of a stage is kept, and the rounded figures feed composite_score.
 * append_bench_run reads benchmark.json again, adds the run and saves the trimmed list.
 */
#include "measure/bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "common/util.h"
#include "measure/bench_platform.h"
#include "platform/data_folder.h"
#include "platform/hw_platform.h"

namespace varnowlet {

namespace {

using Clock = std::chrono::steady_clock;

// The disk pass's block size, so mib blocks make mib MiB and the read must return mib * mebibyte
// bytes.
constexpr std::uint64_t mebibyte = 1'048'576;
constexpr std::uint8_t disk_fill = 0xA5;
constexpr const char* scratch_name = "varnowlet-bench.tmp";

// Whole seconds and the remainder are converted apart so the whole part stays exact; 2,500,000,000
// ns gives 2 + 0.5 = 2.5 s. A backwards span gives 0, which bench_rate turns into a rate of 0.
double seconds_between(Clock::time_point start, Clock::time_point end) {
    if (end < start) {
        return 0.0;
    }
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    return static_cast<double>(nanos / 1'000'000'000) +
           static_cast<double>(nanos % 1'000'000'000) / 1'000'000'000.0;
}

// Keeps the compiler from dropping or hoisting the computation that produced the value.
void keep_value(std::uint64_t value) { asm volatile("" : : "r"(value) : "memory"); }
void keep_memory(const void* data) { asm volatile("" : : "r"(data) : "memory"); }

// The running maximum of 0 and the rates; a rate that is not a number is passed over.
double best_of(const std::vector<double>& rates) {
    double best = 0.0;
    // {NaN, 4.2, 3.9} gives 4.2; an empty list gives 0.
    for (const double rate : rates) {
        if (rate > best) {
            best = rate;
        }
    }
    return best;
}

// Three timed runs from the same seed, each converted to million steps per second, the best
// counting: 20,000,000 steps in 0.1 s is 200.
double single_core_rate(std::uint64_t steps) {
    std::vector<double> rates;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        const auto x = bench_workload(0x123456789ABCDEF1ULL, steps);
        const auto end = Clock::now();
        // Using x keeps the chain from being removed as dead code.
        keep_value(x);
        rates.push_back(bench_rate(static_cast<double>(steps), seconds_between(start, end)) /
                        1'000'000.0);
    }
    return best_of(rates);
}

// One pass: a thread per processor, timed from the first start to the last finish. The end is
// taken when the last thread has been joined: GCC 12's std::latch on Windows can miss its final
// wake-up and wait for ever.
std::expected<double, std::string> all_core_pass(std::uint64_t threads, std::uint64_t steps,
                                                 const ThreadStarter& start_thread) {
    std::vector<std::thread> workers;
    workers.reserve(threads);
    // The clock starts before the first thread is created, so each thread's start-up cost falls
    // inside the timed span.
    const auto start = Clock::now();
    try {
        for (std::uint64_t i = 0; i < threads; ++i) {
            // Seeds differ by multiples of an odd number per index, so no two threads run the same
            // chain.
            const std::uint64_t seed = i * 7919 + 0x9E3779B97F4A7C15ULL;
            workers.push_back(
                start_thread([seed, steps] { keep_value(bench_workload(seed, steps)); }));
        }
    } catch (const std::exception& error) {
        // The threads already started must end before the pass gives up, or leaving would
        // abort the program.
        for (auto& worker : workers) {
            worker.join();
        }
        return std::unexpected(std::string("a measuring thread could not start: ") + error.what());
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const auto end = Clock::now();
    // Counts every thread's steps: 8 threads of 12,000,000 steps ending in 0.5 s give 96,000,000 /
    // 0.5 / 1e6 = 192.
    const double total = static_cast<double>(steps * threads);
    return bench_rate(total, seconds_between(start, end)) / 1'000'000.0;
}

} // namespace

// The default ThreadStarter; std::thread throws std::system_error when no thread can be created,
// which all_core_pass turns into a message.
std::thread start_thread(std::function<void()> body) { return std::thread(std::move(body)); }

std::expected<double, std::string> all_core_rate(std::uint64_t threads, std::uint64_t steps,
                                                 const ThreadStarter& start_thread) {
    std::vector<double> rates;
    // The first pass that fails returns its message at once, and no rate is kept.
    for (int pass = 0; pass < 2; ++pass) {
        auto rate = all_core_pass(threads, steps, start_thread);
        if (!rate) {
            return rate;
        }
        rates.push_back(*rate);
    }
    return best_of(rates);
}

namespace {

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
using Words = std::unique_ptr<std::uint64_t[], FreeDeleter>;

} // namespace

std::expected<double, std::string> memory_copy_rate(std::uint64_t bytes) {
    // Only whole 8-byte words are copied: 100 bytes copies 96.
    const std::uint64_t words = bytes / 8;
    const std::size_t word_bytes = static_cast<std::size_t>(words) * sizeof(std::uint64_t);
    // A zero size asks for 1 byte (or one word), because malloc or calloc of 0 may return null and
    // would then look like a failure.
    Words source(static_cast<std::uint64_t*>(std::malloc(word_bytes ? word_bytes : 1)));
    // calloc leaves the destination's pages untouched until the first copy writes them.
    Words destination(static_cast<std::uint64_t*>(std::calloc(words ? words : 1, 8)));
    if (!source || !destination) {
        return std::unexpected("not enough memory for the memory stage (" + format_bytes(bytes) +
                               " twice)");
    }
    // Filling the source touches its pages before the first timed copy.
    for (std::uint64_t i = 0; i < words; ++i) {
        source[i] = i;
    }
    std::vector<double> rates;
    // Three copies into the same destination; only the first pays for first-touching its pages,
    // and the best of the three is kept.
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        std::memcpy(destination.get(), source.get(), word_bytes);
        const auto end = Clock::now();
        keep_memory(destination.get());
        // Counts read plus write traffic: 201,326,592 bytes copied in 0.05 s give 2 × 201,326,592
        // / 0.05 / 1e9 ≈ 8.05 GB/s.
        rates.push_back(bench_rate(2.0 * static_cast<double>(bytes), seconds_between(start, end)) /
                        1'000'000'000.0);
    }
    return best_of(rates);
}

namespace {

struct TimerFigures {
    double median_ms = 0;
    double jitter_us = 0;
};

// Times each sleeper.sleep() in milliseconds, then sorts the samples and reads the median and the
// 99th percentile. bench_sizes gives at least 40 sleeps, so on the run_benchmark path the list is
// never empty.
TimerFigures timer_figures(std::uint64_t sleeps) {
    std::vector<double> samples;
    samples.reserve(sleeps);
    bench_os::MillisecondSleeper sleeper;
    for (std::uint64_t i = 0; i < sleeps; ++i) {
        const auto start = Clock::now();
        sleeper.sleep();
        const auto end = Clock::now();
        samples.push_back(seconds_between(start, end) * 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[percentile_index(samples.size(), 0.5)];
    const double p99 = samples[percentile_index(samples.size(), 0.99)];
    // Jitter is how far the 99th percentile lies past 1 ms, in microseconds and floored at 0: a
    // p99 of 1.35 ms gives 350, one of 0.9 ms gives 0.
    return {median, std::max(p99 - 1.0, 0.0) * 1000.0};
}

double component(double value, double sub_score, double weight) {
    // Only a value not above 0 (or not a number) is worth nothing; an endless sub-score caps.
    if (!(value > 0.0) || std::isnan(sub_score)) {
        return 0.0;
    }
    // A positive value earns at least 50 × weight: (150, 500, 0.35) gives 175, and (150, 20, 0.35)
    // gives 17.5.
    return std::clamp(sub_score, 50.0, 6000.0) * weight;
}

} // namespace

std::string_view bench_stage_name(BenchStage stage) {
    switch (stage) {
    case BenchStage::SingleCore:
        return "Single core latency";
    case BenchStage::AllCore:
        return "All core throughput";
    case BenchStage::Memory:
        return "Memory bandwidth";
    case BenchStage::Timer:
        return "Timer granularity";
    case BenchStage::Disk:
        return "Disk throughput";
    }
    // Reached only for a value outside the five enumerators.
    return "";
}

BenchSizes bench_sizes(double scale) {
    // NaN fails both comparisons of clamp; treat it as the smallest scale.
    const double s = std::isnan(scale) ? 0.02 : std::clamp(scale, 0.02, 4.0);
    // Scale 1.0 gives 20,000,000 and 12,000,000 steps, 201,326,592 bytes, 200 sleeps and 256 MiB;
    // scale 0.1 gives 2,000,000 and 1,200,000 steps, 20,132,659 bytes, and the floors of 40 sleeps
    // and 64 MiB. The memory size stops growing past scale 1.
    return BenchSizes{
        .single_steps = static_cast<std::uint64_t>(s * 20'000'000.0),
        .multi_steps = static_cast<std::uint64_t>(s * 12'000'000.0),
        .memory_bytes = static_cast<std::uint64_t>(std::min(s, 1.0) * 201'326'592.0),
        .timer_sleeps = static_cast<std::uint64_t>(std::max(s * 200.0, 40.0)),
        .disk_mib = static_cast<std::uint64_t>(std::max(s * 256.0, 64.0)),
    };
}

std::uint64_t bench_workload(std::uint64_t seed, std::uint64_t steps) {
    // Or-ing in 1 keeps the state nonzero, since a xorshift chain started at 0 stays 0. Each step
    // needs the one before, so the loop cannot be split.
    std::uint64_t x = seed | 1;
    for (std::uint64_t step = 0; step < steps; ++step) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        x *= 0x2545F4914F6CDD1DULL;
    }
    return x;
}

// Nearest rank over 0..n-1: n = 200 and p = 0.99 give round(197.01) = 197. n = 0 returns 0 rather
// than letting n - 1 wrap.
std::size_t percentile_index(std::size_t n, double p) {
    if (n == 0) {
        return 0;
    }
    return static_cast<std::size_t>(std::round(p * static_cast<double>(n - 1)));
}

double round_to(double value, double k) {
    // round_to(12.346, 100) gives round(1234.6) = 1235, then 12.35.
    const double rounded = std::round(value * k) / k;
    return std::isfinite(rounded) ? rounded : 0.0;
}

double bench_rate(double amount, double seconds) {
    // Written as a negated test so NaN seconds also give 0.
    if (!(seconds > 0.0)) {
        return 0.0;
    }
    const double rate = amount / seconds;
    return std::isfinite(rate) ? rate : 0.0;
}

// Each figure is scaled so its reference value gives 1000, then weighted 0.35, 0.30, 0.25 and
// 0.10; the timer term is inverted, so a shorter sleep scores higher. Single 300, multi 2400,
// memory 12 and timer 15.6 give 350 + 300 + 250 + 100 = 1000.
double composite_score(double single_mops, double multi_mops, double mem_gbps, double timer_ms) {
    const double single = component(single_mops, single_mops / 300.0 * 1000.0, 0.35);
    const double multi = component(multi_mops, multi_mops / 2400.0 * 1000.0, 0.30);
    const double memory = component(mem_gbps, mem_gbps / 12.0 * 1000.0, 0.25);
    const double timer = component(timer_ms, 15.6 / timer_ms * 1000.0, 0.10);
    return ((single + multi) + memory) + timer;
}

ScratchFileIo system_scratch_io() {
    return ScratchFileIo{.write = bench_os::write_scratch_file,
                         .read = bench_os::read_scratch_file};
}

std::optional<DiskRates> run_disk_pass(const std::filesystem::path& dir, std::uint64_t mib,
                                       const ScratchFileIo& io) {
    // The name is fixed, so the write replaces any file of that name left in dir.
    const auto file = dir / scratch_name;
    // Removal errors are ignored; the pass result does not depend on the file being gone.
    const auto remove_scratch = [&file] {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    };
    // Some volumes (network shares, some virtual drives) refuse unbuffered I/O: those are
    // measured through the file cache, and the result says so. The refused try is not timed.
    FileCache cache = FileCache::Bypass;
    const auto refused = [](const auto& outcome) {
        return !outcome && outcome.error() == ScratchFailure::BypassRefused;
    };
    // Only the retry is timed, because write_start is reset before the second attempt.
    auto write_start = Clock::now();
    auto written = io.write(file, mib, mebibyte, disk_fill, cache);
    if (refused(written)) {
        cache = FileCache::Use;
        write_start = Clock::now();
        written = io.write(file, mib, mebibyte, disk_fill, cache);
    }
    const double write_seconds = seconds_between(write_start, Clock::now());
    // A failed write still removes the file, which may exist partly written.
    if (!written) {
        remove_scratch();
        return std::nullopt;
    }
    auto read_start = Clock::now();
    // The read starts in the mode the write ended in, so a volume that refused on write is read
    // through the cache straight away.
    auto read = io.read(file, mebibyte, cache);
    if (refused(read)) {
        cache = FileCache::Use;
        read_start = Clock::now();
        read = io.read(file, mebibyte, cache);
    }
    const double read_seconds = seconds_between(read_start, Clock::now());
    remove_scratch();
    // A byte count other than the one written means no rates are reported.
    if (!read || *read != mib * mebibyte) {
        return std::nullopt;
    }
    // Rates are in MiB per second: 256 MiB written in 0.8 s gives 320.
    const auto amount = static_cast<double>(mib);
    return DiskRates{bench_rate(amount, write_seconds), bench_rate(amount, read_seconds),
                     cache == FileCache::Use};
}

std::expected<BenchRun, std::string> run_benchmark(const BenchOptions& options,
                                                   const BenchProgress& progress) {
    const auto report = [&progress](BenchStage stage, float fraction) {
        if (progress) {
            progress(stage, fraction);
        }
    };
    // At least one thread, even when the count comes back as 0.
    const std::uint64_t threads = std::max<std::uint64_t>(hw_platform::active_processor_count(), 1);
    const BenchSizes sizes = bench_sizes(options.scale);

    report(BenchStage::SingleCore, 0.0f);
    const double single = single_core_rate(sizes.single_steps);
    report(BenchStage::SingleCore, 1.0f);

    report(BenchStage::AllCore, 0.0f);
    const auto multi = all_core_rate(threads, sizes.multi_steps, start_thread);
    if (!multi) {
        return std::unexpected(multi.error());
    }
    report(BenchStage::AllCore, 1.0f);

    report(BenchStage::Memory, 0.0f);
    const auto memory = memory_copy_rate(sizes.memory_bytes);
    if (!memory) {
        return std::unexpected(memory.error());
    }
    report(BenchStage::Memory, 1.0f);

    report(BenchStage::Timer, 0.0f);
    const TimerFigures timer = timer_figures(sizes.timer_sleeps);
    report(BenchStage::Timer, 1.0f);

    std::optional<DiskRates> disk;
    // A failed disk pass does not end the run; it leaves the disk figures unset.
    if (options.disk) {
        report(BenchStage::Disk, 0.0f);
        disk = run_disk_pass(options.dir, sizes.disk_mib);
        report(BenchStage::Disk, 1.0f);
    }

    BenchRun run;
    run.at = now_unix();
    run.label = options.label;
    // The figures are rounded before scoring (10 for one decimal, 100 for two), so the stored
    // score follows from the stored figures.
    run.single_mops = round_to(single, 10);
    run.multi_mops = round_to(*multi, 10);
    run.mem_gbps = round_to(*memory, 100);
    run.timer_ms = round_to(timer.median_ms, 100);
    run.jitter_p99_us = round_to(timer.jitter_us, 10);
    if (disk) {
        run.disk_write_mbs = round_to(disk->write_mbs, 10);
        run.disk_read_mbs = round_to(disk->read_mbs, 10);
        run.disk_cached = disk->cached;
    }
    run.threads = threads;
    run.elevated = platform::is_elevated();
    run.score = composite_score(run.single_mops, run.multi_mops, run.mem_gbps, run.timer_ms);
    return run;
}

store::Json bench_run_to_json(const BenchRun& run) {
    // A value that is not finite would be written as null and make the whole file unreadable.
    const auto number = [](double value) {
        return store::Json(std::isfinite(value) ? value : 0.0);
    };
    return store::Json{
        {"at", run.at},
        {"label", run.label},
        {"single_mops", number(run.single_mops)},
        {"multi_mops", number(run.multi_mops)},
        {"mem_gbps", number(run.mem_gbps)},
        {"timer_ms", number(run.timer_ms)},
        {"jitter_p99_us", number(run.jitter_p99_us)},
        {"disk_write_mbs", store::from_optional(run.disk_write_mbs, number)},
        {"disk_read_mbs", store::from_optional(run.disk_read_mbs, number)},
        {"disk_cached", run.disk_cached},
        {"threads", run.threads},
        {"elevated", run.elevated},
        {"score", number(run.score)},
    };
}

BenchRun bench_run_from_json(const store::Json& json) {
    using store::member;
    // An absent key gives none; a present key goes through to_f64, which throws store::FormatError
    // on a fault.
    const auto optional_f64 = [&json](std::string_view key) -> std::optional<double> {
        const auto* value = store::optional_member(json, key);
        return value ? std::optional(store::to_f64(*value)) : std::nullopt;
    };
    BenchRun run;
    run.at = store::to_u64(member(json, "at"));
    run.label = store::to_string(member(json, "label"));
    run.single_mops = store::to_f64(member(json, "single_mops"));
    run.multi_mops = store::to_f64(member(json, "multi_mops"));
    run.mem_gbps = store::to_f64(member(json, "mem_gbps"));
    run.timer_ms = store::to_f64(member(json, "timer_ms"));
    run.jitter_p99_us = store::to_f64(member(json, "jitter_p99_us"));
    run.disk_write_mbs = optional_f64("disk_write_mbs");
    run.disk_read_mbs = optional_f64("disk_read_mbs");
    // Files written before the key existed hold only figures taken past the cache.
    const auto* cached = store::defaulted_member(json, "disk_cached");
    run.disk_cached = cached && store::to_bool(*cached);
    run.threads = store::to_u64(member(json, "threads"));
    run.elevated = store::to_bool(member(json, "elevated"));
    run.score = store::to_f64(member(json, "score"));
    return run;
}

std::filesystem::path bench_history_path() { return data_file("benchmark.json"); }

std::vector<BenchRun> load_bench_history() {
    return store::load_value(
        bench_history_path(), std::vector<BenchRun>{},
        [](const store::Json& json) { return store::to_list(json, bench_run_from_json); });
}

std::expected<void, std::string> append_bench_run(const BenchRun& run) {
    // The history is loaded again for every append, so an unreadable history is replaced by one
    // holding only this run.
    auto history = load_bench_history();
    history.push_back(run);
    store::keep_newest(history, bench_history_cap);
    auto saved =
        store::save_document(bench_history_path(), store::from_list(history, bench_run_to_json));
    if (!saved) {
        // Only the save error's message text is passed on to the caller.
        return std::unexpected(saved.error().message());
    }
    return {};
}

} // namespace varnowlet
