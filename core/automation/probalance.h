// ProBalance: raises the focused window's process from normal to above normal, holds down
// background processes that hog the processor and gives them their own class back once they
// calm down. Its switches, exclusions and log live in probalance.json.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/clock.h"
#include "automation/rules.h"
#include "platform/processes.h"
#include "platform/store.h"

namespace varnowlet {

// Every priority read and write of the balancer goes through this, so tests can script it.
class PriorityControl {
  public:
    virtual ~PriorityControl() = default;
    virtual std::optional<std::uint32_t> get_priority_class(std::uint32_t pid) = 0;
    virtual bool set_priority_class(std::uint32_t pid, std::uint32_t priority) = 0;
};

// The real processes, through the platform's wrappers; holds no state.
class WinPriorityControl final : public PriorityControl {
  public:
    std::optional<std::uint32_t> get_priority_class(std::uint32_t pid) override;
    bool set_priority_class(std::uint32_t pid, std::uint32_t priority) override;
};

enum class Tilt : std::uint8_t { Demoted = 0, Restored = 1, Boosted = 2, Throttled = 3 };

struct Entry {
    std::uint64_t at = 0;
    std::uint32_t pid = 0;
    std::string name;
    Tilt tilt = Tilt::Demoted;
    float share = 0;
    std::string detail;
    bool operator==(const Entry&) const = default;
};

struct FocusBoost {
    std::uint32_t pid = 0;
    std::uint32_t previous_class = 0;
    std::string name;
};

struct HeldProcess {
    std::string name;
    std::uint64_t held_at = 0;
    std::uint32_t previous_class = 0;
    std::uint32_t current_class = 0;
    float share = 0;
    std::uint32_t heavy_streak = 0;
};

struct HeldRow {
    std::string name;
    std::uint64_t held_secs = 0;
    std::uint32_t pid = 0;
    float share = 0;
    std::uint32_t previous_class = 0;
};

// "idle", "below normal", "normal", "above normal", "high", "realtime" or "unknown".
std::string_view priority_class_name(std::uint32_t priority_class);

struct ProBalanceSaved {
    bool enabled = false;
    std::vector<Entry> log;
    std::vector<std::string> exclusions;
    bool boost_foreground = false;
};

store::Json probalance_to_json(const ProBalanceSaved& saved);
ProBalanceSaved probalance_from_json(const store::Json& json);
std::filesystem::path probalance_path();

class ProBalance {
  public:
    static constexpr std::size_t log_cap = 60;
    static constexpr std::size_t max_held = 16;

    std::vector<Entry> log; // newest first
    std::vector<std::string> exclusions;
    std::optional<FocusBoost> focus;
    std::map<std::uint32_t, HeldProcess> held;
    std::map<std::uint32_t, std::uint32_t> heavy;
    std::map<std::uint32_t, std::uint32_t> calm;
    float logical_processors = 1;
    bool enabled = false;
    bool boost_foreground = false;
    UnixClock clock = system_clock();

    static ProBalance load(std::uint64_t logical_processors);
    // Writes probalance.json; the error text when that failed.
    std::expected<void, std::string> save();
    // The error of the last save that failed and was not yet taken; the shell shows it.
    std::optional<std::string> take_save_error();

    // One pass over a fresh process table. Processes that an enabled rule keeps at a level are
    // the rule's and are left alone.
    std::vector<Entry> tick(const std::vector<ProcessRow>& rows,
                            std::optional<std::uint32_t> foreground,
                            const std::vector<std::uint32_t>& skip, const std::vector<Rule>& rules,
                            PriorityControl& control);
    std::expected<void, std::string> set_enabled(bool on, PriorityControl& control);
    std::expected<void, std::string> set_boost_foreground(bool on, PriorityControl& control);
    bool is_excluded(std::string_view name) const;
    bool add_exclusion(std::string_view name);
    bool remove_exclusion(std::string_view name);
    std::vector<HeldRow> held_rows() const;
    std::string status_text() const;

    std::optional<Entry> demote(const ProcessRow& row, float share, PriorityControl& control);
    std::optional<Entry> restore(std::uint32_t pid, std::string_view reason,
                                 PriorityControl& control);
    std::optional<Entry> release_focus(std::string_view reason, PriorityControl& control);

  private:
    std::optional<Entry> raise_focus(const ProcessRow& row, PriorityControl& control);
    std::optional<Entry> throttle(std::uint32_t pid, HeldProcess& record, float share,
                                  PriorityControl& control);
    void balance_held(const ProcessRow& row, float share, PriorityControl& control,
                      std::vector<Entry>& kept);
    void balance_free(const ProcessRow& row, float share, PriorityControl& control,
                      std::vector<Entry>& kept);
    void save_quietly();

    std::optional<std::string> save_error_;
};

} // namespace varnowlet
