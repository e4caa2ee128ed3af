// The catalogue and power-position tables, the fit rules and the step texts.
#include <set>

#include "platform/power.h"
#include "support/support.h"
#include "tweaks/catalogue.h"
#include "tweaks/engine.h"
#include "tweaks/fit.h"

namespace varnowlet {
namespace {

// Pins the catalogue's size and per-row invariants: unique ids, at least one action, a non-empty
// summary and why, and a warning beginning with "Advanced" on every Advanced row.
TEST(CatalogueTest, RowsAreCompleteAndConsistent) {
    const auto& rows = tweak_catalog();
    // ASSERT stops the test here if the count changes, so the fixed index 20 below is only read
    // from a catalogue of exactly 42 rows.
    ASSERT_EQ(rows.size(), 42u);
    std::set<std::string_view> ids;
    int without_warning = 0;
    for (const auto& tweak : rows) {
        SCOPED_TRACE(std::string(tweak.id));
        // insert reports false in .second for an id already seen, so a duplicate id fails here.
        EXPECT_TRUE(ids.insert(tweak.id).second);
        EXPECT_FALSE(tweak.actions.empty());
        EXPECT_FALSE(tweak.summary.empty());
        EXPECT_FALSE(tweak.why.empty());
        without_warning += tweak.warning ? 0 : 1;
        if (tweak.risk == Risk::Advanced) {
            ASSERT_TRUE(tweak.warning);
            EXPECT_TRUE(tweak.warning->starts_with("Advanced"));
        }
    }
    // Exactly 10 of the 42 rows carry no warning; a new row without one changes this count.
    EXPECT_EQ(without_warning, 10);
    EXPECT_EQ(rows[20].id, "sched.priority-separation");
    EXPECT_EQ(rows[20].category, TweakCategory::Latency);
    // The tweak_by_id result is dereferenced without a check, so a missing id crashes the test
    // rather than failing it.
    EXPECT_TRUE(tweak_by_id("power.cooling-active")->why.ends_with("to temperature"));
}

// needs_elevation must be false for exactly these eight rows, listed in catalogue order.
TEST(CatalogueTest, OnlyTheUserLevelRowsNeedNoElevation) {
    std::vector<std::string_view> free_rows;
    for (const auto& tweak : tweak_catalog()) {
        if (!needs_elevation(tweak)) {
            free_rows.push_back(tweak.id);
        }
    }
    EXPECT_EQ(free_rows, (std::vector<std::string_view>{
                             "power.scheme-high", "latency.game-mode", "latency.dvr-off",
                             "display.fso-off", "input.no-acceleration", "shell.transparency",
                             "shell.animations", "shell.menu-delay"}));
    // A hand-built row with one HKLM RegSet and nothing else shows that a single machine-wide
    // value is enough to need elevation.
    Tweak hklm;
    hklm.actions = {action::RegSet{Hive::Hklm, "SOFTWARE\\X", "Y", std::uint32_t{1}}};
    EXPECT_TRUE(needs_elevation(hklm));
}

// Checks that actions and checks follow the catalogue's tables, and checks the text
// describe_action gives for each action kind. Power values read "AC power <setting> = n", registry
// writes show the hive and quoted text, GPU values show the vendor, and plan switches show the
// plan name.
TEST(CatalogueTest, StepsAndChecksFollowTheTables) {
    const Tweak& fso = *tweak_by_id("display.fso-off");
    EXPECT_EQ(fso.actions.size(), 4u);
    // std::get throws if the probe is not an AllOf, which fails the test.
    EXPECT_EQ(std::get<check::AllOf>(fso.check.probe).checks.size(), 2u);
    const Tweak& trim = *tweak_by_id("storage.trim");
    EXPECT_TRUE(std::holds_alternative<check::RegDwordEqualsOrDefault>(trim.check.probe));
    const Tweak& max_state = *tweak_by_id("power.max-state");
    EXPECT_EQ(describe_action(max_state.actions[0]),
              "AC power BC5038F7-23E0-4960-96DA-33ABAF5935EC = 100");
    EXPECT_EQ(describe_action(tweak_by_id("input.no-acceleration")->actions[0]),
              "set HKCU\\Control Panel\\Mouse\\MouseSpeed = \"0\"");
    EXPECT_EQ(describe_action(tweak_by_id("display.nv-power-max")->actions[2]),
              "set GPU (NVIDIA) PerfLevelSrc = 8738");
    EXPECT_EQ(describe_action(tweak_by_id("power.scheme-high")->actions[0]),
              "power plan -> High performance");
    EXPECT_EQ(describe_action(action::GpuDelete{GpuVendor::Amd, "EnableUlps"}),
              "remove GPU (AMD) EnableUlps");
}

// Five power positions with fixed action counts; each needs elevation, and none is found through
// tweak_by_id, so they stay apart from the catalogue rows.
TEST(CatalogueTest, PowerPositions) {
    const auto& rows = power_mode_rows();
    ASSERT_EQ(rows.size(), 5u);
    // Action counts for positions 0 to 4 in order; position 2 has the fewest, at 5.
    const std::size_t counts[] = {11, 11, 5, 9, 11};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].actions.size(), counts[i]) << rows[i].id;
        EXPECT_TRUE(needs_elevation(rows[i]));
        EXPECT_EQ(tweak_by_id(rows[i].id), nullptr);
    }
    EXPECT_EQ(rows[4].title, "Super speed mode");
    EXPECT_EQ(power_mode_name(1), "Power save");
    EXPECT_EQ(describe_action(rows[0].actions[7]),
              "AC power 6738E2C4-E8A5-4A42-B16A-E040E769756E = 120");
}

// format_guid gives upper case without braces, and scheme_name names only an exact match.
TEST(CatalogueTest, PlanNamesAndGuidText) {
    EXPECT_EQ(format_guid(scheme::balanced), "381B4222-F694-41F0-9685-FF5BB260DF2E");
    Guid almost = scheme::high_performance;
    // Flipping the low bit of the last byte leaves a GUID that matches no known plan, so the name
    // falls back to "Custom scheme".
    almost.data4[7] ^= 1;
    EXPECT_EQ(scheme_name(almost), "Custom scheme");
    EXPECT_EQ(scheme_name(scheme::ultimate_performance), "Ultimate performance");
}

// Builds facts from the three fields these fit rules read; every other field keeps its default.
MachineFacts machine(bool laptop, std::vector<GpuInfo> gpus, std::uint32_t build) {
    MachineFacts facts;
    facts.laptop = laptop;
    facts.gpus = std::move(gpus);
    facts.build = build;
    return facts;
}

GpuInfo gpu(GpuVendor vendor, bool integrated) {
    GpuInfo info;
    info.vendor = vendor;
    info.integrated = integrated;
    return info;
}

// Fit rules judged against a few machines that differ in laptop flag, adapters and Windows build.
TEST(CatalogueTest, FitRulesByMachine) {
    const auto hybrid_laptop =
        machine(true, {gpu(GpuVendor::Intel, true), gpu(GpuVendor::Nvidia, false)}, 22631);
    EXPECT_EQ(fit_needs_nvidia(hybrid_laptop), TweakFit::fits());
    EXPECT_EQ(fit_mpo_off(hybrid_laptop).note,
              "Only try this if you see flicker or stutter with a multi-monitor setup. It reduces "
              "overlapping layers, at a small cost in power.");
    EXPECT_EQ(fit_hags(hybrid_laptop).note, "Works on most modern discrete GPUs. Some titles run "
                                            "smoother with it off - benchmark both ways.");
    EXPECT_EQ(fit_mains_only(hybrid_laptop).kind, TweakFit::Kind::Caution);

    const auto apu = machine(false, {gpu(GpuVendor::Amd, true)}, 22621);
    EXPECT_EQ(fit_needs_amd(apu).kind, TweakFit::Kind::Unavailable);
    EXPECT_TRUE(fit_hags(apu).note.starts_with("Integrated graphics: Windows 11"));
    // The same integrated AMD adapter as apu gets a different note on build 19045 than on 22621,
    // so the build decides which note fit_hags gives.
    EXPECT_EQ(fit_hags(machine(false, {gpu(GpuVendor::Amd, true)}, 19045)).note,
              "No display adapter was detected that can schedule its own queue.");
    // With no adapters, build 19040 still gives a note starting "Hardware-accelerated" while 19041
    // is unavailable, so the result flips between these two builds.
    EXPECT_TRUE(fit_hags(machine(false, {}, 19040)).note.starts_with("Hardware-accelerated"));
    EXPECT_EQ(fit_hags(machine(false, {}, 19041)).kind, TweakFit::Kind::Unavailable);
    EXPECT_EQ(fit_nvidia_driver_service(machine(false, {}, 22631)).note,
              "No NVIDIA driver service was found on this machine.");
    // Build 21999 is unavailable here while 22000 fits in the table below, so 22000 is the first
    // build this rule accepts.
    EXPECT_EQ(fit_windows11_only(machine(false, {}, 21999)).kind, TweakFit::Kind::Unavailable);

    MachineFacts disk;
    // A single volume "C:" whose last field, seek_penalty, is 2; only the value 1 makes fit_trim
    // report a hard drive.
    disk.volumes = {FixedVolume{"C:", "", "", 1, 1, true, 2}};
    EXPECT_EQ(fit_trim(disk), TweakFit::fits());
    disk.volumes[0].seek_penalty = 1;
    EXPECT_EQ(fit_trim(disk).note, "System disk is a hard drive; TRIM does not apply.");
}

// One row per rule and machine; kind and note are compared separately, so a failure shows which of
// the two differs.
TEST(CatalogueTest, FitNotesByRuleAndMachine) {
    const auto intel_laptop = machine(true, {gpu(GpuVendor::Intel, true)}, 22631);
    const auto amd_desktop = machine(false, {gpu(GpuVendor::Amd, false)}, 22631);
    const auto nvidia_igpu = machine(false, {gpu(GpuVendor::Nvidia, true)}, 22631);
    const auto no_gpu = machine(false, {}, 22631);
    // rule has type FitRule, so any fit_ function can sit in the table.
    struct Case {
        FitRule rule;
        MachineFacts facts;
        TweakFit expected;
    };
    const Case cases[] = {
        {fit_mpo_off, no_gpu,
         TweakFit::unavailable("No display adapter was detected, so there is no overlay path to "
                               "switch off.")},
        {fit_mpo_off, intel_laptop,
         TweakFit::caution("Only try this if you see overlay flicker or a stutter that follows a "
                           "window around. Laptops use overlay planes to save battery, so the "
                           "compositor then does work that was free.")},
        {fit_mpo_off, amd_desktop,
         TweakFit::caution("Only try this if you see overlay flicker or stutter. It costs a little "
                           "power for no gain otherwise.")},
        {fit_hags, machine(false, {gpu(GpuVendor::Intel, false)}, 22631),
         TweakFit::caution("Intel Arc supports it; older Intel discrete parts vary. Benchmark both "
                           "ways.")},
        {fit_hags, machine(false, {gpu(GpuVendor::Other, false)}, 19041),
         TweakFit::caution("Unknown adapter, so this is a measure-it-yourself change rather than a "
                           "safe default.")},
        {fit_hags, machine(false, {gpu(GpuVendor::Intel, true)}, 22000),
         TweakFit::caution("Integrated graphics: Windows 11 lets the iGPU schedule its own queue. "
                           "Expect steadier pacing rather than more fps, and a little battery "
                           "cost. Requires a restart.")},
        {fit_needs_nvidia, nvidia_igpu,
         TweakFit::unavailable("No NVIDIA adapter was detected. This is an NVIDIA driver "
                               "setting.")},
        {fit_needs_amd, nvidia_igpu,
         TweakFit::unavailable("No AMD adapter was detected. This is an AMD driver setting.")},
        {fit_needs_amd, amd_desktop, TweakFit::fits()},
        {fit_nvidia_telemetry_service, amd_desktop,
         TweakFit::unavailable("No NVIDIA adapter was detected, so its telemetry service is not "
                               "here either.")},
        {fit_mains_only, intel_laptop,
         TweakFit::caution("Laptop: real gain, but only with the charger connected - on battery "
                           "Windows will fight this setting.")},
        {fit_laptop_caution, intel_laptop,
         TweakFit::caution("Laptop: this keeps the CPU and GPU hot and drains the battery. Use it "
                           "on wall power.")},
        {fit_laptop_caution, amd_desktop, TweakFit::fits()},
        {fit_windows11_only, machine(false, {}, 22000), TweakFit::fits()},
        {fit_trim, no_gpu, TweakFit::fits()},
    };
    // The index in the trace identifies the failing row, since a rule prints no name of its own.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const TweakFit fit = cases[i].rule(cases[i].facts);
        EXPECT_EQ(fit.kind, cases[i].expected.kind);
        EXPECT_EQ(fit.note, cases[i].expected.note);
    }
}

// The recommended set for a desktop with one discrete GpuVendor::Nvidia adapter on build 22631 and
// a seek_penalty of 0, in the order recommended_tweaks returns it.
TEST(CatalogueTest, RecommendedSetOnADesktop) {
    MachineFacts desktop = machine(false, {gpu(GpuVendor::Nvidia, false)}, 22631);
    desktop.volumes = {FixedVolume{"C:", "", "", 1, 1, true, 0}};
    std::vector<std::string_view> ids;
    for (const Tweak* tweak : recommended_tweaks(desktop)) {
        ids.push_back(tweak->id);
    }
    EXPECT_EQ(ids,
              (std::vector<std::string_view>{
                  "power.scheme-high", "power.max-state", "power.usb-suspend", "power.disk-idle",
                  "latency.game-mode", "latency.dvr-off", "storage.trim", "input.no-acceleration",
                  "shell.transparency", "shell.animations", "shell.menu-delay",
                  "power.cooling-active", "latency.games-task", "storage.last-access",
                  "shell.background-apps", "shell.widgets", "shell.search-web", "shell.copilot"}));
    // Marking the same machine as a laptop leaves 16 of these 18 rows recommended.
    desktop.laptop = true;
    EXPECT_EQ(recommended_tweaks(desktop).size(), 16u);
}

} // namespace
} // namespace varnowlet
