// Linux only. The processor time of one full automation tick (game watcher, autopilot, rule
// enforcement and ProBalance) over a 400-process table that is already sampled, so the figure
// is what the components add on top of the table itself. The watcher's own process list and
// one real sample of the table are timed beside it for reference.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "automation/autopilot.h"
#include "automation/probalance.h"
#include "automation/rules.h"
#include "automation/watcher.h"
#include "games/matching.h"
#include "platform/processes.h"

using namespace varnowlet;

namespace {

constexpr std::size_t process_count = 400;
constexpr std::size_t game_count = 60;
constexpr int ticks = 2000;

double cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Classes kept in memory: the balancer's logic without system calls for made-up pids.
class MemoryControl final : public PriorityControl {
  public:
    std::optional<std::uint32_t> get_priority_class(std::uint32_t pid) override {
        const auto found = classes_.find(pid);
        return found == classes_.end() ? 0x20 : found->second;
    }
    bool set_priority_class(std::uint32_t pid, std::uint32_t priority) override {
        classes_[pid] = priority;
        return true;
    }

  private:
    std::map<std::uint32_t, std::uint32_t> classes_;
};

std::string process_name(std::size_t i) { return "process" + std::to_string(i) + ".exe"; }

} // namespace

int main() {
    char folder[] = "/tmp/varnowlet-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        return 1;
    }
    ::setenv("APPDATA", folder, 1);

    // The table: a few busy processes, the rest idle; one is this program, which a rule keeps.
    std::vector<ProcessRow> rows;
    std::vector<ProcessInfo> infos;
    const auto own = static_cast<std::uint32_t>(::getpid());
    for (std::size_t i = 0; i < process_count; ++i) {
        ProcessRow row;
        row.pid = i == 0 ? own : static_cast<std::uint32_t>(100000 + i);
        row.name = i == 0 ? "automation_tick_bench" : process_name(i);
        row.cpu = i < 6 ? 250.0f : 0.5f;
        row.priority_class = 0x20;
        rows.push_back(row);
        infos.push_back(ProcessInfo{row.name, "C:\\Program Files\\App\\" + row.name, row.pid, 1});
    }
    // The first game runs (and stays boosted); the others are installed but not running.
    std::vector<GameEntry> library;
    for (std::size_t g = 0; g < game_count; ++g) {
        GameEntry game;
        game.id = "bench:" + std::to_string(g);
        game.name = "Game " + std::to_string(g);
        game.install_dir = "C:\\Games\\Game" + std::to_string(g);
        game.exe = game.install_dir + "\\game" + std::to_string(g) + ".exe";
        library.push_back(game);
    }
    infos[399] = ProcessInfo{"game0.exe", *library[0].exe, 100399, 1};

    Watcher watcher = Watcher::load(MachineFacts{}, library);
    watcher.enabled = true;
    watcher.power_plan_by_autopilot = true;
    watcher.system.list_processes = [&] { return infos; };
    watcher.system.started_at = [](std::uint32_t) { return std::optional<std::uint64_t>(1); };

    Autopilot autopilot;
    autopilot.settings.enabled = true;
    autopilot.power.current = [] { return PowerMode{4}; };
    const SceneProbe probe{"Game 0", 0, false};

    std::vector<Rule> rules;
    for (int r = 0; r < 10; ++r) {
        rules.push_back(
            Rule{"ruled" + std::to_string(r) + ".exe", RuleLevel::High, std::nullopt, true, 0});
    }
    rules.push_back(Rule{"automation_tick_bench", RuleLevel::Normal, std::nullopt, true, 0});
    const MachineFacts facts;

    ProBalance balance;
    balance.enabled = true;
    balance.boost_foreground = true;
    balance.logical_processors = 8;
    MemoryControl control;

    Journal journal;
    // The ticks' own work; writing journal.json is the store's cost, not theirs.
    const JournalWriter in_memory_only;
    double parts[4] = {};
    const auto timed = [&](int part, auto&& step) {
        const double start = cpu_ms();
        auto result = step();
        parts[part] += cpu_ms() - start;
        return result;
    };
    const auto full_tick = [&] {
        const auto watch_events = timed(0, [&] { return watcher.tick(journal, in_memory_only); });
        const auto pilot_events =
            timed(1, [&] { return autopilot.tick(probe, journal, in_memory_only); });
        std::vector<std::uint32_t> skip;
        for (const auto& boost : watcher.active_boosts()) {
            skip.push_back(boost.pid);
        }
        const auto outcomes = timed(2, [&] { return enforce_rules(rules, rows, facts, skip); });
        const auto entries =
            timed(3, [&] { return balance.tick(rows, own, skip, rules, control); });
        return watch_events.size() + pilot_events.size() + outcomes.size() + entries.size();
    };
    // Warm up into the steady state: the game boosted, busy processes held down.
    for (int i = 0; i < 20; ++i) {
        full_tick();
    }

    std::fill(std::begin(parts), std::end(parts), 0.0);
    std::vector<double> each;
    std::size_t produced = 0;
    for (int i = 0; i < ticks; ++i) {
        const double start = cpu_ms();
        produced += full_tick();
        each.push_back(cpu_ms() - start);
    }
    std::sort(each.begin(), each.end());
    double total = 0;
    for (const double ms : each) {
        total += ms;
    }

    const double list_start = cpu_ms();
    const auto listed = platform::list_processes();
    const double list_ms = cpu_ms() - list_start;
    ProcessCpuHistory history;
    const double sample_start = cpu_ms();
    const auto table = sample_processes(history);
    const double sample_ms = cpu_ms() - sample_start;

    std::printf("automation tick over %zu processes, %zu games, %zu rules, %zu held\n",
                process_count, game_count, rules.size(), balance.held.size());
    std::printf("  CPU per tick: mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms "
                "(%d ticks, %zu results in steady state)\n",
                total / ticks, each[each.size() / 2], each[each.size() * 99 / 100], each.back(),
                ticks, produced);
    std::printf(
        "  of which: watcher %.3f ms, autopilot %.3f ms, rules %.3f ms, ProBalance %.3f ms\n",
        parts[0] / ticks, parts[1] / ticks, parts[2] / ticks, parts[3] / ticks);
    std::printf("  for reference on this machine: process list %.3f ms CPU (%zu processes), "
                "table sample %.3f ms CPU (%zu rows)\n",
                list_ms, listed.size(), sample_ms, table.size());
    std::filesystem::remove_all(folder);
    return total / ticks < 1.0 ? 0 : 2;
}
