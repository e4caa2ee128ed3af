// What the Dashboard derives from plain values; no toolkit and no machine access here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/util.h"
#include "kit/text.h"
#include "screens/dashboard.h"
#include "screens/screen_text.h"
#include "tweaks/engine.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Any fit kind other than Unavailable counts as usable; dashboard_counts and ready_to_apply both
// filter through this.
bool usable(const TweakStatus& status) { return status.fit.kind != TweakFit::Kind::Unavailable; }

} // namespace

// The missing install is checked first, so it wins over any startup entry. Once installed, a card
// appears only when both the run entry and the task are absent, so either one alone hides it.
std::optional<InstallCard> install_card(const InstallStatus& status) {
    if (!status.installed) {
        return InstallCard{
            "Running from the download", "not installed",
            "Installing copies this exe into your profile and starts it at sign-in as "
            "administrator, which is the only way the autopilot can change a power plan with the "
            "window closed. One Windows prompt.",
            "Install and start with Windows", Action::InstallForSignIn{}};
    }
    if (!status.run_entry && !status.task) {
        return InstallCard{"Installed, not starting", "no startup entry",
                           "The files are in your profile, but nothing starts them at sign-in, so "
                           "the autopilot only runs while this window is open.",
                           "Start at sign-in as administrator", Action::RegisterLogonTask{}};
    }
    return std::nullopt;
}

// Applied counts whatever the fit is, while available also needs a usable fit; a status in any
// other state adds to neither count.
DashboardCounts dashboard_counts(const std::vector<TweakStatus>& statuses) {
    DashboardCounts counts;
    for (const auto& status : statuses) {
        if (status.state == TweakState::Applied) ++counts.applied;
        if (status.state == TweakState::NotApplied && usable(status)) ++counts.available;
    }
    return counts;
}

// No flagged system volume gives 0, an empty gauge. A zero total gives none, so the tile shows
// "size unknown" instead of dividing by zero.
std::optional<float> system_disk_use(const MachineFacts& facts) {
    const auto volume = system_volume(facts);
    if (!volume) return 0.0f;
    if (volume->total == 0) return std::nullopt;
    // Free is clamped to total so a report with free above total gives 0, not a negative share; 25
    // GB free of 100 GB gives 1 - 0.25 = 0.75.
    const double free = static_cast<double>(std::min(volume->free, volume->total));
    return static_cast<float>(1.0 - free / static_cast<double>(volume->total));
}

std::array<Tile, 5> overview_tiles(const DashboardCounts& counts, bool elevated, float timer_ms,
                                   std::uint64_t logical_processors,
                                   std::optional<float> disk_use) {
    // These defaults stand when disk_use is none.
    Rgba storage_colour = MUTED;
    std::string storage_value = "size unknown";
    if (disk_use) {
        storage_value = fixed(*disk_use * 100.0, 0) + "% full";
        // Both thresholds are strict: 0.95 is red, 0.8 amber, and exactly 0.75 still lime.
        storage_colour = *disk_use > 0.9f ? RED : *disk_use > 0.75f ? AMBER : LIME;
    }
    // The tweaks tile turns amber whenever anything is available. The timer is lime up to 1.05 ms,
    // so 1.04 passes and 1.5 does not.
    return {{
        {"tweaks", std::to_string(counts.applied) + " live", counts.available > 0 ? AMBER : LIME},
        {"admin", elevated ? "elevated" : "standard", elevated ? LIME : AMBER},
        {"timer", fixed(timer_ms, 2) + " ms", timer_ms <= 1.05f ? LIME : AMBER},
        {"scheduler", std::to_string(logical_processors) + " thr", LIME},
        {"storage", std::move(storage_value), storage_colour},
    }};
}

// Unlike the storage tile there is no amber step: red only above 0.9, blue otherwise.
Rgba disk_gauge_colour(float value) { return value > 0.9f ? RED : BLUE; }

// 85 and up is lime, 60 to 84 amber, below 60 red.
Rgba score_colour(std::uint32_t score) {
    if (score >= 85) return LIME;
    if (score >= 60) return AMBER;
    return RED;
}

// Each band has an upper bound, so a score above 100, such as 120, falls through to "Needs work".
std::string_view machine_verdict(std::uint32_t score) {
    if (score >= 90 && score <= 100) return "Locked in";
    if (score >= 75 && score <= 89) return "Solid";
    if (score >= 55 && score <= 74) return "Left on the table";
    return "Needs work";
}

// The plural s is dropped only for exactly one, so 0 gives "0 changes".
std::string changes_sentence(std::size_t available, std::size_t journal_entries) {
    return std::to_string(available) + " change" + (available == 1 ? "" : "s") + " available, " +
           std::to_string(journal_entries) + " recorded in the journal";
}

std::vector<float> rescale_clock(std::span<const float> clocks) {
    // The copy is returned as is for short or all-NaN input, so those callers get raw values.
    std::vector<float> scaled(clocks.begin(), clocks.end());
    if (clocks.size() < 2) return scaled;
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    for (const float value : clocks) {
        // NaN values are left out of the bounds but stay in the output, where (NaN - low) / range
        // stays NaN.
        if (std::isnan(value)) continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // With only NaN, low stays +inf and high -inf, so this comparison is false.
    if (!(high >= low)) return scaled; // nothing but NaN
    // A spread within 0.5% of high is drawn flat; 3000 and 3010 differ by 10, at most 15, so every
    // point becomes 0.5.
    if (high - low <= 0.005f * std::fabs(high)) {
        std::fill(scaled.begin(), scaled.end(), 0.5f);
        return scaled;
    }
    // The range is at least 2% of high, so small spreads use only part of the height: 3000..3030
    // has a spread of 30 but a range of 60.6, giving 0 to about 0.5.
    const float range = std::max({high - low, 0.02f * std::fabs(high), 0x1p-23f});
    for (float& value : scaled)
        value = (value - low) / range;
    return scaled;
}

std::string core_timer_line(std::uint64_t logical, std::uint64_t physical, float timer_ms) {
    return std::to_string(logical) + " logical threads  |  " + std::to_string(physical) +
           " physical cores  |  timer " + fixed(timer_ms, 2) + " ms";
}

BandWidths band_widths(float available) {
    // Left takes 56% less half of the 14 gap and right the rest: 1000 gives left 553 and right
    // 433.
    const float left = 0.56f * available - 7;
    return {left, available - left - 14};
}

std::array<MachineRow, 7> machine_rows(const MachineFacts& facts) {
    const GpuInfo* gpu = nullptr;
    // The first adapter that is not integrated is preferred. If all are integrated the first
    // listed is used, and with none the GPU row shows "-" and the driver row is empty.
    for (const auto& adapter : facts.gpus) {
        if (!adapter.integrated) {
            gpu = &adapter;
            break;
        }
    }
    if (!gpu && !facts.gpus.empty()) gpu = &facts.gpus.front();

    std::string display = "-";
    Rgba display_colour = TEXT;
    if (facts.display) {
        const auto& mode = *facts.display;
        display = std::to_string(mode.width) + "x" + std::to_string(mode.height) + " @ " +
                  std::to_string(mode.refresh_hz) + " Hz";
        // Amber only when running below the panel's maximum and that maximum is above 89: 60 Hz on
        // a 144 Hz panel is amber, 60 on a 75 Hz panel is not.
        if (mode.refresh_hz < mode.max_refresh_hz && mode.max_refresh_hz > 89)
            display_colour = AMBER;
    }

    std::string disk = "-";
    if (const auto volume = system_volume(facts))
        disk = format_bytes(volume->free) + " free of " + format_bytes(volume->total);

    return {{
        {"CPU", clean_cpu_name(facts.cpu_name), TEXT},
        {"GPU", gpu ? std::string(trim_text(gpu->name)) : "-", TEXT},
        {"Driver", gpu ? gpu->driver_version : "", TEXT_DIM},
        {"Memory", memory_line(facts) + (facts.memory_channels >= 2 ? " dual channel" : ""), TEXT},
        {"Display", std::move(display), display_colour},
        {"System disk", std::move(disk), TEXT},
        {"Windows", facts.windows_name + " " + windows_build_text(facts.build, facts.ubr),
         TEXT_DIM},
    }};
}

ReadyList ready_to_apply(const std::vector<TweakStatus>& statuses) {
    ReadyList list;
    for (const auto& status : statuses) {
        // Rows with no tweak, an unusable fit, any state but NotApplied, or an administrator need
        // are skipped before counting.
        if (!status.tweak || !usable(status) || status.state != TweakState::NotApplied ||
            status.admin_needed)
            continue;
        ++list.total;
        // Rows hold pointers into statuses, so the vector must outlive the list and not be
        // reallocated meanwhile.
        if (list.rows.size() < 3) list.rows.push_back(&status);
    }
    return list;
}

FindingsView findings_view(const FindingsReport& report, const std::vector<TweakStatus>& statuses) {
    FindingsView view;
    std::vector<const Finding*> open;
    // Pointers refer into report.findings, so the view is only valid while the report lives.
    for (const auto& finding : report.findings)
        if (finding.level != FindingLevel::Good) open.push_back(&finding);
    // The open count is taken before truncating to six.
    view.open = open.size();
    // Ordering is by ascending enum value, so FindingLevel's declaration order decides what is
    // worst; stable_sort keeps report order among equal levels.
    std::stable_sort(open.begin(), open.end(), [](const Finding* a, const Finding* b) {
        return static_cast<int>(a->level) < static_cast<int>(b->level);
    });
    if (open.size() > 6) open.resize(6);
    for (const Finding* finding : open) {
        FindingRow row{finding, finding_level_label(finding->level),
                       finding_level_colour(finding->level), std::nullopt};
        if (finding->tweak) {
            // The finding's tweak id is looked up among the statuses; a missing status counts as
            // not applied, so the fix is still offered if the catalogue has the tweak.
            const auto status = std::find_if(statuses.begin(), statuses.end(), [&](const auto& s) {
                return s.tweak && s.tweak->id == *finding->tweak;
            });
            const bool applied = status != statuses.end() && status->state == TweakState::Applied;
            // A fix whose tweak is already on would only write the same values again.
            if (const Tweak* tweak = tweak_by_id(*finding->tweak); tweak && !applied)
                row.fix_id = tweak->id;
        }
        view.rows.push_back(row);
    }
    return view;
}

} // namespace varnowlet::gui
