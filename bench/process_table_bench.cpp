// Times one process-table sample with many processes running (300 by default, topped up with
// idle children), and compares the sum of the processor shares with the machine's load over the
// same second. Builds for both targets: under Wine it measures the Windows sampler.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "idle_children.h"
#include "platform/hw.h"
#include "platform/processes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* usage =
    "usage: process_table_bench [--processes N]\n"
    "  Times one process-table sample with at least N processes running (default 300, at most\n"
    "  5000), starting idle child processes to get there.\n";

struct Options {
    std::size_t processes = 300;
    bool idle_child = false;
    bool help = false;
};

std::optional<std::size_t> count_from(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 5000) {
        return std::nullopt;
    }
    return value;
}

// Every argument must be known: nothing is taken for granted from a stray one.
std::optional<Options> parse(const std::vector<std::string_view>& arguments) {
    Options options;
    if (arguments.size() == 1 && arguments[0] == varnowlet::bench::idle_child_switch) {
        options.idle_child = true;
        return options;
    }
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        options.help = true;
        return options;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--processes" || i + 1 == arguments.size()) {
            std::fprintf(stderr, "process_table_bench: unknown or incomplete argument \"%.*s\"\n",
                         static_cast<int>(arguments[i].size()), arguments[i].data());
            return std::nullopt;
        }
        const auto count = count_from(arguments[++i]);
        if (!count) {
            std::fprintf(stderr, "process_table_bench: --processes wants a count of 1 to 5000\n");
            return std::nullopt;
        }
        options.processes = *count;
    }
    return options;
}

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

int run(const Options& options) {
    using namespace varnowlet;
    const std::size_t wanted = options.processes;
    ProcessCpuHistory history;
    std::size_t running = sample_processes(history).size();
    // Processes of others come and go: top up until the table holds enough.
    bench::IdleChildren children;
    for (int attempt = 0; attempt < 10 && running < wanted; ++attempt) {
        children.add(wanted - running + 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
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

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto options = parse(arguments);
    if (!options) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (options->help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (options->idle_child) {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return 0;
    }
    return run(*options);
}
