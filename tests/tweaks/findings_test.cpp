/*
 * Feeds hand-built machine facts, tweak statuses and checkup readings into build_findings and
 * compares the result as "level | id | title" lines, so the order, the wording and which findings
 * appear are all pinned down. Startup programs and a page-file value are seeded into the simulated
 * registry, and build_findings reads them beside the facts it is given. Each case also checks the
 * condition score. The expected scores fit 100 minus 15 per Fix now, 6 per Worth fixing and 1 per
 * Note, with Good costing nothing and the total floored at zero.
 */
#include "tweaks/findings.h"

#include "common/util.h"
#include "platform/standin.h"
#include "support/support.h"
#include "tweaks/engine.h"

namespace varnowlet {
namespace {

// Built from 1024ull so every product is 64-bit: 2000 * gib is about 2.1e12 and would not fit in a
// 32-bit int.
constexpr std::uint64_t gib = 1024ull * 1024 * 1024;

class FindingsTest : public testing::DataFolderTest {
  protected:
    // Writes values Tool0 to Tool{count-1} into the current user's Run key, each a string naming
    // toolN.exe; the startup finding counts them, and 10 is reported as Good while 11 is Worth
    // fixing.
    static void seed_startup_entries(int count) {
        for (int i = 0; i < count; ++i) {
            const auto data = reg_sz_data("tool" + std::to_string(i) + ".exe");
            standin::machine().seed_raw_value(
                Hive::Hkcu, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                RegValue{"Tool" + std::to_string(i), data.bytes, data.vtype});
        }
    }
    // Builds a status for the catalogue row with this id, an empty message and the given state;
    // fit defaults to fitting, so only the trim and power-plan rows below pass another fit.
    static TweakStatus status(std::string_view id, TweakState state,
                              TweakFit fit = TweakFit::fits()) {
        return TweakStatus{fit, "", state, tweak_by_id(id), false};
    }
    // Flattens each finding to its level label, id and title joined by " | ", so the expected
    // lists stay readable and a change in order fails the comparison.
    static std::vector<std::string> lines(const FindingsReport& report) {
        std::vector<std::string> out;
        for (const auto& f : report.findings) {
            out.push_back(std::string(finding_level_label(f.level)) + " | " + f.id + " | " +
                          f.title);
        }
        return out;
    }
};

TEST_F(FindingsTest, DesktopWithEverythingToFix) {
    MachineFacts facts;
    // Running at 60 Hz on a 144 Hz display gives the only Fix now finding; in the laptop case 60
    // of 75 Hz is reported as Good.
    facts.display = DisplayMode{2560, 1440, 60, 144, 32};
    // The discrete card is reported as Good with its padded name trimmed, and the integrated Intel
    // adapter adds no finding of its own.
    facts.gpus = {
        GpuInfo{"Intel UHD 770", "", std::nullopt, 0, true, GpuVendor::Intel},
        GpuInfo{"  NVIDIA GeForce RTX 4070 ", "", 4070, 12 * gib, false, GpuVendor::Nvidia}};
    // C: has 99 of 1000 GiB free, 9.9%, so it is reported as 90% full; in the laptop case exactly
    // 10% free counts as fine. D: is not the system drive and adds nothing.
    facts.volumes = {FixedVolume{"D:", "", "NTFS", 2000 * gib, 1500 * gib, false, 0},
                     FixedVolume{"C:", "", "NTFS", 1000 * gib, 99 * gib, true, 1}};
    facts.total_memory = 16 * gib;
    facts.installed_memory = 16 * gib;
    // One channel and a module running at 2666 under its 3200 rating give ram.single and ram.xmp.
    facts.memory_channels = 1;
    facts.memory_modules = {MemoryModule{"DIMM1", "DDR4", "", 16 * gib, 3200, 2666}};
    // Two core classes with separate masks are enough for the hybrid CPU note.
    facts.core_classes = {CoreClass{0, 0xF0}, CoreClass{1, 0x0F}};
    facts.architecture = "x86_64";
    // This PagingFiles value is expected to be read as a disabled page file.
    standin::machine().seed_raw_value(
        Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management",
        RegValue{"PagingFiles", {' ', 0, 0, 0, 'x', 0, 0, 0, 0, 0}, reg_type::multi_sz});
    seed_startup_entries(11);
    // Of these eight rows only three become findings, placed after startup.count and before the
    // admin note in an order of their own, not this list's. The trim row marked unavailable and
    // the applied row stay out, while the power plan appears even though its fit is only a
    // caution.
    const std::vector<TweakStatus> statuses{
        status("shell.transparency", TweakState::NotApplied),
        status("latency.game-mode", TweakState::NotApplied),
        status("storage.trim", TweakState::NotApplied, TweakFit::unavailable("hard drive")),
        status("latency.dvr-off", TweakState::NotApplied),
        status("power.max-state", TweakState::Applied),
        status("input.no-acceleration", TweakState::NotApplied),
        status("power.scheme-high", TweakState::NotApplied, TweakFit::caution("laptop")),
        status("latency.quantum", TweakState::NotApplied),
    };

    // A timer reading of 15.625 ms gives the latency.timer note, shown rounded to 15.6 ms.
    const auto report = build_findings(facts, statuses, Journal{}, CheckupReadings{15.625f, 1});
    EXPECT_EQ(lines(report),
              (std::vector<std::string>{
                  "Fix now | display.refresh | Monitor is running at 60 Hz but supports 144 Hz",
                  "Good | gpu.discrete | NVIDIA GeForce RTX 4070 detected",
                  "Worth fixing | storage.free | System drive is 90% full",
                  "Worth fixing | storage.hdd | Windows is installed on a hard drive",
                  "Worth fixing | ram.single | One memory module: single channel",
                  "Worth fixing | ram.xmp | Memory rated 3200 MT/s is running at 2666 MT/s",
                  "Worth fixing | ram.pagefile | The page file is disabled",
                  "Note | cpu.hybrid | Hybrid CPU: performance and efficiency cores",
                  "Note | latency.timer | System timer is at 15.6 ms",
                  "Worth fixing | startup.count | 11 programs start with Windows",
                  "Worth fixing | input.no-acceleration | Turn off mouse acceleration",
                  "Worth fixing | power.scheme-high | High performance power plan",
                  "Worth fixing | latency.game-mode | Make sure Game Mode is on",
                  "Note | admin | Running without administrator rights",
              }));
    // One Fix now, nine Worth fixing and three Notes: 100 - 15 - 54 - 3 = 28.
    EXPECT_EQ(report.score, 100u - 15 - 9 * 6 - 3);
    EXPECT_EQ(report.findings[0].advice,
              "Settings > System > Display > Advanced display > choose 144 Hz. Varnowlet cannot "
              "switch display modes safely while you are using the screen.");
    EXPECT_EQ(report.findings[2].detail,
              "Only " + format_bytes(99 * gib) +
                  " free on C:. Windows, the page file and shader caches all write here; below "
                  "10% the drive slows down and updates start failing.");
    // A finding tied to a tweak carries that tweak's id, and its detail is the tweak's own
    // description.
    EXPECT_EQ(report.findings[10].tweak, "input.no-acceleration");
    EXPECT_EQ(report.findings[10].detail, "Disable Enhance pointer precision.");
    // The report keeps machine order, while findings_by_level reorders by severity, so Fix now
    // comes first and Good last.
    EXPECT_EQ(findings_by_level(report).front().id, "display.refresh");
    EXPECT_EQ(findings_by_level(report).back().id, "gpu.discrete");
}

TEST_F(FindingsTest, SmallLaptopOnBattery) {
    MachineFacts facts;
    facts.display = DisplayMode{1920, 1080, 60, 75, 32};
    facts.gpus = {GpuInfo{"AMD Radeon Graphics", "", std::nullopt, 0, true, GpuVendor::Amd}};
    facts.volumes = {FixedVolume{"C:", "", "NTFS", 500 * gib, 50 * gib, true, 2}};
    facts.total_memory = 8 * gib;
    facts.installed_memory = 8 * gib;
    facts.memory_channels = 2;
    // Module B reports zero as its rated speed, and no speed-mismatch finding appears.
    facts.memory_modules = {MemoryModule{"A", "LPDDR5", "", 4 * gib, 4800, 4800},
                            MemoryModule{"B", "LPDDR5", "", 4 * gib, 0, 5200}};
    // The integrated-only, ARM and battery findings come out as Notes rather than problems, and
    // with elevated set the admin line turns Good.
    facts.architecture = "arm64";
    facts.laptop = true;
    facts.elevated = true;
    seed_startup_entries(10);

    // An empty status list adds no tweak findings.
    const auto report = build_findings(facts, {}, Journal{}, CheckupReadings{0.5f, 255});
    EXPECT_EQ(
        lines(report),
        (std::vector<std::string>{
            "Good | display.refresh.ok | Display running at 60 Hz",
            "Note | gpu.integrated | AMD Radeon Graphics is integrated graphics",
            "Good | storage.free.ok | " + format_bytes(50 * gib) + " free on the system drive",
            "Worth fixing | ram.small | " + format_bytes(8 * gib) +
                " of RAM is the floor for modern games",
            "Good | ram.channels.ok | Dual channel memory at 5200 MT/s",
            "Good | startup.ok | 10 programs start with Windows",
            "Note | machine.integrated | Integrated graphics only",
            "Note | machine.arm | Windows on ARM",
            "Good | admin.ok | Running with administrator rights",
            "Note | power.battery | Laptop is on battery",
        }));
    // One Worth fixing (8 GiB of RAM) and four Notes: 100 - 6 - 4 = 90; the Good lines cost
    // nothing.
    EXPECT_EQ(report.score, 100u - 6 - 4);
}

TEST_F(FindingsTest, VirtualMachineWithNothingKnown) {
    MachineFacts facts;
    facts.virtual_machine = true;
    facts.handheld = true;
    facts.s_mode = true;
    // With no display, volumes, memory or startup entries, those checks stay silent and only the
    // missing adapter is noted; the handheld flag adds no line here.
    const auto report = build_findings(facts, {}, Journal{}, CheckupReadings{});
    EXPECT_EQ(lines(report), (std::vector<std::string>{
                                 "Note | gpu.none | No display adapter reported",
                                 "Fix now | s-mode | Windows S Mode is on",
                                 "Note | machine.virtual | Running in a virtual machine",
                                 "Note | admin | Running without administrator rights",
                             }));
    EXPECT_EQ(report.findings[1].advice,
              "Open the Microsoft Store, search for \"Switch out of S mode\", and choose Get. It "
              "is free and it is one way: there is no way back in.");
}

TEST_F(FindingsTest, ScoreIsClampedAtZero) {
    // Seven Fix now findings would subtract 105, so the unsigned score stops at 0 instead of
    // wrapping; an empty list scores the full 100.
    std::vector<Finding> findings(7, Finding::create("x", FindingLevel::FixNow, "", ""));
    EXPECT_EQ(condition_score(findings), 0u);
    EXPECT_EQ(condition_score({}), 100u);
}

} // namespace
} // namespace varnowlet
