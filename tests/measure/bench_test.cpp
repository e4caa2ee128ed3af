/*
 * Tests the benchmark's pure helpers against fixed numbers (workload, sizes from a clamped scale,
 * percentile picks, rounding, rates and the composite index), then its failure paths as values
 * rather than throws. Full runs are checked for the exact order of progress calls and for rounded
 * stored figures. The disk pass is driven through an injected ScratchFileIo that logs each call
 * and can refuse cache bypass, so the fallback to cached I/O and its flag can be seen. The history
 * file is tested for keeping the newest thirty runs, tolerating missing disk keys and refusing
 * damaged files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "common/util.h"
#include "measure/bench.h"
#include "support/support.h"

namespace varnowlet {
namespace {

using testing::read_text;
using testing::write_text;

// Non-finite inputs are fed to the helpers below to show each one comes out as a defined finite
// value.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Known-answer pairs pin bench_workload bit for bit; the second and third cases start from the
// first case's output, and zero steps gives the seed plus one.
TEST(Bench, WorkloadVectors) {
    struct Case {
        std::uint64_t seed, steps, expected;
    };
    const Case cases[] = {
        {0x123456789ABCDEF0ULL, 0, 0x123456789ABCDEF1ULL},
        {0x123456789ABCDEF1ULL, 1, 0xFA2854001AA80C5CULL},
        {0x123456789ABCDEF1ULL, 2, 0xDCF194977209BAB4ULL},
        {0, 1, 0xBAFACF624F01C45DULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bench_workload(c.seed, c.steps), c.expected) << c.seed << " " << c.steps;
    }
}

// The scale is clamped to 0.02 through 4.0, with NaN and negatives taken as the minimum. At 0.02,
// 20,000,000 becomes 400,000 and 200 becomes 40. The memory size stops growing at 1.0. The last
// field has a floor of 64, well above 0.02 × 256.
TEST(Bench, SizesFollowTheClampedScale) {
    struct Case {
        double scale;
        BenchSizes sizes;
    };
    const BenchSizes smallest{400'000, 240'000, 4'026'531, 40, 64};
    const BenchSizes largest{80'000'000, 48'000'000, 201'326'592, 800, 1'024};
    const Case cases[] = {
        {0.0, smallest},  {-3.0, smallest},
        {0.01, smallest}, {nan_value, smallest},
        {0.02, smallest}, {1.0, {20'000'000, 12'000'000, 201'326'592, 200, 256}},
        {4.0, largest},   {9.5, largest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bench_sizes(c.scale), c.sizes) << c.scale;
    }
    // At scale 0.02 the buffer holds 503,316 eight-byte words, since 4,026,531 / 8 truncates.
    EXPECT_EQ(bench_sizes(0.02).memory_bytes / 8, 503'316u);
}

// Every case matches p × (n − 1) rounded to nearest with halves up: 39 × 0.5 = 19.5 gives 20, and
// 199 × 0.99 = 197.01 gives 197. Every index stays below n.
TEST(Bench, PercentilePicks) {
    struct Case {
        std::size_t n;
        double p;
        std::size_t index;
    };
    const Case cases[] = {{40, 0.5, 20},    {40, 0.99, 39},  {200, 0.5, 100},
                          {200, 0.99, 197}, {800, 0.5, 400}, {800, 0.99, 791}};
    for (const auto& c : cases) {
        EXPECT_EQ(percentile_index(c.n, c.p), c.index) << c.n << " " << c.p;
    }
}

TEST(Bench, RoundingAndRatesNeverGiveNonFiniteValues) {
    // Halves round away from zero, so −0.25 at tenths becomes −0.3 rather than −0.2.
    EXPECT_DOUBLE_EQ(round_to(0.25, 10), 0.3);
    EXPECT_DOUBLE_EQ(round_to(-0.25, 10), -0.3);
    EXPECT_DOUBLE_EQ(round_to(12.345, 100), 12.35);
    EXPECT_EQ(round_to(nan_value, 10), 0.0);
    EXPECT_EQ(round_to(infinity, 10), 0.0);
    EXPECT_DOUBLE_EQ(bench_rate(64.0, 0.5), 128.0);
    EXPECT_EQ(bench_rate(64.0, 0.0), 0.0);
    EXPECT_EQ(bench_rate(64.0, -1.0), 0.0);
    // 1e308 / 1e-308 overflows to infinity, which is reported as 0 like the zero and negative
    // durations.
    EXPECT_EQ(bench_rate(1e308, 1e-308), 0.0);
    EXPECT_EQ(bench_rate(nan_value, 1.0), 0.0);
}

// At the reference machine the four parts are 350, 300, 250 and 100. Each part is capped at 6000
// times its weight and floored at 50 times it, except that a zero input gives 0. A 1.0 ms timer
// against 15.6 would be 1560, so it is held at 600.
TEST(Bench, CompositeIndexReferences) {
    struct Case {
        const char* label;
        double single, multi, memory, timer, score;
    };
    const Case cases[] = {
        {"reference machine", 300.0, 2400.0, 12.0, 15.6, 1000.0},
        {"timer capped at 6000 x 0.10", 300.0, 2400.0, 12.0, 1.0, 350.0 + 300.0 + 250.0 + 600.0},
        {"all zero", 0.0, 0.0, 0.0, 0.0, 0.0},
        {"every sub-score at its floor", 1.0, 1.0, 0.01, 1000.0, 50.0},
        {"a zero component is worth 0, not the floor", 0.0, 2400.0, 12.0, 15.6, 650.0},
        {"everything capped", 1e9, 1e9, 1e9, 1e-9, 6000.0},
        {"a timer too short to divide by still caps", 0.0, 0.0, 0.0, 1e-310, 600.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(composite_score(c.single, c.multi, c.memory, c.timer), c.score, 1e-9)
            << c.label;
    }
}

TEST(Bench, MemoryThatCannotBeHadIsAFailureValue) {
    // 2^62 bytes cannot be allocated, so the failure comes back as text instead of a throw, while
    // 1 MiB measures normally.
    const auto rate = memory_copy_rate(std::uint64_t{1} << 62);
    ASSERT_FALSE(rate.has_value());
    EXPECT_NE(rate.error().find("not enough memory"), std::string::npos);
    EXPECT_GT(memory_copy_rate(1 << 20).value(), 0.0);
}

TEST(Bench, AThreadThatCannotStartIsAFailureValue) {
    int started = 0;
    // The injected starter throws on its third call, the way the standard library reports a thread
    // it cannot create.
    const ThreadStarter third_fails = [&started](std::function<void()> body) {
        if (++started == 3) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(std::move(body));
    };
    const auto rate = all_core_rate(4, 1000, third_fails);
    ASSERT_FALSE(rate.has_value());
    EXPECT_EQ(rate.error().rfind("a measuring thread could not start: ", 0), 0u);
    // Exactly three starts show that no fourth thread is tried once one fails.
    EXPECT_EQ(started, 3);
    EXPECT_GT(all_core_rate(2, 1000, start_thread).value(), 0.0);
}

// Records every progress call so a run's stages and fractions can be compared as a list.
struct ProgressLog {
    std::vector<std::pair<BenchStage, float>> calls;
    BenchProgress sink() {
        return [this](BenchStage stage, float fraction) { calls.emplace_back(stage, fraction); };
    }
};

// Each stage reports 0 then 1 in this fixed order, and the Disk stage appears only when the disk
// pass is requested.
std::vector<std::pair<BenchStage, float>> expected_progress(bool disk) {
    std::vector<std::pair<BenchStage, float>> calls;
    for (auto stage : {BenchStage::SingleCore, BenchStage::AllCore, BenchStage::Memory,
                       BenchStage::Timer, BenchStage::Disk}) {
        if (stage == BenchStage::Disk && !disk) {
            break;
        }
        calls.emplace_back(stage, 0.0f);
        calls.emplace_back(stage, 1.0f);
    }
    return calls;
}

TEST(Bench, RealRunAtTheSmallestScaleWithoutDisk) {
    ProgressLog progress;
    // A scale of 0.0 clamps to the smallest sizes, which keeps this real run short.
    const auto run =
        run_benchmark({.dir = {}, .label = "stock", .scale = 0.0, .disk = false}, progress.sink());
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(progress.calls, expected_progress(false));
    EXPECT_EQ(run->label, "stock");
    EXPECT_GE(run->threads, 1u);
    EXPECT_GT(run->single_mops, 0.0);
    EXPECT_GT(run->multi_mops, 0.0);
    EXPECT_GT(run->mem_gbps, 0.0);
    EXPECT_GE(run->timer_ms, 0.9);
    EXPECT_GE(run->jitter_p99_us, 0.0);
    EXPECT_FALSE(run->disk_write_mbs.has_value());
    EXPECT_FALSE(run->disk_read_mbs.has_value());
    // Stored values are rounded, and the index is computed from the rounded values.
    EXPECT_DOUBLE_EQ(run->single_mops, round_to(run->single_mops, 10));
    EXPECT_DOUBLE_EQ(run->mem_gbps, round_to(run->mem_gbps, 100));
    // The score must equal the index recomputed from the stored, already rounded figures, not from
    // the raw measurements.
    EXPECT_DOUBLE_EQ(run->score, composite_score(run->single_mops, run->multi_mops, run->mem_gbps,
                                                 run->timer_ms));
    EXPECT_GT(run->at, 0u);
}

TEST(Bench, DiskPassIntoAMissingFolderLeavesBothValuesEmpty) {
    testing::TempFolder temp;
    ProgressLog progress;
    const auto missing = temp.path() / "not-there";
    // The disk pass fails here, yet the run as a whole still succeeds and still reports the Disk
    // stage, and the folder is not created.
    const auto run =
        run_benchmark({.dir = missing, .label = "x", .scale = 0.02, .disk = true}, progress.sink());
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(progress.calls, expected_progress(true));
    EXPECT_FALSE(run->disk_write_mbs.has_value());
    EXPECT_FALSE(run->disk_read_mbs.has_value());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(Bench, DiskPassIntoATemporaryFolderMeasuresAndRemovesItsFile) {
    testing::TempFolder temp;
    const auto rates = run_disk_pass(temp.path(), 4);
    ASSERT_TRUE(rates.has_value());
    EXPECT_GT(rates->write_mbs, 0.0);
    EXPECT_GT(rates->read_mbs, 0.0);
    // The scratch file is removed after measuring, leaving the folder exactly as empty as before.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "varnowlet-bench.tmp"));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// The system's scratch-file calls, with a volume that refuses to bypass the file cache for the
// steps named; every call is logged.
struct RefusingVolume {
    bool write_refuses = false;
    bool read_refuses = false;
    // Unlike the two refusal flags, this one fails every write, whether it bypasses the cache or
    // not.
    bool write_fails = false;
    std::vector<std::string> calls;

    // Each log entry names the step and whether it asked to bypass the file cache, for example
    // "write bypass".
    static std::string call(const char* step, FileCache cache) {
        return std::string(step) + (cache == FileCache::Bypass ? " bypass" : " cached");
    }

    ScratchFileIo io() {
        // Calls that are not refused go on to the real system implementation, so the rates are
        // real measurements.
        const ScratchFileIo system = system_scratch_io();
        return ScratchFileIo{
            .write = [this, system](const std::filesystem::path& file, std::uint64_t blocks,
                                    std::uint64_t block_bytes, std::uint8_t fill,
                                    FileCache cache) -> std::expected<void, ScratchFailure> {
                calls.push_back(call("write", cache));
                if (write_fails) {
                    return std::unexpected(ScratchFailure::Failed);
                }
                if (write_refuses && cache == FileCache::Bypass) {
                    return std::unexpected(ScratchFailure::BypassRefused);
                }
                return system.write(file, blocks, block_bytes, fill, cache);
            },
            .read = [this,
                     system](const std::filesystem::path& file, std::uint64_t block_bytes,
                             FileCache cache) -> std::expected<std::uint64_t, ScratchFailure> {
                calls.push_back(call("read", cache));
                if (read_refuses && cache == FileCache::Bypass) {
                    return std::unexpected(ScratchFailure::BypassRefused);
                }
                return system.read(file, block_bytes, cache);
            },
        };
    }
};

TEST(Bench, DiskPassGoesThroughTheCacheWhereBypassIsRefusedAndSaysSo) {
    struct Case {
        const char* label;
        bool write_refuses, read_refuses;
        std::vector<std::string> calls;
        bool cached;
    };
    // A refused write is retried cached, and the read then goes straight to cached without trying
    // bypass. A refused read alone is retried cached. Any fallback sets the cached flag.
    const Case cases[] = {
        {"bypass allowed", false, false, {"write bypass", "read bypass"}, false},
        {"volume refuses bypass",
         true,
         true,
         {"write bypass", "write cached", "read cached"},
         true},
        {"only reading refuses bypass",
         false,
         true,
         {"write bypass", "read bypass", "read cached"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempFolder temp;
        RefusingVolume volume;
        volume.write_refuses = c.write_refuses;
        volume.read_refuses = c.read_refuses;
        const auto rates = run_disk_pass(temp.path(), 2, volume.io());
        ASSERT_TRUE(rates.has_value());
        EXPECT_GT(rates->write_mbs, 0.0);
        EXPECT_GT(rates->read_mbs, 0.0);
        EXPECT_EQ(rates->cached, c.cached);
        EXPECT_EQ(volume.calls, c.calls);
        EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    }
}

// A plain failure, unlike BypassRefused, ends the pass at once with no cached retry and leaves
// nothing behind.
TEST(Bench, DiskPassDoesNotRetryOtherFailures) {
    testing::TempFolder temp;
    RefusingVolume volume;
    volume.write_fails = true;
    EXPECT_FALSE(run_disk_pass(temp.path(), 2, volume.io()).has_value());
    EXPECT_EQ(volume.calls, std::vector<std::string>{"write bypass"});
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// --- History --------------------------------------------------------------------------------

BenchRun numbered_run(std::uint64_t n) {
    BenchRun run;
    // Each run has its own time stamp and label. Disk figures appear only for even n, the cached
    // flag only for multiples of 4, and elevation for multiples of 3, so runs can be told apart.
    run.at = 1'700'000'000 + n;
    run.label = "run " + std::to_string(n);
    run.single_mops = 300.5;
    run.multi_mops = 2400.1;
    run.mem_gbps = 12.25;
    run.timer_ms = 1.02;
    run.jitter_p99_us = 87.5;
    if (n % 2 == 0) {
        run.disk_write_mbs = 1500.5;
        run.disk_read_mbs = 2900.0;
        run.disk_cached = n % 4 == 0;
    }
    run.threads = 16;
    run.elevated = n % 3 == 0;
    run.score = 1234.5678901234;
    return run;
}

std::string history_text(std::uint64_t first, std::uint64_t count) {
    std::vector<BenchRun> runs;
    for (std::uint64_t n = first; n < first + count; ++n) {
        runs.push_back(numbered_run(n));
    }
    // Builds a history file holding runs first to first + count − 1 in the stored JSON form.
    return store::serialise(store::from_list(runs, bench_run_to_json)).value();
}

class BenchHistory : public testing::DataFolderTest {
  protected:
    std::filesystem::path file() const { return data_folder() / "benchmark.json"; }
};

TEST_F(BenchHistory, FirstAppendCreatesTheFolderAndRunsReadBackEqual) {
    EXPECT_TRUE(load_bench_history().empty());
    ASSERT_TRUE(append_bench_run(numbered_run(1)).has_value());
    ASSERT_TRUE(append_bench_run(numbered_run(2)).has_value());
    EXPECT_EQ(load_bench_history(), (std::vector<BenchRun>{numbered_run(1), numbered_run(2)}));
    const auto text = read_text(file());
    // Odd-numbered runs have no disk figures, and those are written as JSON null. The "at" key
    // comes before "label" in the file.
    EXPECT_NE(text.find("\"disk_write_mbs\": null"), std::string::npos);
    EXPECT_LT(text.find("\"at\""), text.find("\"label\""));
}

TEST_F(BenchHistory, AppendKeepsTheNewestThirty) {
    struct Case {
        std::uint64_t stored;
        std::uint64_t first_kept;
    };
    // With 29 stored plus one the file holds 30 and keeps run 0. With 30 stored run 0 is dropped.
    // With 45 stored the sixteen oldest go, so run 16 comes first.
    for (const auto& c : {Case{29, 0}, Case{30, 1}, Case{45, 16}}) {
        write_text(file(), history_text(0, c.stored));
        EXPECT_EQ(load_bench_history().size(), c.stored);
        ASSERT_TRUE(append_bench_run(numbered_run(100)).has_value());
        const auto history = load_bench_history();
        ASSERT_EQ(history.size(), std::min<std::uint64_t>(c.stored + 1, 30));
        EXPECT_EQ(history.front(), numbered_run(c.first_kept)) << c.stored;
        EXPECT_EQ(history.back(), numbered_run(100));
    }
}

TEST_F(BenchHistory, DiskKeysMayBeMissingButOtherKeysAreRequired) {
    auto json = bench_run_to_json(numbered_run(2));
    json.erase("disk_write_mbs");
    json.erase("disk_read_mbs");
    // Keys the reader does not know are ignored, and absent disk keys read as no figures.
    json["extra"] = "ignored";
    write_text(file(), store::Json::array({json}).dump());
    const auto history = load_bench_history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history[0].disk_write_mbs.has_value());
    EXPECT_FALSE(history[0].disk_read_mbs.has_value());

    // A missing required key refuses the whole file: an empty history, one line on stderr, the
    // file removed, and the next append starting afresh.
    json.erase("threads");
    write_text(file(), store::Json::array({json}).dump());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_bench_history().empty());
    const auto line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.rfind("varnowlet: could not read benchmark.json: ", 0), 0u) << line;
    EXPECT_FALSE(std::filesystem::exists(file()));
    ASSERT_TRUE(append_bench_run(numbered_run(7)).has_value());
    EXPECT_EQ(load_bench_history(), std::vector<BenchRun>{numbered_run(7)});
}

TEST_F(BenchHistory, CachedDiskFlagDefaultsWhenMissingAndIsNeverNull) {
    auto json = bench_run_to_json(numbered_run(4));
    // Run 4 is a multiple of 4, so its cached flag is stored as true.
    ASSERT_EQ(json["disk_cached"], true);
    write_text(file(), store::Json::array({json}).dump());
    EXPECT_EQ(load_bench_history(), std::vector<BenchRun>{numbered_run(4)});
    // The flag is never written as null: a null is damage, and the file is refused.
    json["disk_cached"] = nullptr;
    write_text(file(), store::Json::array({json}).dump());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(load_bench_history().empty());
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    // Files from before the flag read as figures taken past the cache.
    json.erase("disk_cached");
    write_text(file(), store::Json::array({json}).dump());
    auto history = load_bench_history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history[0].disk_cached);
    EXPECT_EQ(history[0].disk_read_mbs, 2900.0);
}

TEST_F(BenchHistory, ValuesThatAreNotFiniteAreStoredAsZero) {
    // Non-finite figures are written as zero, and the run appended after them shows the file still
    // loads.
    BenchRun run = numbered_run(2);
    run.score = nan_value;
    run.mem_gbps = infinity;
    run.disk_read_mbs = nan_value;
    ASSERT_TRUE(append_bench_run(run).has_value());
    ASSERT_TRUE(append_bench_run(numbered_run(3)).has_value());
    const auto history = load_bench_history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].score, 0.0);
    EXPECT_EQ(history[0].mem_gbps, 0.0);
    EXPECT_EQ(history[0].disk_read_mbs, 0.0);
}

} // namespace
} // namespace varnowlet
