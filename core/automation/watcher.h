// The game watcher ("auto-boost"): when a library game starts it applies the game's profile to
// the running process, and when the process is gone (or the watcher is switched off) it gives
// back what it held: the timer request and the power plan it switched. Only the switch is
// stored (watch.json).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation/clock.h"
#include "games/launch.h"
#include "games/library.h"
#include "platform/api.h"
#include "platform/hw.h"
#include "platform/store.h"
#include "platform/timer_service.h"
#include "tweaks/journal.h"

namespace varnowlet {

enum class WatchEventKind : std::uint8_t { Boosted = 0, Released = 1, NothingApplied = 2 };

struct WatchEvent {
    std::string game;
    std::string detail;
    std::optional<std::string> summary; // the applied profile's summary; none on Released
    std::uint64_t at = 0;
    WatchEventKind kind = WatchEventKind::Boosted;
    bool operator==(const WatchEvent&) const = default;
};

struct ActiveBoostRow {
    std::string game;
    std::uint32_t pid = 0;
    std::uint64_t secs = 0;
};

struct WatchSettings {
    bool enabled = false;
};

struct ActiveBoost {
    std::string game;
    std::uint64_t boosted_at = 0;
    std::uint32_t pid = 0;
    // Who the boosted process is, so a later process that reuses the pid is not taken for it.
    std::string process_name;
    std::optional<std::uint64_t> started_at;
    bool power_plan_switched = false;
    // The very change set this boost added for the plan; only that one is undone.
    std::optional<JournalEntry> power_change;
    TimerRequest timer = TimerRequest::NotAsked;
    platform::PreciseTimerHold timer_hold; // gives the share back when the boost is dropped
};

// What the watcher asks of the running system: the platform by default, scripted in tests.
struct WatchSystem {
    std::function<std::vector<ProcessInfo>()> list_processes;
    // When the process started, in the system's own units; none when it cannot be read.
    std::function<std::optional<std::uint64_t>(std::uint32_t pid)> started_at;
    std::function<std::uint32_t()> own_pid;

    static WatchSystem platform();
};

std::filesystem::path watch_path();

class Watcher {
  public:
    static constexpr std::size_t event_cap = 40;

    MachineFacts facts;
    std::vector<GameEntry> games;   // the library games that have an executable
    std::vector<WatchEvent> events; // newest first
    std::map<std::string, ActiveBoost> active;
    bool enabled = false;
    bool power_plan_by_autopilot = false;
    UnixClock clock = system_clock();
    WatchSystem system = WatchSystem::platform();

    static Watcher load(const MachineFacts& facts, const std::vector<GameEntry>& library);
    std::expected<void, std::string> save() const;

    void set_games(const std::vector<GameEntry>& library);
    std::vector<WatchEvent> set_enabled(bool on, Journal& journal);
    // A boost writes each change's record ahead through write_ahead and leaves out a change
    // whose record cannot be written. A release undoes first and takes the record out of the
    // journal after; the caller writes the journal when the tick returned events.
    std::vector<WatchEvent> tick(Journal& journal, const JournalWriter& write_ahead);
    // The same step over a process list taken beforehand (off the caller's thread).
    std::vector<WatchEvent> tick(Journal& journal, const std::vector<ProcessInfo>& processes,
                                 const JournalWriter& write_ahead);
    std::optional<WatchEvent> release(const std::string& game_id, Journal& journal);
    void push_event(WatchEvent event);
    std::vector<ActiveBoostRow> active_boosts() const;
    std::string status_line() const;

  private:
    bool still_running(const ActiveBoost& boost, const std::vector<ProcessInfo>& processes) const;
    std::optional<WatchEvent> boost_game(const GameEntry& game, const ProcessInfo& process,
                                         Journal& journal, const JournalWriter& write_ahead);
    std::string give_back_power_plan(ActiveBoost& boost, Journal& journal) const;
};

} // namespace varnowlet
