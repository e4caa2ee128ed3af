/*
 * Checks the pure helpers behind the System screen: hardware rows built from MachineFacts, the
 * timer switch, process load rows, balancer, decision and startup texts, and the diagnostics
 * order. Rows are looked up by label through find_row. The volume rows are the exception and are
 * read by their positions, 9 to 11.
 */
#include <gtest/gtest.h>

#include "screens/system.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// Returns the first row with the label, or nullptr, which the tests use to show that a row is
// absent.
const HardwareRow* find_row(const std::vector<HardwareRow>& rows, std::string_view label) {
    for (const auto& r : rows)
        if (r.label == label) return &r;
    return nullptr;
}

TEST(SystemScreen, HardwareRows) {
    MachineFacts facts;
    facts.cpu_name = "Intel(R) Core(TM) i7";
    facts.physical_cores = 8;
    facts.logical_processors = 16;
    facts.cpu_mhz = 3600;
    facts.core_classes.resize(2);
    facts.performance_mask = 255;
    // The padded GPU name is trimmed in its row. 8ull << 30 is 8 GiB of video memory.
    facts.gpus = {{" GeForce ", "552.22", {}, 8ull << 30, false, GpuVendor::Nvidia},
                  {"Intel UHD", "31.0", {}, 0, true, GpuVendor::Intel}};
    facts.memory_modules = {{"DIMM1", "DDR5", "", 16ull << 30, 4800, 5600}};
    facts.volumes = {{"C:", "", "NTFS", 1000, 90, true, 0},
                     {"D:", "", "NTFS", 1000, 100, false, 2},
                     {"E:", "", "exFAT", 0, 0, false, 1}};
    facts.disk_models = {"Fast SSD"};
    facts.windows_name = "Windows 11 Pro";
    facts.display_version = "23H2";
    facts.build = 22631;
    facts.ubr = 0;
    facts.uptime_secs = 100000;
    // 4100 is the current clock. It is passed apart from the nominal cpu_mhz.
    const auto rows = hardware_rows(facts, 4100);
    EXPECT_EQ(find_row(rows, "CPU")->value, "Intel(R) Core(TM) i7"); // as stored
    EXPECT_EQ(find_row(rows, "Clocks")->value, "3600 MHz nominal, 4100 MHz now");
    EXPECT_EQ(find_row(rows, "Core classes")->value, "2 classes, performance mask 0xFF");
    EXPECT_EQ(find_row(rows, "GPU")->value, "GeForce | 552.22 | 8.0 GiB");
    EXPECT_EQ(find_row(rows, "Integrated")->value, "Intel UHD | 31.0");
    EXPECT_EQ(find_row(rows, "  DIMM1")->value, "16.0 GiB DDR5 at 5600 MT/s");
    EXPECT_EQ(find_row(rows, "System disk")->colour, AMBER); // 9 % free
    EXPECT_EQ(rows[9].value, "C: NTFS | 90 B free of 1000 B | SSD");
    EXPECT_EQ(rows[10].value, "D: NTFS | 100 B free of 1000 B | Drive");
    // Below 10% free is amber and exactly 10% is TEXT. A zero total is amber too.
    EXPECT_EQ(rows[10].colour, TEXT);  // exactly 10 % free
    EXPECT_EQ(rows[11].colour, AMBER); // size unknown
    // The last volume field chooses the media word: 0 gives SSD, 1 gives HDD and 2 gives Drive.
    EXPECT_EQ(rows[11].value, "E: exFAT | 0 B free of 0 B | HDD");
    EXPECT_EQ(find_row(rows, "  device")->value, "Fast SSD");
    EXPECT_EQ(find_row(rows, "Windows")->value, "Windows 11 Pro 23H2 (22631)");
    // 100000 s is 1 day plus 13600 s, or 3 h 46 m. The minutes are dropped once days are shown.
    EXPECT_EQ(find_row(rows, "Uptime")->value, "1d 3h");

    // A single core class removes that row. A nonzero ubr is added to the build after a dot. 3599
    // s shows only as 59m.
    facts.core_classes.resize(1);
    facts.ubr = 3447;
    facts.uptime_secs = 3599;
    const auto again = hardware_rows(facts, 0);
    EXPECT_EQ(find_row(again, "Core classes"), nullptr);
    EXPECT_EQ(find_row(again, "Windows")->value, "Windows 11 Pro 23H2 (22631.3447)");
    EXPECT_EQ(find_row(again, "Uptime")->value, "59m");
}

TEST(SystemScreen, TimerSwitchIsOnOnlyWhileHeld) {
    EXPECT_TRUE(timer_switch_on(precision_timer_state::held));
    EXPECT_FALSE(timer_switch_on(precision_timer_state::refused));
    EXPECT_FALSE(timer_switch_on(precision_timer_state::off));
}

TEST(SystemScreen, LoadRows) {
    std::vector<ProcessRow> rows(12);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].pid = static_cast<std::uint32_t>(i + 1);
        rows[i].name = "p" + std::to_string(i);
        rows[i].working_set = 4096;
    }
    rows[0].cpu = 100;
    rows[1].private_bytes = 2048;
    rows[2].is_protected = true;
    // The second argument is 8 and eight rows come back. A cpu of 100 reads as 12.5%. A nonzero
    // private_bytes is shown in place of the working set. A protected process cannot be closed and
    // its name is muted.
    const auto shown = load_rows(rows, 8);
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[0].text, "12.5% cpu  4.0 KiB mem");
    EXPECT_EQ(shown[1].text, "0.0% cpu  2.0 KiB mem");
    EXPECT_FALSE(shown[2].closable);
    EXPECT_EQ(shown[2].name_colour, MUTED);
    EXPECT_TRUE(shown[3].closable);
}

// Held rows are capped at six, and 37.5 rounds to 38%. Five log entries give three decision lines.
// The startup subtitle keeps "entries" even for one.
TEST(SystemScreen, BalancerAndStartupTexts) {
    std::vector<HeldRow> held(8);
    EXPECT_EQ(shown_held_rows(held).size(), 6u);
    EXPECT_EQ(held_row_text({"x.exe", 42, 1, 37.5f, 0}), "38% for 42s");
    std::vector<Entry> log(5);
    log[0] = {86400, 1, "hog.exe", Tilt::Demoted, 30, "dropped to below normal"};
    const auto lines = decision_lines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1970-01-02 00:00 hog.exe - dropped to below normal");
    EXPECT_EQ(startup_subtitle(1), "1 entries");
    EXPECT_EQ(startup_subtitle(0), "0 entries");
}

// Worst first (FixNow, then Note, then Good), with equal levels kept in their input order, so fix1
// stays ahead of fix2.
TEST(SystemScreen, DiagnosticsWorstFirstStable) {
    FindingsReport report;
    report.findings = {Finding::create("g", FindingLevel::Good, "good", ""),
                       Finding::create("f1", FindingLevel::FixNow, "fix1", ""),
                       Finding::create("n", FindingLevel::Note, "note", ""),
                       Finding::create("f2", FindingLevel::FixNow, "fix2", "")};
    std::vector<std::string> titles;
    for (const Finding* f : diagnostics_order(report))
        titles.push_back(f->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"fix1", "fix2", "note", "good"}));
}

} // namespace
} // namespace varnowlet::gui
