// Linux only. Times one process-table sample with 300 or more processes running, and compares the
// sum of the processor shares with the machine's load over the same second.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/hw.h"
#include "platform/processes.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// Sleeping children, so that the table has enough rows; gone with the value.
class Sleepers {
  public:
    Sleepers() = default;
    void add(std::size_t count) {
        char program[] = "/bin/sleep";
        char seconds[] = "120";
        char* argv[] = {program, seconds, nullptr};
        for (std::size_t i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0) {
                pids_.push_back(pid);
            }
        }
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;
    ~Sleepers() {
        for (const pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

  private:
    std::vector<pid_t> pids_;
};

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Keeps some processors busy for a while, so that the load is not just noise.
void burn(std::size_t threads, std::chrono::milliseconds how_long) {
    std::atomic<bool> stop = false;
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threads; ++i) {
        workers.emplace_back([&stop] {
            volatile std::uint64_t sink = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                sink = sink + 1;
            }
        });
    }
    std::this_thread::sleep_for(how_long);
    stop = true;
    for (auto& worker : workers) {
        worker.join();
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace varnowlet;
    // It takes no arguments; whatever is given is refused before anything starts.
    if (argc > 1) {
        const std::string_view first(argv[1]);
        const bool help = first == "--help" || first == "-h";
        std::fprintf(help ? stdout : stderr,
                     "usage: process_table_bench\n"
                     "Times one process-table sample with 300 or more processes running.\n");
        if (!help) {
            std::fprintf(stderr, "unknown argument: %s\n", argv[1]);
        }
        return help && argc == 2 ? 0 : 2;
    }
    constexpr std::size_t wanted = 300;
    ProcessCpuHistory history;
    std::size_t running = sample_processes(history).size();
    // Processes of others come and go: top up until the table holds enough.
    Sleepers sleepers;
    for (int attempt = 0; attempt < 10 && running < wanted; ++attempt) {
        sleepers.add(wanted - running + 2);
        running = sample_processes(history).size();
    }
    std::printf("processes in the table: %zu\n", running);

    std::vector<double> times;
    for (int round = 0; round < 50; ++round) {
        const auto start = Clock::now();
        const auto rows = sample_processes(history);
        times.push_back(milliseconds(Clock::now() - start));
    }
    std::ranges::sort(times);
    std::printf("one sample: median %.2f ms, fastest %.2f ms, slowest %.2f ms (50 rounds)\n",
                times[times.size() / 2], times.front(), times.back());

    // Shares against the load over one second with part of the machine busy.
    const std::size_t logical = std::max<unsigned>(std::thread::hardware_concurrency(), 1);
    // A fresh history: the timing rounds above left a base younger than the 0.4 s minimum.
    ProcessCpuHistory base;
    CpuTimes cpu_times;
    (void)sample_machine(cpu_times);
    (void)sample_processes(base);
    burn(std::max<std::size_t>(logical / 2, 1), std::chrono::milliseconds(1000));
    const LiveSample live = sample_machine(cpu_times);
    const auto rows = sample_processes(base);
    double shares = 0;
    for (const auto& row : rows) {
        shares += row.cpu;
    }
    // Processes that started and ended within the second show no share: on a quiet machine
    // the two figures agree.
    std::printf("machine load %.1f %%, sum of process shares %.1f %% (of %zu processors)\n",
                live.cpu_busy * 100.0, shares / static_cast<double>(logical), logical);
    return 0;
}
