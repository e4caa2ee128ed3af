// CPU time of one whole frame on the Storage, Network, Benchmark and Sessions screens, headless
// (no GL): the App on the stand-in with a toolkit context but no renderer, empty and busy (a
// scan result, every finder list, a running benchmark and proof, 30 runs and 30 sessions).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include <imgui.h>

#include "headless_frames.h"
#include "shell/app.h"

namespace {

using namespace varnowlet;
using namespace varnowlet::gui;

// Keeps the sending end of each channel made by running() alive, type-erased as shared_ptr<void>
// so that senders of different message types share one vector; each shared_ptr still deletes its
// own Sender<T>, and main clears them only after the last timed frame.
struct Workers {
    std::vector<std::shared_ptr<void>> senders;
    // Makes a channel for T, keeps its sender and returns the receiver, which make_busy places in
    // BenchRunState and ProofRunState so that those screens draw a worker still in progress.
    template <class T> Receiver<T> running() {
        auto [sender, receiver] = make_channel<T>();
        senders.push_back(std::make_shared<Sender<T>>(std::move(sender)));
        return std::move(receiver);
    }
};

// Builds a stored session whose samples are two time units apart, so ended is started plus twice
// the count: started 1700000000 with 1800 samples ends at 1700003600.
Session session(std::string game, std::uint64_t started, std::size_t samples) {
    Session s;
    s.game = std::move(game);
    s.started = started;
    s.ended = started + samples * 2;
    // The profile is set only for an odd start; every call here starts at 1700000000 plus a
    // multiple of 7200, which is always even, so these sessions all have none.
    s.profile = started % 2 ? std::optional<std::string>("competitive") : std::nullopt;
    // The first sample value cycles 0.0, 0.1, up to 1.0 over eleven samples; the other fields stay
    // fixed.
    for (std::size_t i = 0; i < samples; ++i)
        s.samples.push_back(
            Sample{started + i * 2, static_cast<float>(i % 11) / 10.0f, 0.6f, 4200, 180});
    return s;
}

// Fills every list the Storage, Network, Benchmark and Sessions screens draw, so that the second
// round of timings measures the busy state.
void make_busy(App& app, Workers& workers) {
    for (int i = 0; i < 4; ++i) {
        VolumeInfo drive;
        drive.root = std::string(1, static_cast<char>('C' + i)) + ":\\";
        drive.kind = "Fixed";
        drive.total = 2000000000000ull;
        drive.free = 300000000000ull * static_cast<std::uint64_t>(i + 1);
        app.drives.push_back(drive);
    }
    DiskScan scan;
    // The 400 folder entries shrink by 1,000,000 bytes each, from 4,000,000,000 down to
    // 3,601,000,000 at i = 399, and the 400 biggest files shrink by 1000 bytes from 900,000,000.
    for (int i = 0; i < 400; ++i) {
        scan.entries.push_back({"D:\\Games\\Folder " + std::to_string(i),
                                "Folder " + std::to_string(i),
                                4000000000ull - i * 1000000ull,
                                9,
                                true,
                                {}});
        scan.biggest.push_back({"D:\\Games\\big" + std::to_string(i) + ".pak",
                                "big" + std::to_string(i) + ".pak",
                                "Game data",
                                "",
                                900000000ull - i * 1000ull,
                                0,
                                {}});
    }
    for (int i = 0; i < 12; ++i)
        scan.categories.push_back({"Category " + std::to_string(i), 1000000000ull, 3});
    scan.bytes = 800000000000ull;
    app.scan_result = scan;
    app.cleanup_sizes_known = true;
    for (int i = 0; i < 10; ++i) {
        CleanupTarget target;
        target.id = "t" + std::to_string(i);
        target.title = "Target " + std::to_string(i);
        target.description = "A folder of things that can be rebuilt by whoever made them.";
        target.path = "C:\\Users\\me\\AppData\\Local\\Temp";
        // Target sizes run from 0 to 9 GB, so the first target is empty.
        target.bytes = static_cast<std::uint64_t>(i) * 1000000000ull;
        target.cleanable = true;
        app.cleanup_list.push_back(target);
    }
    for (int i = 0; i < 20; ++i) {
        DupGroup group;
        group.paths = {"D:\\a\\copy.bin", "D:\\b\\copy.bin", "E:\\c\\copy.bin", "F:\\copy.bin"};
        group.size = 60000000;
        group.count = 4;
        group.wasted = 180000000;
        app.duplicate_groups.push_back(group);
    }
    for (int i = 0; i < 60; ++i)
        app.stale_files.push_back({"D:\\old\\file" + std::to_string(i) + ".zip",
                                   "file" + std::to_string(i) + ".zip",
                                   200000000,
                                   0,
                                   400,
                                   {}});
    for (int i = 0; i < 5; ++i) {
        LatencyResult result;
        result.name = "Endpoint " + std::to_string(i);
        result.host = "host.example";
        result.port = 443;
        result.resolved = "192.0.2.1";
        result.avg_ms = 20.0 + 20 * i;
        result.jitter_ms = 3.0 * i;
        result.attempts = 8;
        result.successes = 8;
        result.loss_pct = 0;
        app.latency_results.push_back(result);
    }
    app.endpoint_count = 5;
    app.bench_run = BenchRunState{workers.running<BenchMessage>(), "Memory bandwidth", 0.5f};
    for (int i = 0; i < 30; ++i) {
        BenchRun run;
        run.label = i % 2 ? "after tuning" : "stock";
        run.at = 1700000000 + static_cast<std::uint64_t>(i) * 3600;
        run.score = 1200 + 20 * i;
        run.single_mops = 300;
        run.multi_mops = 2400;
        run.mem_gbps = 18.5;
        run.timer_ms = 0.5;
        run.threads = 16;
        app.bench_history.push_back(run);
    }
    // Copies the last of the 30 runs, whose score is 1200 + 20 * 29 = 1780.
    app.latest_bench = app.bench_history.back();
    Proof proof;
    proof.applied = {"a", "b", "c"};
    proof.rounds = 3;
    for (int i = 0; i < 6; ++i)
        proof.metrics.push_back(
            Metric{"metric " + std::to_string(i), "ms", 10.0, 9.0 + i * 0.5, 0.1, 3, i % 2 == 0});
    // The proof state gets its own live receiver, a stop flag that starts false, and the finished
    // proof with its six metrics.
    app.proof_run = ProofRunState{workers.running<ProofUpdate>(), "done", 1.0f,
                                  std::make_shared<std::atomic<bool>>(false), proof};
    // Thirty sessions two hours apart; i % 3 is zero for 10 of them, which are named "Short", and
    // the other 20 "Long Game".
    for (std::uint64_t i = 0; i < 30; ++i)
        app.sessions.push_back(session(i % 3 ? "Long Game" : "Short", 1700000000 + i * 7200, 1800));
    // The recorder is started and then fed 1800 samples, so the Sessions screen shows a recording
    // in progress beside the stored ones.
    app.recorder.emplace();
    app.recorder->start("Short", 4242, {"Boosted"}, "competitive");
    for (int i = 0; i < 1800; ++i)
        app.recorder->add_sample(static_cast<float>(i % 10) / 10.0f, 0.5f, 4300, 190);
}

} // namespace

// Times the four screens empty first and then the same four after make_busy; make_busy changes the
// App in place, so the empty round has to come first.
int main() {
    varnowlet::gui::bench::HeadlessFrames frames("varnowlet-monitor-bench");
    App& app = frames.app();
    app.ambient_motion = false;
    app.cleanup_sizes_known = true; // no cache-size worker in the measurement
    // Switches the App to the screen before timing, so each label times that screen's frame.
    const auto run = [&](const char* state, Screen screen) {
        app.screen = screen;
        frames.time(state);
    };
    run("storage", Screen::Storage);
    run("network", Screen::Network);
    run("benchmark", Screen::Benchmark);
    run("sessions", Screen::Sessions);
    // Declared here so that its senders stay alive from make_busy through the busy timings.
    Workers workers;
    make_busy(app, workers);
    run("storage (result, finders)", Screen::Storage);
    run("network (5 results)", Screen::Network);
    run("benchmark (running, 30 runs)", Screen::Benchmark);
    run("sessions (recording, 30 stored)", Screen::Sessions);
    // Drops every sender once the busy frames are timed.
    workers.senders.clear();
    return 0;
}
