// What the System screen derives from the App: plain values, no toolkit calls.
#include <algorithm>
#include <cstdio>

#include "common/util.h"
#include "kit/text.h"
#include "screens/processes.h"
#include "screens/screen_text.h"
#include "screens/system.h"
#include "shell/app.h"

namespace varnowlet::gui {

using namespace theme;

namespace {

// Uppercase hexadecimal without prefix or padding; the caller adds "0x".
std::string hex_upper(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

// A seek_penalty of 0 reads as SSD and 1 as HDD; any other value gives "Drive".
std::string_view disk_kind(std::uint8_t seek_penalty) {
    switch (seek_penalty) {
    case 0:
        return "SSD";
    case 1:
        return "HDD";
    default:
        return "Drive";
    }
}

bool nearly_full(const FixedVolume& volume) {
    // A zero-size volume counts as nearly full, which also avoids dividing by zero. Otherwise
    // under 10% free counts: 40 GB free of 500 GB is 8%.
    if (volume.total == 0) return true;
    return static_cast<float>(volume.free) / static_cast<float>(volume.total) < 0.1f;
}

} // namespace

std::vector<HardwareRow> hardware_rows(const MachineFacts& facts, std::uint32_t current_mhz) {
    std::vector<HardwareRow> rows;
    rows.push_back({"Chassis", facts.laptop ? "Laptop" : "Desktop", TEXT});
    rows.push_back({"CPU", facts.cpu_name, TEXT});
    rows.push_back({"Cores",
                    std::to_string(facts.physical_cores) + " physical / " +
                        std::to_string(facts.logical_processors) + " logical",
                    TEXT_DIM});
    rows.push_back({"Clocks",
                    std::to_string(facts.cpu_mhz) + " MHz nominal, " + std::to_string(current_mhz) +
                        " MHz now",
                    TEXT_DIM});
    // The core-class row appears only when there are at least two classes.
    if (facts.core_classes.size() > 1)
        rows.push_back({"Core classes",
                        std::to_string(facts.core_classes.size()) +
                            " classes, performance mask 0x" + hex_upper(facts.performance_mask),
                        TEXT_DIM});
    for (const GpuInfo& gpu : facts.gpus) {
        std::string value = std::string(trim_text(gpu.name)) + " | " + gpu.driver_version;
        // GPU memory is listed only when it is nonzero.
        if (gpu.memory != 0) value += " | " + format_bytes(gpu.memory);
        rows.push_back({gpu.integrated ? "Integrated" : "GPU", std::move(value), TEXT});
    }
    rows.push_back({"Memory",
                    format_bytes(facts.total_memory) + " total, " +
                        std::to_string(facts.memory_channels) + " channels",
                    TEXT});
    for (const MemoryModule& module : facts.memory_modules)
        rows.push_back({"  " + module.locator,
                        format_bytes(module.size) + " " + module.kind + " at " +
                            std::to_string(std::max(module.rated_mts, module.configured_mts)) +
                            " MT/s",
                        MUTED});
    for (const FixedVolume& volume : facts.volumes)
        rows.push_back({volume.is_system ? "System disk" : "Disk",
                        volume.drive + " " + volume.file_system + " | " +
                            format_bytes(volume.free) + " free of " + format_bytes(volume.total) +
                            " | " + std::string(disk_kind(volume.seek_penalty)),
                        nearly_full(volume) ? AMBER : TEXT});
    for (const std::string& model : facts.disk_models)
        rows.push_back({"  device", model, MUTED});
    // The update number is appended only when it is nonzero: build 100 with ubr 5 gives "100.5",
    // and with ubr 0 it gives "100".
    const std::string build = facts.ubr != 0
                                  ? std::to_string(facts.build) + "." + std::to_string(facts.ubr)
                                  : std::to_string(facts.build);
    rows.push_back(
        {"Windows", facts.windows_name + " " + facts.display_version + " (" + build + ")", TEXT});
    rows.push_back({"Uptime", format_duration(facts.uptime_secs), TEXT_DIM});
    return rows;
}

bool timer_switch_on(std::uint8_t precision_timer) {
    return precision_timer == precision_timer_state::held;
}

std::vector<LoadRow> load_rows(const std::vector<ProcessRow>& rows,
                               std::uint64_t logical_processors) {
    std::vector<LoadRow> shown;
    // At most eight rows, kept in the order given. Each row pointer refers into rows, so that
    // vector must outlive the result and must not reallocate.
    for (std::size_t i = 0; i < std::min<std::size_t>(rows.size(), 8); ++i) {
        const ProcessRow& row = rows[i];
        shown.push_back({&row,
                         fixed(machine_share(row.cpu, logical_processors), 1) + "% cpu  " +
                             format_bytes(shown_memory(row)) + " mem",
                         row.is_protected ? MUTED : TEXT, !row.is_protected});
    }
    return shown;
}

std::span<const HeldRow> shown_held_rows(const std::vector<HeldRow>& rows) {
    // A view into the storage of rows, valid only while that vector is alive and unchanged.
    return {rows.data(), std::min<std::size_t>(rows.size(), 6)};
}

std::string held_row_text(const HeldRow& row) {
    return fixed(row.share, 0) + "% for " + std::to_string(row.held_secs) + "s";
}

std::vector<std::string> decision_lines(const std::vector<Entry>& log) {
    // Takes the log's first three entries in the order the log holds them.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::min<std::size_t>(log.size(), 3); ++i)
        lines.push_back(format_datetime(log[i].at) + " " + log[i].name + " - " + log[i].detail);
    return lines;
}

std::string startup_subtitle(std::size_t entries) { return std::to_string(entries) + " entries"; }

std::vector<const Finding*> diagnostics_order(const FindingsReport& report) {
    std::vector<const Finding*> order;
    for (const Finding& finding : report.findings)
        order.push_back(&finding);
    // Sorted by the level's integer value. The sort is stable, so equal levels keep the report's
    // order.
    std::ranges::stable_sort(order, {},
                             [](const Finding* f) { return static_cast<int>(f->level); });
    return order;
}

} // namespace varnowlet::gui
