// Whole frames of the Storage, Network, Benchmark and Sessions screens without a window: an
// empty machine, a busy one and one where much failed. Anything the toolkit would have to
// recover from at the end of a frame fails the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/shell/headless_app.h"
#include "screens/screens.h"
#include "shell/app.h"
#include "support/support.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

// A quiet NaN compares false to everything. The failing machine feeds it into latency, benchmark,
// proof and session values so the screens must draw it without tripping.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Each test fills app_ with state and then draws frames through checked_frame from
// HeadlessAppTest.
class MonitorFrameTest : public HeadlessAppTest {
  protected:
    void TearDown() override {
        // The stand-in work ends with its senders, so the exit has nothing to wait for.
        senders_.clear();
        // The base teardown runs only after every sender is gone.
        HeadlessAppTest::TearDown();
    }

    void frame() { checked_frame(); }

    // Draws two frames per screen, so anything the first frame changes in the App is drawn once
    // more.
    void draw_each_screen() {
        for (const Screen screen :
             {Screen::Storage, Screen::Network, Screen::Benchmark, Screen::Sessions}) {
            app_->screen = screen;
            frame();
            frame();
        }
    }

    // Keeps the worker side of a channel open, so that the App sees the work as running.
    template <class T> Receiver<T> running() {
        // The sender goes into a shared_ptr<void> in senders_. That erases its payload type, so
        // channels of any type live in one vector until TearDown.
        auto [sender, receiver] = make_channel<T>();
        senders_.push_back(std::make_shared<Sender<T>>(std::move(sender)));
        return std::move(receiver);
    }

    // Samples are two seconds apart, and ended is started plus twice the count. The cpu value
    // cycles in tenths through i % 11: sample 10 has 1.0 and sample 11 returns to 0.0.
    static Session session(std::string game, std::uint64_t started, std::size_t samples,
                           std::optional<std::string> profile) {
        Session s;
        s.game = std::move(game);
        s.started = started;
        s.ended = started + samples * 2;
        s.profile = std::move(profile);
        s.notes = {"Boosted", "second", "third", "fourth"};
        for (std::size_t i = 0; i < samples; ++i)
            s.samples.push_back(
                Sample{started + i * 2, static_cast<float>(i % 11) / 10.0f, 0.6f, 4200, 180});
        return s;
    }

    // Fills every list the four screens draw with more rows and longer text than fit. It also
    // leaves a recycle, latency, benchmark and proof run open through running().
    void make_busy() {
        App& app = *app_;
        for (int i = 0; i < 5; ++i) {
            VolumeInfo drive;
            drive.root = std::string(1, static_cast<char>('C' + i)) + ":\\";
            drive.kind = "Fixed";
            drive.total = 1000000000000ull;
            drive.free = 50000000000ull * static_cast<std::uint64_t>(i + 1);
            app.drives.push_back(drive);
        }
        DiskScan scan;
        scan.root = "D:\\Games";
        for (int i = 0; i < 20; ++i) {
            // Each folder name has 50 trailing x characters to overflow its column. Sizes fall
            // from 20 GB for folder 0 to 1 GB for folder 19.
            scan.entries.push_back({"D:\\Games\\Folder " + std::to_string(i),
                                    "Folder " + std::to_string(i) + std::string(50, 'x'),
                                    static_cast<std::uint64_t>(20 - i) * 1000000000ull,
                                    10,
                                    true,
                                    {}});
            scan.biggest.push_back({"D:\\Games\\big" + std::to_string(i) + ".pak",
                                    "big" + std::to_string(i) + ".pak",
                                    "Game data",
                                    "",
                                    static_cast<std::uint64_t>(40 - i) * 100000000ull,
                                    0,
                                    {}});
            scan.categories.push_back({"Category " + std::to_string(i), 1000000ull * 20, 3});
        }
        scan.bytes = 210000000000ull;
        scan.files = 123456;
        scan.folders = 4567;
        app.scan_result = scan;
        // The confirm names a file that is not in the scan, and BusyMachine checks that it is
        // still held after the frames.
        app.recycle_confirm = RecycleConfirm{"D:\\elsewhere\\not-listed.iso", "not-listed.iso"};
        app.cleanup_sizes_known = true;
        for (int i = 0; i < 9; ++i) {
            CleanupTarget target;
            target.id = "t" + std::to_string(i);
            target.title = "Target " + std::to_string(i);
            target.description = "A folder of things that can be rebuilt by whoever made them.";
            target.path = "C:\\Users\\me\\AppData\\Local\\Temp\\" + std::string(90, 'p');
            target.bytes = static_cast<std::uint64_t>(i) * 1000000000ull;
            // Target 3 alone is not cleanable, so the list mixes both kinds.
            target.cleanable = i != 3;
            app.cleanup_list.push_back(target);
        }
        app.recycle_run = RecycleRun{running<RecycleOutcome>(), "Temporary files"};
        for (int i = 0; i < 15; ++i) {
            // Fifteen identical groups, each with six copies spread over four drives.
            DupGroup group;
            group.paths = {"D:\\a\\copy.bin", "D:\\b\\copy.bin", "E:\\c\\copy.bin",
                           "E:\\d\\copy.bin", "F:\\copy.bin",    "G:\\copy.bin"};
            group.size = 60000000;
            group.count = 6;
            group.wasted = 300000000;
            app.duplicate_groups.push_back(group);
        }
        app.duplicate_caps = DuplicateCaps{true, true, true};
        for (int i = 0; i < 60; ++i)
            app.stale_files.push_back({"D:\\old\\file" + std::to_string(i) + ".zip",
                                       "file" + std::to_string(i) + ".zip",
                                       200000000,
                                       0,
                                       400,
                                       {}});
        // An open channel, five expected endpoints and three results make the Network screen draw
        // a run partway through.
        app.network_rx = running<WorkerResult<LatencyResult>>();
        app.endpoint_count = 5;
        for (int i = 0; i < 3; ++i) {
            LatencyResult result;
            result.name = "Endpoint " + std::to_string(i);
            result.host = "host.example";
            result.port = 443;
            result.resolved = "192.0.2.1";
            // Averages of 20, 60 and 100 ms and jitters of 0, 4 and 8 ms across the three
            // endpoints.
            result.avg_ms = 20.0 + 40 * i;
            result.jitter_ms = 4.0 * i;
            result.loss_pct = 0;
            result.attempts = 8;
            result.successes = 8;
            app.latency_results.push_back(result);
        }
        app.bench_run = BenchRunState{running<BenchMessage>(), "Memory bandwidth", 0.5f};
        for (int i = 0; i < 30; ++i) {
            BenchRun run;
            // Odd runs get a label longer than its column, and disk_cached alternates between
            // runs.
            run.label = i % 2 ? "after tuning with a label longer than its column" : "stock";
            run.at = 1700000000 + static_cast<std::uint64_t>(i) * 3600;
            run.score = 1200 + 20 * i;
            run.single_mops = 300;
            run.multi_mops = 2400;
            run.mem_gbps = 18.5;
            run.timer_ms = 0.5 + 0.2 * i;
            run.threads = 16;
            run.disk_write_mbs = 900;
            run.disk_read_mbs = 1800;
            run.disk_cached = i % 2 == 0;
            app.bench_history.push_back(run);
        }
        // latest_bench is a copy of the last of the thirty history entries.
        app.latest_bench = app.bench_history.back();
        app.proof_run =
            ProofRunState{running<ProofUpdate>(), "round 2/3: tuned Memory bandwidth", 0.4f,
                          std::make_shared<std::atomic<bool>>(false), std::nullopt};
        // Thirty sessions of 400 samples each, two hours apart. Indices divisible by three get the
        // short title, and odd indices carry a profile.
        for (std::uint64_t i = 0; i < 30; ++i)
            app.sessions.push_back(
                session(i % 3 ? "Long Game Title That Runs On" : "Short", 1700000000 + i * 7200,
                        400, i % 2 ? std::optional<std::string>("competitive") : std::nullopt));
        // A live recorder with 300 samples puts an ongoing recording on the Sessions screen next
        // to the stored ones.
        app.recorder.emplace();
        app.recorder->start("Short", 4242, {"Boosted with competitive"}, "competitive");
        for (int i = 0; i < 300; ++i)
            app.recorder->add_sample(static_cast<float>(i % 10) / 10.0f, 0.5f, 4300, 190);
        app.forget_armed = true;
    }

    // Leaves one default VolumeInfo and a stopped scan of an extended-length root with unreadable
    // entries. It adds an endpoint whose times are all NaN, benchmark runs and proof metrics with
    // NaN or zero values, and sessions that are empty or have NaN cpu.
    void make_failing() {
        App& app = *app_;
        app.drives = {VolumeInfo{}};
        DiskScan scan;
        scan.root = "\\\\?\\X:\\";
        scan.stopped = true;
        scan.unreadable = 4;
        app.scan_result = scan;
        app.cleanup_sizes_known = true;
        LatencyResult lost;
        lost.name = "Nowhere";
        lost.host = "nowhere.invalid";
        lost.avg_ms = nan;
        lost.jitter_ms = nan;
        lost.resolve_ms = nan;
        app.latency_results = {lost};
        BenchRun broken;
        broken.score = nan;
        broken.timer_ms = nan;
        app.bench_history = {broken, BenchRun{}};
        app.latest_bench = broken;
        Proof proof;
        // One metric starts at zero, and the other is NaN in every number.
        proof.metrics = {Metric{"zero before", "ms", 0, 5, 0, 0, false},
                         Metric{"nan", "x", nan, nan, nan, 1, true}};
        app.proof_run = ProofRunState{running<ProofUpdate>(), "done", 1.0f,
                                      std::make_shared<std::atomic<bool>>(false), proof};
        // A session with no samples, whose end time is left at its default.
        Session empty;
        empty.game = "Nothing sampled";
        empty.started = 1700000000;
        Session nan_samples = session("Odd", 1700001000, 3, std::nullopt);
        for (auto& sample : nan_samples.samples)
            sample.cpu = static_cast<float>(nan);
        // Only the third session is well formed, with profile "x".
        app.sessions = {empty, nan_samples, session("Odd", 1700002000, 5, "x")};
    }

    std::vector<std::shared_ptr<void>> senders_;
};

// With every list empty and the sizes marked known, the Storage screen has nothing to measure. No
// recycle confirm appears from nothing.
TEST_F(MonitorFrameTest, EmptyMachine) {
    app_->drives.clear();
    app_->cleanup_sizes_known = true;
    app_->bench_history.clear();
    app_->latest_bench.reset();
    app_->sessions.clear();
    draw_each_screen();
    EXPECT_FALSE(app_->recycle_confirm);
}

TEST_F(MonitorFrameTest, BusyMachine) {
    make_busy();
    const auto sessions_before = app_->sessions;
    draw_each_screen();
    // The stored sessions must come out of drawing unchanged.
    EXPECT_EQ(app_->sessions, sessions_before);
    // Still running: nothing the screens drew ended them.
    EXPECT_TRUE(app_->bench_run);
    EXPECT_TRUE(app_->network_rx);
    ASSERT_TRUE(app_->recycle_confirm);
    EXPECT_EQ(app_->recycle_confirm->name, "not-listed.iso");
}

TEST_F(MonitorFrameTest, MachineWithFailures) {
    make_failing();
    draw_each_screen();
    // The stopped, partly unreadable scan is still held after the frames.
    EXPECT_TRUE(app_->scan_result);
}

TEST_F(MonitorFrameTest, StorageMeasuresTheCachesOnceWhenNoSizesAreKnown) {
    App& app = *app_;
    // A fresh app starts with cleanup sizes neither known nor being measured.
    ASSERT_FALSE(app.cleanup_sizes_known);
    ASSERT_FALSE(app.cleanup_sizes_rx);
    app.screen = Screen::Journal;
    frame();
    EXPECT_FALSE(app.cleanup_sizes_rx); // only the Storage screen starts it
    app.screen = Screen::Storage;
    frame();
    // After one Storage frame, the measuring is either under way or has already finished.
    EXPECT_TRUE(app.cleanup_sizes_rx || app.cleanup_sizes_known);
    // Under Wine the measuring takes about ten seconds; the wait is bounded by time, not frames.
    const auto until = std::chrono::steady_clock::now() + 60s;
    // Frames must keep running for the App to collect the result, and the loop ends as soon as the
    // sizes are known.
    while (!app.cleanup_sizes_known && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
        frame();
    }
    EXPECT_TRUE(app.cleanup_sizes_known);
    // Once the sizes are known, the receiver has been dropped.
    EXPECT_FALSE(app.cleanup_sizes_rx);
    frame();
    EXPECT_FALSE(app.cleanup_sizes_rx); // known sizes are not measured again
}

} // namespace
} // namespace varnowlet::gui
