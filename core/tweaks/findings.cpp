/*
 * Builds the machine checkup: a list of findings, each with a level, a title, a detail and
 * optional advice or a linked tweak, plus a 0 to 100 score. Each helper in the anonymous namespace
 * inspects one area of the machine facts and appends rows through add, so the rows come out in the
 * order build_findings calls the helpers. Some inputs are read live: the page file setting from
 * the registry, and the startup entries, which are listed with the journal. The timer and AC
 * readings can be passed in instead. The score is the sum of the level weights, taken from the
 * final list.
 */
#include "tweaks/findings.h"

#include <algorithm>
#include <cstdio>

#include "common/util.h"
#include "platform/api.h"
#include "platform/hw_platform.h"
#include "platform/registry.h"
#include "tweaks/startup.h"

namespace varnowlet {

namespace {

// 8 × 2^30 bytes; the small-RAM check includes this value, so a machine reporting exactly 8 GiB
// still gets the row.
constexpr std::uint64_t eight_gib = 8589934592ull;

// Formats with printf precision taken from decimals, so fixed(92.4, 0) gives "92"; output longer
// than the 64-byte buffer is cut short by snprintf.
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// A string of only whitespace, or an empty one, yields an empty string. Otherwise both ends are
// stripped, so "  Adapter \r\n" becomes "Adapter".
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// False for an empty adapter list, so a machine with no reported GPU counts as having no discrete
// card.
bool has_discrete(const MachineFacts& facts) {
    return std::any_of(facts.gpus.begin(), facts.gpus.end(),
                       [](const GpuInfo& gpu) { return !gpu.integrated; });
}

// Adds a finding and returns it for its optional parts.
Finding& add(std::vector<Finding>& list, std::string id, FindingLevel level, std::string title,
             std::string detail) {
    // The returned reference points into the vector and is only valid until the next push_back, so
    // callers set advice or tweak on it right away, in the same expression.
    list.push_back(Finding::create(std::move(id), level, std::move(title), std::move(detail)));
    return list.back();
}

void display_findings(const MachineFacts& facts, std::vector<Finding>& list) {
    if (!facts.display) {
        return;
    }
    const auto& mode = *facts.display;
    // Only panels that can reach 90 Hz or more get the FixNow row. A 60 Hz mode on a 144 Hz panel
    // takes this branch and returns early, so the FixNow row and the Good row are never both
    // added.
    if (mode.refresh_hz < mode.max_refresh_hz && mode.max_refresh_hz >= 90) {
        const std::string max = std::to_string(mode.max_refresh_hz);
        add(list, "display.refresh", FindingLevel::FixNow,
            "Monitor is running at " + std::to_string(mode.refresh_hz) + " Hz but supports " + max +
                " Hz",
            "This is the single biggest free win on most gaming PCs: the panel is not running at "
            "the rate it was bought for, so every frame is visible longer than it has to be.")
            .advice = "Settings > System > Display > Advanced display > choose " + max +
                      " Hz. Varnowlet cannot switch display modes safely while you are using the "
                      "screen.";
        return;
    }
    add(list, "display.refresh.ok", FindingLevel::Good,
        "Display running at " + std::to_string(mode.refresh_hz) + " Hz",
        "The panel is at its highest refresh rate for this resolution.");
}

void gpu_findings(const MachineFacts& facts, std::vector<Finding>& list) {
    // Branch order gives a discrete card precedence over integrated adapters listed beside it. The
    // find_if below cannot return end, because has_discrete has just seen a match.
    if (has_discrete(facts)) {
        const auto gpu = std::find_if(facts.gpus.begin(), facts.gpus.end(),
                                      [](const GpuInfo& g) { return !g.integrated; });
        add(list, "gpu.discrete", FindingLevel::Good, trimmed(gpu->name) + " detected",
            "A discrete adapter is present, so its power, P-state and telemetry switches are in "
            "the GPU section.");
    } else if (!facts.gpus.empty()) {
        // With only integrated adapters, the row names the first one listed.
        add(list, "gpu.integrated", FindingLevel::Note,
            trimmed(facts.gpus.front().name) + " is integrated graphics",
            "The GPU shares memory bandwidth and a power budget with the CPU, so the driver "
            "switches that need a discrete card are not offered. What moves the needle here is "
            "the render target: one resolution step down, or a frame upscaler turned on, buys "
            "more than any registry value.");
    } else {
        add(list, "gpu.none", FindingLevel::Note, "No display adapter reported",
            "Windows did not describe a GPU, so the vendor specific graphics tweaks are hidden. "
            "The generic compositor and scheduler paths still apply.");
    }
}

void storage_findings(const MachineFacts& facts, std::vector<Finding>& list) {
    // Only the first volume marked as the system volume is judged. With none marked, no storage
    // row is added at all.
    const auto volume = std::find_if(facts.volumes.begin(), facts.volumes.end(),
                                     [](const FixedVolume& v) { return v.is_system; });
    if (volume == facts.volumes.end()) {
        return;
    }
    // A total of zero is treated as a completely full drive: share_free is 0 and full becomes 100.
    // Worked case: 40 GB free of 500 GB gives 0.08, so the row reads 92% full, while 50 GB free
    // gives exactly 0.1 and takes the ok branch.
    const double share_free =
        volume->total == 0 ? 0.0
                           : static_cast<double>(volume->free) / static_cast<double>(volume->total);
    if (volume->total == 0 || share_free < 0.1) {
        const double full = volume->total == 0 ? 100.0 : 100.0 * (1.0 - share_free);
        add(list, "storage.free", FindingLevel::WorthFixing,
            "System drive is " + fixed(full, 0) + "% full",
            "Only " + format_bytes(volume->free) + " free on " + volume->drive +
                ". Windows, the page file and shader caches all write here; below 10% the drive "
                "slows down and updates start failing.")
            .advice = "Move a game library to another drive, or run WinDirStat-style cleanup of "
                      "the biggest folders.";
    } else {
        add(list, "storage.free.ok", FindingLevel::Good,
            format_bytes(volume->free) + " free on the system drive",
            "Enough headroom for the page file, shader caches and Windows updates.");
    }
    // Checked on its own after the free-space rows, so a hard drive can produce both a space row
    // and this one.
    if (volume->seek_penalty == 1) {
        add(list, "storage.hdd", FindingLevel::WorthFixing, "Windows is installed on a hard drive",
            "Every level load and texture stream waits on a spinning platter. This is the "
            "biggest hardware upgrade available to this machine.")
            .advice = "Move the install to an SSD. Nothing Varnowlet does can hide a 10 ms seek.";
    }
}

void memory_findings(const MachineFacts& facts, std::vector<Finding>& list) {
    // A total of zero is skipped, so an unknown memory size raises no row.
    if (facts.total_memory >= 1 && facts.total_memory <= eight_gib) {
        add(list, "ram.small", FindingLevel::WorthFixing,
            format_bytes(facts.total_memory) + " of RAM is the floor for modern games",
            "The game, Windows, the browser and the GPU's shared memory all draw from the same "
            "pool. Once it is full Windows pages to disk, which shows up as stutter and slow "
            "loading rather than a low frame rate.")
            .advice = "Close the browser before launching a game, keep the page file system "
                      "managed, and treat a matching second stick as the upgrade that matters.";
    }
    const auto& modules = facts.memory_modules;
    // A single module only counts when installed memory is non-zero. Otherwise, more than one
    // channel reports the highest rated or configured speed found across all modules.
    if (modules.size() == 1 && facts.installed_memory != 0) {
        add(list, "ram.single", FindingLevel::WorthFixing, "One memory module: single channel",
            "A single " + format_bytes(modules.front().size) +
                " stick runs at half the bandwidth of a matched pair. Games that stream textures "
                "lose 5-15% here before any tweak is applied.")
            .advice = "Add a second identical stick in the paired slot.";
    } else if (facts.memory_channels > 1) {
        std::uint32_t speed = 0;
        for (const auto& module : modules) {
            speed = std::max({speed, module.rated_mts, module.configured_mts});
        }
        add(list, "ram.channels.ok", FindingLevel::Good,
            "Dual channel memory at " + std::to_string(speed) + " MT/s",
            "Modules are paired, so the CPU gets the full memory bus width.");
    }
    // Only the first module that runs below its rating is reported, and only once. A configured
    // speed of 0 or a rating under 100 is ignored, so a module rated 3600 and configured at 2133
    // qualifies, but an unset rating does not.
    const auto slow = std::find_if(modules.begin(), modules.end(), [](const MemoryModule& m) {
        return m.configured_mts != 0 && m.rated_mts >= 100 && m.configured_mts < m.rated_mts;
    });
    if (slow != modules.end()) {
        add(list, "ram.xmp", FindingLevel::WorthFixing,
            "Memory rated " + std::to_string(slow->rated_mts) + " MT/s is running at " +
                std::to_string(slow->configured_mts) + " MT/s",
            "The sticks are not running their XMP/EXPO profile. Some kits lose 10% or more of "
            "their potential bandwidth that way.")
            .advice = "Enable XMP / EXPO / DOCP in the BIOS. Check stability afterwards, since a "
                      "failed memory profile is worse than a slow one.";
    }
}

// Read straight from the registry on every build, not from the readings. A missing value, or one
// shorter than 2 bytes, counts as not disabled. Only a value that converts to a string which is
// empty after trimming counts as disabled.
bool page_file_disabled() {
    const auto values = reg_list_values(
        Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management");
    const auto value = std::find_if(values.begin(), values.end(),
                                    [](const RegValue& v) { return v.name == "PagingFiles"; });
    if (value == values.end() || value->data.size() < 2) {
        return false;
    }
    const auto text = reg_sz_to_string(RegData{value->vtype, value->data});
    return text && trimmed(*text).empty();
}

// Offers rows that fit the machine, are not applied yet, are Safe, and are above Low impact. The
// stable sort puts higher impact enumerators first and keeps the input order among equal ones. At
// most the first three become findings, each with its id copied into tweak.
void recommended_findings(const std::vector<TweakStatus>& statuses, std::vector<Finding>& list) {
    std::vector<const Tweak*> rows;
    for (const auto& status : statuses) {
        const Tweak& tweak = *status.tweak;
        if (status.fit.kind != TweakFit::Kind::Unavailable &&
            status.state == TweakState::NotApplied && tweak.risk == Risk::Safe &&
            tweak.impact != Impact::Low) {
            rows.push_back(&tweak);
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Tweak* a, const Tweak* b) { return a->impact > b->impact; });
    for (std::size_t i = 0; i < rows.size() && i < 3; ++i) {
        add(list, std::string(rows[i]->id), FindingLevel::WorthFixing, std::string(rows[i]->title),
            std::string(rows[i]->summary))
            .tweak = std::string(rows[i]->id);
    }
}

void machine_findings(const MachineFacts& facts, std::vector<Finding>& list) {
    // S Mode is checked independently of the machine-type chain below.
    if (facts.s_mode) {
        add(list, "s-mode", FindingLevel::FixNow, "Windows S Mode is on",
            "S Mode only runs apps from the Microsoft Store, so a downloaded program cannot start "
            "at all - Varnowlet included. Nothing in this window can be applied until it is "
            "switched off.")
            .advice = "Open the Microsoft Store, search for \"Switch out of S mode\", and choose "
                      "Get. It is free and it is one way: there is no way back in.";
    }
    // Only the first matching case is reported: virtual machine, then handheld, then a tablet or
    // laptop without a discrete adapter.
    if (facts.virtual_machine) {
        add(list, "machine.virtual", FindingLevel::Note, "Running in a virtual machine",
            "Firmware and display-adapter switches belong to the host, so the GPU, power-plan and "
            "cooling rows are not offered here. The scheduling and shell tweaks do still work "
            "inside the guest.");
    } else if (facts.handheld) {
        add(list, "machine.handheld", FindingLevel::Note, "Handheld detected",
            "A handheld lives on a 15 W budget, so the processor-side tweaks buy heat rather than "
            "frames. The Small laptop template is the one worth applying.")
            .advice = "Plug in before measuring anything: on battery Windows holds the clocks "
                      "down regardless of the profile.";
    } else if ((facts.tablet || facts.laptop) && !has_discrete(facts)) {
        add(list, "machine.integrated", FindingLevel::Note, "Integrated graphics only",
            "There is no card to hand work to, so the frame rate is set by the render target and "
            "by whatever else is using memory. The Small laptop template is the honest starting "
            "point; a resolution step or FSR/XeSS buys more than any registry value.");
    }
    // Substring matches, so an architecture string such as "arm64" qualifies as well as "aarch64".
    if (facts.architecture.find("aarch64") != std::string::npos ||
        facts.architecture.find("arm") != std::string::npos) {
        add(list, "machine.arm", FindingLevel::Note, "Windows on ARM",
            "Most games here run through x86 emulation, which is where the frame time goes. "
            "Varnowlet's changes are all Windows-level - plans, processor states, priorities and "
            "documented registry policies - so they apply unchanged; the anti-cheat note on the "
            "Games page matters more than usual.");
    }
}

// Returns nothing when the power status cannot be read, which later suppresses the battery row.
std::optional<std::uint8_t> ac_line() {
    const auto status = hw_platform::power_status();
    return status ? std::optional(status->ac_line) : std::nullopt;
}

} // namespace

std::string_view finding_level_label(FindingLevel level) {
    switch (level) {
    case FindingLevel::FixNow:
        return "Fix now";
    case FindingLevel::WorthFixing:
        return "Worth fixing";
    case FindingLevel::Note:
        return "Note";
    case FindingLevel::Good:
        return "Good";
    }
    // Reached only for a value outside the four named levels.
    return "Note";
}

// Each finding subtracts its weight from 100 in condition_score; Good rows cost nothing.
int finding_level_weight(FindingLevel level) {
    switch (level) {
    case FindingLevel::FixNow:
        return -15;
    case FindingLevel::WorthFixing:
        return -6;
    case FindingLevel::Note:
        return -1;
    case FindingLevel::Good:
        return 0;
    }
    return 0;
}

// Leaves advice and tweak at their defaults; add's callers fill them in afterwards.
Finding Finding::create(std::string id, FindingLevel level, std::string title, std::string detail) {
    Finding finding;
    finding.id = std::move(id);
    finding.title = std::move(title);
    finding.detail = std::move(detail);
    finding.level = level;
    return finding;
}

FindingsReport build_findings(const MachineFacts& facts, const std::vector<TweakStatus>& statuses,
                              const Journal& journal) {
    // Takes the current timer resolution and AC line state; the overload below accepts readings
    // supplied by the caller.
    return build_findings(facts, statuses, journal,
                          CheckupReadings{platform::timer_resolution_ms(), ac_line()});
}

FindingsReport build_findings(const MachineFacts& facts, const std::vector<TweakStatus>& statuses,
                              const Journal& journal, const CheckupReadings& readings) {
    std::vector<Finding> list;
    display_findings(facts, list);
    gpu_findings(facts, list);
    storage_findings(facts, list);
    memory_findings(facts, list);
    if (page_file_disabled()) {
        add(list, "ram.pagefile", FindingLevel::WorthFixing, "The page file is disabled",
            "Windows needs a page file even when there is plenty of RAM: it uses it to evict "
            "code, and a few games crash outright without one.")
            .advice = "System > Advanced system settings > Performance > Advanced > let Windows "
                      "manage the page file.";
    }
    if (facts.core_classes.size() > 1) {
        add(list, "cpu.hybrid", FindingLevel::Note, "Hybrid CPU: performance and efficiency cores",
            "Game threads land on efficiency cores on some titles. Per-game profiles can pin a "
            "game to the performance cores when that happens.");
    }
    // Only a resolution coarser than 5 ms adds the row, so 15.6 ms reports it and 1.0 ms does not;
    // an absent reading adds nothing.
    if (readings.timer_ms && *readings.timer_ms > 5.0f) {
        add(list, "latency.timer", FindingLevel::Note,
            "System timer is at " + fixed(*readings.timer_ms, 1) + " ms",
            "Windows is batching timer interrupts at the default 15.6 ms. Games still render, but "
            "frame pacing gets quantised to that grid unless a process asks for a finer timer - "
            "which Varnowlet can do while you play.");
    }
    // Counts only enabled entries. More than 10 is WorthFixing, 1 to 10 is Good, and zero adds no
    // row.
    const auto entries = list_startup_entries(journal);
    const auto enabled = static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [](const StartupEntry& e) { return e.enabled; }));
    if (enabled > 10) {
        add(list, "startup.count", FindingLevel::WorthFixing,
            std::to_string(enabled) + " programs start with Windows",
            "Each one takes boot time, memory and a slice of CPU. Launchers, updaters and overlay "
            "tools are the usual suspects.")
            .advice = "Review the Background page and turn off what you do not use on every boot.";
    } else if (enabled >= 1) {
        add(list, "startup.ok", FindingLevel::Good,
            std::to_string(enabled) + " programs start with Windows",
            "A lean startup list keeps the first minutes after login quiet.");
    }
    recommended_findings(statuses, list);
    machine_findings(facts, list);
    if (facts.elevated) {
        add(list, "admin.ok", FindingLevel::Good, "Running with administrator rights",
            "Machine-wide tweaks and rollback are available.");
    } else {
        add(list, "admin", FindingLevel::Note, "Running without administrator rights",
            "Varnowlet can read everything and apply per-user tweaks. Machine-wide tweaks, power "
            "settings and game launches stay locked until it is restarted as administrator.")
            .advice = "Right click the Varnowlet executable and choose Run as administrator.";
    }
    // Any AC value other than 1 counts as on battery, but only on laptops and only when a reading
    // was obtained.
    if (facts.laptop && readings.ac_line && *readings.ac_line != 1) {
        add(list, "power.battery", FindingLevel::Note, "Laptop is on battery",
            "Windows will hold clocks down to save power whatever the profile says. Plug in "
            "before measuring or playing anything competitive.");
    }
    FindingsReport report;
    // The score is computed before the list is moved into the report, while list still holds the
    // findings.
    report.score = condition_score(list);
    report.findings = std::move(list);
    return report;
}

// Works on a copy, so the report keeps its build order. Rows are sorted by the numeric value of
// their level; the stable sort keeps build order within each level.
std::vector<Finding> findings_by_level(const FindingsReport& report) {
    std::vector<Finding> ordered = report.findings;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Finding& a, const Finding& b) {
        return static_cast<int>(a.level) < static_cast<int>(b.level);
    });
    return ordered;
}

// An empty list scores 100. One FixNow, two WorthFixing and three Note rows give 100 - 15 - 12 - 3
// = 70. A total below zero is clamped to 0.
std::uint32_t condition_score(const std::vector<Finding>& findings) {
    int score = 100;
    for (const auto& finding : findings) {
        score += finding_level_weight(finding.level);
    }
    return static_cast<std::uint32_t>(std::clamp(score, 0, 100));
}

} // namespace varnowlet
