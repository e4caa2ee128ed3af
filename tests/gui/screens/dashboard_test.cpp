/*
 * Checks the dashboard's pure helpers by their returned values, with no frame drawn. The helpers
 * cover the install card, tweak counts, system disk use and its gauge, the overview tiles and
 * their colour bands, and the machine score. They also cover the telemetry texts, clock chart
 * scaling, the machine card rows, the ready-to-apply list and the findings view. status_of keeps a
 * pointer to a catalogue row, so later checks can compare result pointers with rows of
 * tweak_catalog.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "screens/dashboard.h"
#include "shell/easing.h"
#include "tweaks/catalogue.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

TweakStatus status_of(const Tweak& tweak, TweakState state, TweakFit fit = TweakFit::fits(),
                      bool admin = false) {
    // The fields go in the order fit, an empty string, state, row pointer and admin flag; the
    // pointer lets a test see which row a result came from.
    return {fit, "", state, &tweak, admin};
}

MachineFacts with_system_volume(std::uint64_t total, std::uint64_t free) {
    // The C: entry is added second, behind a D: entry that differs in its flag, so a lookup that
    // just took the first volume would fail these tests.
    MachineFacts facts;
    facts.volumes.push_back({"D:", "", "NTFS", 100, 100, false, 0});
    facts.volumes.push_back({"C:", "", "NTFS", total, free, true, 0});
    return facts;
}

TEST(DashboardInstallCard, FollowsTheInstallState) {
    InstallStatus status;
    auto card = install_card(status);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, "Running from the download");
    // With nothing installed, the card offers installing for sign-in.
    EXPECT_TRUE(card->action.is<Action::InstallForSignIn>());

    status.installed = true;
    card = install_card(status);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->subtitle, "no startup entry");
    EXPECT_TRUE(card->action.is<Action::RegisterLogonTask>());

    status.run_entry = true; // a Run entry without a logon task is enough
    EXPECT_FALSE(install_card(status));
    status.run_entry = false;
    status.task = true;
    EXPECT_FALSE(install_card(status));
}

TEST(DashboardCounts, CountAppliedAndUsableOpenRows) {
    const auto& rows = tweak_catalog();
    // Applied counts 1. Open rows that fit or carry a caution count, even one that needs an
    // administrator, so rows 1 and 4 give 2. The unavailable row and the Unknown row count for
    // neither.
    const std::vector<TweakStatus> statuses{
        status_of(rows[0], TweakState::Applied),
        status_of(rows[1], TweakState::NotApplied),
        status_of(rows[2], TweakState::NotApplied, TweakFit::unavailable("no")),
        status_of(rows[3], TweakState::Unknown),
        status_of(rows[4], TweakState::NotApplied, TweakFit::caution("maybe"), true),
    };
    EXPECT_EQ(dashboard_counts(statuses), (DashboardCounts{1, 2}));
}

TEST(DashboardDisk, UnknownSizeIsNotFull) {
    // No volumes at all gives a use of 0, but a system volume with a total of 0 gives no value.
    EXPECT_FLOAT_EQ(*system_disk_use(MachineFacts{}), 0.0f);
    EXPECT_FALSE(system_disk_use(with_system_volume(0, 0)));
    // 200 total with 50 free is 150 / 200 = 0.75 in use.
    EXPECT_FLOAT_EQ(*system_disk_use(with_system_volume(200, 50)), 0.75f);
    // A free figure above the total cannot make the use negative.
    EXPECT_FLOAT_EQ(*system_disk_use(with_system_volume(100, 150)), 0.0f);
}

TEST(DashboardDisk, TheDiskGaugeTargetOfAnUnknownSizeIsEmpty) {
    // Where the disk use is unknown, the third gauge's target falls back to 0.
    EXPECT_FLOAT_EQ(gauge_targets(LiveSample{}, with_system_volume(0, 0), 100).gauges[2], 0.0f);
    EXPECT_FLOAT_EQ(gauge_targets(LiveSample{}, with_system_volume(100, 25), 100).gauges[2], 0.75f);
}

TEST(DashboardTiles, ColoursAndTexts) {
    struct Case {
        DashboardCounts counts;
        bool elevated;
        float timer;
        std::optional<float> disk;
        Rgba tweaks, admin, timer_colour, storage;
        std::string timer_text, storage_text;
    };
    // Storage turns AMBER at 90 % and RED at 91 %, and with no disk use it reads size unknown in
    // MUTED. Zero applied rows with open ones, standard rights and a 15.625 ms timer turn the
    // first three tiles AMBER.
    const Case cases[] = {
        {{3, 0}, true, 1.05f, 0.9f, LIME, LIME, LIME, AMBER, "1.05 ms", "90% full"},
        {{0, 2}, false, 15.625f, 0.91f, AMBER, AMBER, AMBER, RED, "15.62 ms", "91% full"},
        {{0, 0}, true, 0.0f, 0.75f, LIME, LIME, LIME, LIME, "0.00 ms", "75% full"},
        {{0, 0}, true, 0.5f, 0.0f, LIME, LIME, LIME, LIME, "0.50 ms", "0% full"},
        {{0, 0}, true, 0.5f, std::nullopt, LIME, LIME, LIME, MUTED, "0.50 ms", "size unknown"},
    };
    for (const auto& c : cases) {
        // The fourth argument, 16, becomes the value of the thread tile.
        const auto tiles = overview_tiles(c.counts, c.elevated, c.timer, 16, c.disk);
        EXPECT_EQ(tiles[0].colour, c.tweaks);
        EXPECT_EQ(tiles[0].value, std::to_string(c.counts.applied) + " live");
        EXPECT_EQ(tiles[1].value, c.elevated ? "elevated" : "standard");
        EXPECT_EQ(tiles[1].colour, c.admin);
        EXPECT_EQ(tiles[2].value, c.timer_text);
        EXPECT_EQ(tiles[2].colour, c.timer_colour);
        EXPECT_EQ(tiles[3].value, "16 thr");
        EXPECT_EQ(tiles[4].value, c.storage_text);
        EXPECT_EQ(tiles[4].colour, c.storage);
    }
    // The disk gauge uses its own colours: BLUE at 0.9, RED just past it.
    EXPECT_EQ(disk_gauge_colour(0.9f), BLUE);
    EXPECT_EQ(disk_gauge_colour(0.91f), RED);
}

TEST(DashboardScore, ColourAndVerdictUseTheirOwnBands) {
    struct Case {
        std::uint32_t score;
        Rgba colour;
        std::string_view word;
    };
    // Colour and verdict cut at different scores. The colour is LIME from 85, AMBER from 55 and
    // RED below that. The verdict is Locked in from 90, Solid from 75, Left on the table from 55
    // and Needs work below that.
    const Case cases[] = {
        {100, LIME, "Locked in"},
        {90, LIME, "Locked in"},
        {89, LIME, "Solid"},
        {85, LIME, "Solid"},
        {84, AMBER, "Solid"},
        {75, AMBER, "Solid"},
        {74, AMBER, "Left on the table"},
        {60, AMBER, "Left on the table"},
        {59, RED, "Left on the table"},
        {55, RED, "Left on the table"},
        {54, RED, "Needs work"},
        {0, RED, "Needs work"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(score_colour(c.score), c.colour) << c.score;
        EXPECT_EQ(machine_verdict(c.score), c.word) << c.score;
    }
}

TEST(DashboardTelemetry, SentencesAndLine) {
    // One takes the singular change; zero takes the plural.
    EXPECT_EQ(changes_sentence(1, 0), "1 change available, 0 recorded in the journal");
    EXPECT_EQ(changes_sentence(0, 3), "0 changes available, 3 recorded in the journal");
    EXPECT_EQ(core_timer_line(16, 8, 0.5f),
              "16 logical threads  |  8 physical cores  |  timer 0.50 ms");
    // For 1000 px the bands are 553 and 433 wide, 986 in all, which leaves 14 px between them.
    const auto band = band_widths(1000);
    EXPECT_FLOAT_EQ(band.left, 553);
    EXPECT_FLOAT_EQ(band.right, 433);
}

TEST(DashboardTelemetry, ClockChartRescaling) {
    const std::vector<float> steady(5, 3600.0f);
    // A flat series has no range and is drawn at half height.
    for (const float v : rescale_clock(steady))
        EXPECT_FLOAT_EQ(v, 0.5f);
    const std::vector<float> one{4000.0f};
    // A single value is returned as it was, not rescaled.
    EXPECT_EQ(rescale_clock(one), one);
    EXPECT_TRUE(rescale_clock(std::vector<float>{}).empty());
    const std::vector<float> moving{3000, 4000, std::nanf(""), 3500};
    // The NaN sample is left out of the range, so 3000 maps to 0, 4000 to 1 and 3500 to 0.5.
    const auto scaled = rescale_clock(moving);
    EXPECT_FLOAT_EQ(scaled[0], 0.0f);
    EXPECT_FLOAT_EQ(scaled[1], 1.0f);
    EXPECT_FLOAT_EQ(scaled[3], 0.5f);
    // A small swing is drawn against 2 % of the clock, not stretched to full height.
    const auto small = rescale_clock(std::vector<float>{4000, 4040});
    // The swing of 40 is under 2 % of 4040, which is 80.8, so 80.8 is the range used and the top
    // sample sits at 40 / 80.8.
    EXPECT_FLOAT_EQ(small[1], 40.0f / 80.8f);
}

TEST(DashboardMachineCard, Rows) {
    MachineFacts facts = with_system_volume(1ull << 40, 1ull << 39);
    facts.cpu_name = "Intel(R) Core(TM) i7 CPU  920";
    facts.gpus = {{"Intel UHD", "31.0", {}, 0, true, GpuVendor::Intel},
                  {"  GeForce RTX 4070 ", "552.22", {}, 0, false, GpuVendor::Nvidia}};
    facts.memory_channels = 2;
    facts.total_memory = 32ull << 30;
    facts.display = DisplayMode{2560, 1440, 60, 144, 32};
    facts.windows_name = "Windows 11 Pro";
    facts.build = 22631;
    facts.ubr = 3447;
    auto rows = machine_rows(facts);
    // The CPU name loses (R), (TM), the word CPU and the doubled space.
    EXPECT_EQ(rows[0].value, "Intel Core i7 920");
    // The GPU row takes the entry whose flag is false over the first entry and trims its spaces;
    // the driver row below is dim.
    EXPECT_EQ(rows[1].value, "GeForce RTX 4070");
    EXPECT_EQ(rows[2].value, "552.22");
    EXPECT_EQ(rows[2].colour, TEXT_DIM);
    EXPECT_EQ(rows[3].value, "32.0 GiB dual channel");
    EXPECT_EQ(rows[4].value, "2560x1440 @ 60 Hz");
    // At 60 Hz the display row is AMBER with 144 in the mode, and TEXT once that figure is 75.
    EXPECT_EQ(rows[4].colour, AMBER);
    // Half of 1 TiB free reads as 512 GiB free of 1.0 TiB.
    EXPECT_EQ(rows[5].value, "512 GiB free of 1.0 TiB");
    EXPECT_EQ(rows[6].value, "Windows 11 Pro 22631.3447");

    facts.display = DisplayMode{1920, 1080, 60, 75, 32};
    facts.memory_channels = 1;
    facts.ubr = 0;
    facts.gpus = {{"Intel UHD", "31.0", {}, 0, true, GpuVendor::Intel}};
    rows = machine_rows(facts);
    EXPECT_EQ(rows[1].value, "Intel UHD");
    // With one channel the memory row drops the channel word, and a UBR of 0 is left off the build
    // number.
    EXPECT_EQ(rows[3].value, "32.0 GiB");
    EXPECT_EQ(rows[4].colour, TEXT);
    EXPECT_EQ(rows[6].value, "Windows 11 Pro 22631");

    rows = machine_rows(MachineFacts{});
    // Empty facts give a dash for missing values and an empty driver text.
    EXPECT_EQ(rows[1].value, "-");
    EXPECT_EQ(rows[2].value, "");
    EXPECT_EQ(rows[4].value, "-");
    EXPECT_EQ(rows[5].value, "-");
}

TEST(DashboardMachineCard, ReadyListTakesTheFirstThreePerUserRows) {
    const auto& rows = tweak_catalog();
    std::vector<TweakStatus> statuses{
        status_of(rows[0], TweakState::NotApplied, TweakFit::fits(), true),
        status_of(rows[1], TweakState::Applied),
        status_of(rows[2], TweakState::NotApplied),
        status_of(rows[3], TweakState::NotApplied, TweakFit::unavailable("no")),
        status_of(rows[4], TweakState::Unknown),
        status_of(rows[5], TweakState::NotApplied),
        status_of(rows[6], TweakState::NotApplied),
        status_of(rows[7], TweakState::NotApplied),
    };
    // Rows 2, 5, 6 and 7 are open, fit and need no administrator, so the total is 4 and the list
    // holds the first three. Row 0 needs an administrator, row 1 is applied, row 3 is unavailable
    // and row 4 is Unknown.
    const auto ready = ready_to_apply(statuses);
    ASSERT_EQ(ready.rows.size(), 3u);
    EXPECT_EQ(ready.total, 4u);
    EXPECT_EQ(ready.rows[0]->tweak, &rows[2]);
    EXPECT_EQ(ready.rows[2]->tweak, &rows[6]);

    statuses.resize(2); // only a row that needs an administrator is left open
    EXPECT_TRUE(ready_to_apply(statuses).rows.empty());
}

TEST(DashboardFindings, WorstFirstAtMostSixAndNoFixForAppliedRows) {
    const auto& rows = tweak_catalog();
    FindingsReport report;
    // Ten findings: two FixNow, three WorthFixing, four Note and one Good.
    const FindingLevel levels[] = {FindingLevel::Note,        FindingLevel::Good,
                                   FindingLevel::FixNow,      FindingLevel::WorthFixing,
                                   FindingLevel::Note,        FindingLevel::FixNow,
                                   FindingLevel::WorthFixing, FindingLevel::Note,
                                   FindingLevel::Note,        FindingLevel::WorthFixing};
    for (int i = 0; i < 10; ++i) {
        auto finding =
            Finding::create("f" + std::to_string(i), levels[i], "t" + std::to_string(i), "");
        report.findings.push_back(finding);
    }
    report.findings[2].tweak = std::string(rows[0].id); // applied: no fix
    report.findings[5].tweak = std::string(rows[1].id); // open: fix
    report.findings[3].tweak = "no.such-row";
    report.findings[6].tweak = "";
    const std::vector<TweakStatus> statuses{status_of(rows[0], TweakState::Applied),
                                            status_of(rows[1], TweakState::NotApplied)};
    // The Good finding is not open, which leaves 9. Rows are ordered by level, keep list order
    // within a level and stop at six: t2, t5, then t3, t6, t9, then t0.
    const auto view = findings_view(report, statuses);
    EXPECT_EQ(view.open, 9u);
    ASSERT_EQ(view.rows.size(), 6u);
    const char* order[] = {"t2", "t5", "t3", "t6", "t9", "t0"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(view.rows[i].finding->title, order[i]);
    // fix_id is set only for a known row that is not applied; the applied row, the unknown id and
    // the empty id get none.
    EXPECT_FALSE(view.rows[0].fix_id);
    ASSERT_TRUE(view.rows[1].fix_id);
    EXPECT_EQ(*view.rows[1].fix_id, rows[1].id);
    EXPECT_FALSE(view.rows[2].fix_id);
    EXPECT_FALSE(view.rows[3].fix_id);
    // FixNow rows show RED and Note rows BLUE.
    EXPECT_EQ(view.rows[0].colour, RED);
    EXPECT_EQ(view.rows[2].level_word, "Worth fixing");
    EXPECT_EQ(view.rows[5].colour, BLUE);
}

} // namespace
} // namespace varnowlet::gui
