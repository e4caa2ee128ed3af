/*
 * Tests the Tweaks screen's view helpers on statuses built in memory, so no machine is read. Rows
 * pairs each Tweak with a TweakStatus that points back at it. sample_rows fills five rows over the
 * Power, Latency and Shell categories. Most tests hand those statuses, an elevation flag and
 * sometimes a filter to one helper, then check the tags, lists, chips, counts or click targets it
 * returns. The starting-point tests instead build statuses for every row of tweak_catalog() and
 * check the cards and the opened plan against sums taken over that catalogue.
 */
#include <gtest/gtest.h>

#include <deque>

#include "screens/tweaks.h"
#include "tweaks/catalogue.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// A small catalogue of its own: two power rows, two latency rows, one shell row.
struct Rows {
    // A deque, because each status keeps &tweaks.back(). Adding at the end of a deque leaves
    // earlier elements where they are, while a growing vector could move them and leave the
    // earlier statuses pointing at freed memory.
    std::deque<Tweak> tweaks;
    // One status per tweak, in the same order, so index i here belongs to the i-th add call.
    std::vector<TweakStatus> statuses;

    // Adds a row that by default fits, needs no administrator rights and is Safe; summary and why
    // get fixed text.
    void add(std::string_view id, std::string_view title, TweakCategory category, TweakState state,
             TweakFit fit = TweakFit::fits(), bool admin = false, Risk risk = Risk::Safe) {
        Tweak& tweak = tweaks.emplace_back();
        tweak.id = id;
        tweak.title = title;
        tweak.summary = "summary";
        tweak.why = "why";
        tweak.category = category;
        tweak.risk = risk;
        // The status fields go in order: fit, an empty string, state, the tweak pointer and the
        // admin flag. The pointer is taken after emplace_back, so it is this row's tweak.
        statuses.push_back({fit, "", state, &tweaks.back(), admin});
    }
};

// Indices used below: 0 power.plan on, 1 power.throttle off but admin-only, 2 latency.timer off, 3
// latency.hpet unknown and unavailable, 4 shell.tips unknown.
Rows sample_rows() {
    Rows rows;
    rows.add("power.plan", "High performance plan", TweakCategory::Power, TweakState::Applied);
    rows.add("power.throttle", "Throttling off", TweakCategory::Power, TweakState::NotApplied,
             TweakFit::fits(), true);
    rows.add("latency.timer", "Timer coalescing", TweakCategory::Latency, TweakState::NotApplied);
    rows.add("latency.hpet", "HPET", TweakCategory::Latency, TweakState::Unknown,
             TweakFit::unavailable("not on this board"));
    rows.add("shell.tips", "Tips off", TweakCategory::Shell, TweakState::Unknown);
    return rows;
}

TEST(TweakRowView, TagsNotesAndOffers) {
    Rows rows = sample_rows();
    // Rows 5 and 6 add an admin-only row already on and an unavailable row that is nevertheless
    // on.
    rows.add("x.locked-applied", "Applied admin row", TweakCategory::Input, TweakState::Applied,
             TweakFit::fits(), true);
    rows.add("x.unsupported-on", "Unsupported but on", TweakCategory::Input, TweakState::Applied,
             TweakFit::unavailable("no pen"));
    struct Case {
        std::size_t row;
        bool elevated;
        std::string_view tag;
        Rgba colour;
        bool locked, apply, revert, admin_pill;
        bool standard_note;
    };
    // Example: row 1 needs admin, so unelevated it is LOCKED in amber with the admin pill and the
    // standard-user note; elevated, it is a plain OFF row offering apply. Rows 5 and 6 stay locked
    // yet both offer revert, because they are already on.
    const Case cases[] = {
        {0, false, "APPLIED", LIME, false, false, true, false, false},
        {1, false, "LOCKED", AMBER, true, false, false, true, true},
        {1, true, "OFF", MUTED, false, true, false, false, false},
        {2, false, "OFF", MUTED, false, true, false, false, false},
        {3, true, "UNSUPPORTED", RED, true, false, false, false, false},
        {4, false, "UNKNOWN", AMBER, false, true, false, false, false},
        {5, false, "APPLIED", LIME, true, false, true, true, true},
        {6, true, "UNSUPPORTED", RED, true, false, true, false, false},
    };
    for (const auto& c : cases) {
        // The last two arguments are the ticked ids and the open row's id; both are empty, so
        // ticked and open play no part in these cases.
        const auto view = tweak_row_view(rows.statuses[c.row], c.elevated, {}, std::nullopt);
        EXPECT_EQ(view.tag, c.tag) << c.row;
        EXPECT_EQ(view.tag_colour, c.colour) << c.row;
        EXPECT_EQ(view.locked, c.locked) << c.row;
        EXPECT_EQ(view.offer_apply, c.apply) << c.row;
        EXPECT_EQ(view.offer_revert, c.revert) << c.row;
        EXPECT_EQ(view.admin_pill, c.admin_pill) << c.row;
        // True only when a note is present and equals standard_user_note; row 3's note is its
        // unavailable reason instead, checked next.
        EXPECT_EQ(view.note && *view.note == standard_user_note, c.standard_note) << c.row;
    }
    EXPECT_EQ(*tweak_row_view(rows.statuses[3], false, {}, std::nullopt).note, "not on this board");
    // Listing the row's id among the ticked ids and naming it as the open id sets both flags on
    // the view.
    const auto ticked = tweak_row_view(rows.statuses[0], false, {"power.plan"},
                                       std::optional<std::string>("power.plan"));
    EXPECT_TRUE(ticked.ticked);
    EXPECT_TRUE(ticked.open);
}

// Runs tweak_list with no ticks and no open row, and returns each item's tweak id in list order;
// every item carries a row, with a heading only sometimes attached.
std::vector<std::string_view> listed_ids(const Rows& rows, TweakListFilters filters,
                                         bool elevated = false) {
    std::vector<std::string_view> ids;
    for (const auto& item : tweak_list(rows.statuses, filters, elevated, {}, std::nullopt))
        ids.push_back(item.row.status->tweak->id);
    return ids;
}

TEST(TweakList, StateFilterCategoryAndFind) {
    const Rows rows = sample_rows();
    using Ids = std::vector<std::string_view>;
    // Filter fields are find text, state index and category. With 255 as the category all five
    // rows pass, and state 0 keeps every state. State 1 keeps rows that are on, 2 rows that could
    // be switched on now (the unknown shell row included), and 3 rows that cannot change: throttle
    // needs admin and hpet does not fit.
    EXPECT_EQ(listed_ids(rows, {"", 0, 255}).size(), 5u);
    EXPECT_EQ(listed_ids(rows, {"", 1, 255}), (Ids{"power.plan"}));
    EXPECT_EQ(listed_ids(rows, {"", 2, 255}), (Ids{"latency.timer", "shell.tips"}));
    EXPECT_EQ(listed_ids(rows, {"", 3, 255}), (Ids{"power.throttle", "latency.hpet"}));
    // Elevated, the admin-only throttle row leaves state 3 and joins state 2.
    EXPECT_EQ(listed_ids(rows, {"", 2, 255}, true),
              (Ids{"power.throttle", "latency.timer", "shell.tips"}));
    // Category 1 keeps just the two latency rows, in catalogue order.
    EXPECT_EQ(listed_ids(rows, {"", 0, 1}), (Ids{"latency.timer", "latency.hpet"}));
    // Blanks only keep everything; capitals find the category name and ids alike.
    EXPECT_EQ(listed_ids(rows, {"  \t", 0, 255}).size(), 5u);
    EXPECT_EQ(listed_ids(rows, {" LATENCY ", 0, 255}), (Ids{"latency.timer", "latency.hpet"}));
    // A part of an id is enough to match, and text that matches nothing leaves an empty list.
    EXPECT_EQ(listed_ids(rows, {"throttl", 0, 255}), (Ids{"power.throttle"}));
    EXPECT_TRUE(listed_ids(rows, {"nothing like it", 0, 255}).empty());
}

TEST(TweakList, HeadingsCountTheWholeCategory) {
    const Rows rows = sample_rows();
    // Only latency.timer and shell.tips pass state 2, and each opens its own category, so both
    // carry a heading.
    const auto items = tweak_list(rows.statuses, {"", 2, 255}, false, {}, std::nullopt);
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items[0].heading);
    EXPECT_EQ(items[0].heading->title, "Latency and scheduling");
    // The subtitle counts the whole category, not the rows shown: latency has timer and hpet,
    // neither on, so it reads 0 of 2 though only one row is listed.
    EXPECT_EQ(items[0].heading->subtitle, "0 of 2 on");
    ASSERT_TRUE(items[1].heading);
    EXPECT_EQ(items[1].heading->title, "Windows shell");

    const auto all = tweak_list(rows.statuses, {"", 0, 255}, false, {}, std::nullopt);
    // Unfiltered, power.plan opens the list with power's 1 of 2 on. power.throttle follows in the
    // same category, so it gets no heading.
    EXPECT_EQ(all[0].heading->subtitle, "1 of 2 on");
    EXPECT_FALSE(all[1].heading);
    // With 0 as the category, no item carries a heading.
    for (const auto& item : tweak_list(rows.statuses, {"", 0, 0}, false, {}, std::nullopt))
        EXPECT_FALSE(item.heading);
}

TEST(TweakList, RowClickTargets) {
    // With 100 and 900 as the other arguments: no x gives Details, 130 the tick box, 160 details,
    // 700 the actions area, and 895 details again.
    EXPECT_EQ(row_click_target(std::nullopt, 100, 900), RowClick::Details);
    EXPECT_EQ(row_click_target(130, 100, 900), RowClick::TickBox);
    EXPECT_EQ(row_click_target(160, 100, 900), RowClick::Details);
    EXPECT_EQ(row_click_target(700, 100, 900), RowClick::Actions);
    EXPECT_EQ(row_click_target(895, 100, 900), RowClick::Details);
}

TEST(TweakFilterCard, CountsChipsAndSummary) {
    Rows rows = sample_rows();
    // Two more rows: a Safe latency row that needs admin, and a Moderate-risk power row that is
    // per-user, making seven in all.
    rows.add("latency.safe-admin", "Safe admin", TweakCategory::Latency, TweakState::NotApplied,
             TweakFit::fits(), true);
    rows.add("power.moderate", "Moderate", TweakCategory::Power, TweakState::NotApplied,
             TweakFit::fits(), false, Risk::Moderate);
    const auto counts = catalogue_counts(rows.statuses, false);
    // Safe: fits, exactly not applied, safe and per-user; the unknown shell row is not counted.
    EXPECT_EQ(counts, (CatalogueCounts{7, 1, 3, 3, 1}));
    // Elevation leaves the safe count at 1, so the two admin rows stay out whatever the rights.
    EXPECT_EQ(catalogue_counts(rows.statuses, true).safe, 1u);

    const TweakListFilters find{"timer", 0, 255};
    // Only latency.timer matches "timer", so every chip counts within that match. The All chip is
    // selected because the state index is 0.
    const auto states = state_chips(rows.statuses, find, false);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[0].label, "All 1");
    EXPECT_TRUE(states[0].selected);
    EXPECT_EQ(states[2].label, "Off 1");
    EXPECT_EQ(states[3].hover, "only what this machine or this window cannot change");

    // The selected category keeps its chip at 0; others with nothing to show lose theirs.
    const auto chips = category_chips(rows.statuses, {"timer", 0, 5}, false);
    // Category 5 is the shell chip here: nothing matches it, yet it stays and is selected, while
    // power, with no match and not selected, is dropped.
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].label, "All 1");
    EXPECT_EQ(chips[1].label, "Latency and scheduling 1");
    EXPECT_EQ(chips[2].label, "Windows shell 0");
    EXPECT_TRUE(chips[2].selected);

    // shown_count gives the one row passing the find filter; the summary joins it with the total,
    // on, open and locked from counts.
    EXPECT_EQ(catalogue_summary(shown_count(rows.statuses, find, false), counts),
              "1 of 7 - 1 on - 3 open - 3 locked");
}

TEST(TweakFilterCard, ApplySelectedCountsOnlyRowsNotOn) {
    const Rows rows = sample_rows();
    // power.plan is already on and "gone" names no row, so only latency.timer is counted.
    EXPECT_EQ(pending_selection_count(rows.statuses, {"power.plan", "latency.timer", "gone"}), 1u);
}

TEST(StartingPoints, MachineWordAndSuggestion) {
    struct Case {
        bool vm, handheld, tablet, laptop, discrete;
        std::string_view word, suggested;
    };
    // Precedence shown: a virtual machine wins over laptop and GPU, handheld and tablet come
    // before laptop, and a desktop is suggested competitive only when it has a discrete GPU.
    const Case cases[] = {
        {true, false, false, true, true, "Virtual machine", "safe-start"},
        {false, true, false, true, true, "Handheld", "small-laptop"},
        {false, false, true, false, false, "Tablet", "small-laptop"},
        {false, false, false, true, true, "Laptop", "small-laptop"},
        {false, false, false, false, true, "Desktop", "competitive"},
        {false, false, false, false, false, "Desktop", "small-laptop"},
    };
    for (const auto& c : cases) {
        MachineFacts facts;
        facts.virtual_machine = c.vm;
        facts.handheld = c.handheld;
        facts.tablet = c.tablet;
        facts.laptop = c.laptop;
        // One GPU entry marks the discrete case; otherwise the list stays empty.
        if (c.discrete) facts.gpus.push_back({"dGPU", "1", {}, 0, false, GpuVendor::Nvidia});
        EXPECT_EQ(machine_word(facts), c.word);
        // Even with no statuses there are five cards, and exactly one is marked suggested.
        const auto cards = starting_point_cards({}, facts, false, std::nullopt);
        ASSERT_EQ(cards.size(), 5u);
        std::size_t suggested = 0;
        for (const auto& card : cards) {
            if (!card.suggested) continue;
            ++suggested;
            EXPECT_EQ(card.tmpl->id, c.suggested);
        }
        EXPECT_EQ(suggested, 1u);
    }
}

// Statuses for the real catalogue: everything fits and is off, per-user.
std::vector<TweakStatus> catalogue_statuses(TweakState state) {
    // Every row fits and has the given state; admin_needed comes from needs_elevation for that
    // tweak.
    std::vector<TweakStatus> statuses;
    for (const auto& tweak : tweak_catalog())
        statuses.push_back({TweakFit::fits(), "", state, &tweak, needs_elevation(tweak)});
    return statuses;
}

TEST(StartingPoints, PlannedFromTheStatusesHeld) {
    auto statuses = catalogue_statuses(TweakState::NotApplied);
    const auto& catalogue = tweak_catalog();
    std::size_t admin_rows = 0;
    for (const auto& s : statuses)
        admin_rows += s.admin_needed ? 1 : 0;

    // Unelevated, the last card is "everything": with nothing on, each catalogue row is either to
    // apply or blocked, and blocked equals the admin rows.
    auto cards = starting_point_cards(statuses, MachineFacts{}, false, std::nullopt);
    const auto& everything = cards.back();
    EXPECT_EQ(everything.tmpl->id, "everything");
    EXPECT_EQ(everything.to_apply + everything.blocked, catalogue.size());
    EXPECT_EQ(everything.blocked, admin_rows);
    EXPECT_EQ(everything.on, 0u);

    // Elevated, no row is blocked, so every row is to apply.
    cards = starting_point_cards(statuses, MachineFacts{}, true, std::nullopt);
    EXPECT_EQ(cards.back().to_apply, catalogue.size());

    // A row already on is "on" whatever its fit or rights.
    statuses[0].state = TweakState::Applied;
    statuses[0].fit = TweakFit::unavailable("no");
    statuses[0].admin_needed = true;
    statuses[1].fit = TweakFit::unavailable("not here");
    statuses[1].admin_needed = false;
    // Row 0 is on even though it does not fit and needs admin. Row 1 is blocked by its fit and
    // carries the fit's reason.
    const auto open = open_plan_view(statuses, false, std::string("everything"));
    ASSERT_TRUE(open);
    // Tags are padded to one width, eight characters for both "on" and "blocked".
    EXPECT_EQ(open->rows[0].tag, "on      ");
    EXPECT_EQ(open->rows[0].tag_colour, MUTED);
    EXPECT_EQ(open->rows[1].tag, "blocked ");
    ASSERT_TRUE(open->rows[1].reason);
    EXPECT_EQ(*open->rows[1].reason, "not here");
    // Expected blocked: row 1 by its fit, row 0 not at all since it is on, and each later row only
    // if it needs admin.
    std::size_t blocked = 1; // row 1
    for (std::size_t i = 2; i < statuses.size(); ++i)
        blocked += statuses[i].admin_needed ? 1 : 0;
    EXPECT_EQ(open->blocked, blocked);
}

TEST(StartingPoints, OpenPlanRiskAndUnknownIds) {
    auto statuses = catalogue_statuses(TweakState::Applied);
    auto open = open_plan_view(statuses, true, std::string("everything"));
    ASSERT_TRUE(open);
    // With every row already on, nothing is to apply, and the risk and restart flag stay at Safe
    // and false, so both are taken over rows still to apply.
    EXPECT_EQ(open->to_apply, 0u);
    EXPECT_EQ(open->risk, Risk::Safe);
    EXPECT_FALSE(open->needs_restart);

    statuses = catalogue_statuses(TweakState::NotApplied);
    open = open_plan_view(statuses, true, std::string("everything"));
    // Expected values: the highest risk and whether any row needs a restart, over the whole
    // catalogue, since every row is now to apply.
    Risk highest = Risk::Safe;
    bool restart = false;
    for (const auto& tweak : tweak_catalog()) {
        highest = std::max(highest, tweak.risk);
        restart = restart || tweak.needs_restart;
    }
    EXPECT_EQ(open->risk, highest);
    EXPECT_EQ(open->needs_restart, restart);
    // An unknown plan id and no id both give no view.
    EXPECT_FALSE(open_plan_view(statuses, true, std::string("no-such-bundle")));
    EXPECT_FALSE(open_plan_view(statuses, true, std::nullopt));
}

} // namespace
} // namespace varnowlet::gui
