// The dispatcher, worker polling and periodic ticks. What is here is the part the window needs
// on its own; the full set of commands and workers builds on these entry points.
#include "shell/app.h"

#include "common/util.h"
#include "platform/api.h"
#include "tweaks/engine.h"

namespace varnowlet::gui {
namespace {

constexpr auto live_sample_interval = std::chrono::milliseconds(300);

void push_capped(std::vector<float>& history, float value) {
    history.push_back(value);
    if (history.size() > history_cap) history.erase(history.begin());
}

float share(std::uint64_t part, std::uint64_t total) {
    return total == 0 ? 0.0f
                      : static_cast<float>(static_cast<double>(part) / static_cast<double>(total));
}

} // namespace

void App::run_action(Action action) {
    if (const auto* show = action.get_if<Action::ShowScreen>()) {
        screen = show->screen;
        open_tweak.reset();
    } else if (action.is<Action::OpenCommandPalette>()) {
        palette_open = true;
        palette_query.clear();
        palette_index = 0;
        palette_focus = true;
    } else if (action.is<Action::ToggleAmbientMotion>()) {
        ambient_motion = !ambient_motion;
        (void)save_ambient_setting(ambient_motion);
        notify_str(ambient_motion ? "Ambient motion on - the grid has a scan band again"
                                  : "Ambient motion off - the plates stay still",
                   NoticeLevel::Neutral);
    } else if (const auto* filter = action.get_if<Action::SetTweakFilter>()) {
        tweak_category_filter = filter->category;
    } else if (action.is<Action::RereadMachine>()) {
        reread_machine();
        notify_str("Re-read the machine", NoticeLevel::Neutral);
    }
}

void App::poll_workers() {
    const Instant at = now();
    if (at - live_at > live_sample_interval) {
        live = sample_machine(cpu_times);
        live_at = at;
        push_capped(cpu_history, live.cpu_busy);
        push_capped(memory_history, share(live.memory_used, live.memory_total));
        float disk = 0;
        if (const auto volume = system_volume(facts))
            disk = 1.0f - share(volume->free, volume->total);
        push_capped(disk_history, disk);
        push_capped(clock_history, static_cast<float>(live.cpu_current_mhz));
    }
    prune_notices(notices, at);
}

void App::run_ticks() {
    const Instant at = now();
    // The power position and the token are system calls: read on this tick, not per frame.
    if (at - autopilot_at >= std::chrono::seconds(5)) {
        autopilot_at = at;
        power_mode = current_power_mode();
        elevated_now = platform::is_elevated();
    }
}

void App::start_cleanup_size_scan() {}

void App::adopt_job_result(JobOutcome outcome) {
    if (outcome.journal) {
        journal = std::move(*outcome.journal);
        statuses = tweak_statuses(facts);
        findings = build_findings(facts, statuses, journal);
        power_mode = current_power_mode();
    }
    if (outcome.write_error) {
        notify("Could not write the journal: " + *outcome.write_error, NoticeLevel::Failure);
    }
    if (!outcome.result) {
        notify(std::move(outcome.result.error()), NoticeLevel::Warning);
        return;
    }
    notify(std::move(outcome.result->summary), NoticeLevel::Success);
    for (auto& line : outcome.result->lines)
        notify(std::move(line), NoticeLevel::Neutral);
}

} // namespace varnowlet::gui
