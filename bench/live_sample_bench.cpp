// Wall time of the live sample the window takes every 0.3 s, whole and per part, and of the
// power position and elevation it reads every 5 s, on this system (under Wine: the Windows code
// over Wine's). Prints the mean per call.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/api.h"
#include "platform/hw.h"
#include "platform/hw_platform.h"
#include "tweaks/power_modes.h"

namespace {

template <typename F> void time_calls(const char* name, int calls, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%-22s %8.3f ms\n", name, took.count() / calls);
}

} // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: live_sample_bench (no arguments)\n");
        return 2;
    }
    using namespace varnowlet;
    constexpr int calls = 100;
    CpuTimes times;
    time_calls("whole sample", calls, [&] { sample_machine(times); });
    time_calls("processor times", calls, [] { hw_platform::system_times(); });
    time_calls("memory status", calls, [] { hw_platform::memory_status(); });
    time_calls("processor clocks", calls, [] { platform::cpu_clocks(); });
    time_calls("process count", calls, [] { platform::count_processes(); });
    time_calls("timer resolution", calls, [] { platform::timer_resolution_ms(); });
    time_calls("power status", calls, [] { hw_platform::power_status(); });
    time_calls("power position", calls, [] { current_power_mode(); });
    time_calls("elevation", calls, [] { platform::is_elevated(); });
    return 0;
}
