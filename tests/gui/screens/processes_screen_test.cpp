/*
 * Checks the Processes screen's helpers. They turn a priority class and an affinity mask into
 * short cells, and a CPU figure into a machine share with text and colour. They also build the
 * per-row view with its rule marker and hovers, choose which rows the find text and orphan switch
 * show and in what order, and write the subtitles. The two-step close ties its confirmation to one
 * process instance. The row helper sets only pid, name, cpu and working set.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "screens/processes.h"
#include "screens/screen_parts.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

ProcessRow row(std::uint32_t pid, std::string name, float cpu = 0, std::uint64_t ws = 0) {
    ProcessRow r;
    r.pid = pid;
    r.name = std::move(name);
    r.cpu = cpu;
    r.working_set = ws;
    return r;
}

// Maps the indices from shown_processes back to names, so each case can compare contents and order
// in one check.
std::vector<std::string> names_of(const std::vector<ProcessRow>& rows,
                                  const std::vector<std::size_t>& shown) {
    std::vector<std::string> names;
    for (auto i : shown)
        names.push_back(rows[i].name);
    return names;
}

TEST(ProcessesCells, LevelFromPriorityClass) {
    struct Case {
        std::uint32_t priority_class;
        std::uint8_t level;
        std::string_view cell;
    };
    // Values not in the table, including 0 and 0x60, fall back to level 2, "norm"; two distinct
    // values share level 4.
    const Case cases[] = {{0x40, 0, "idle"},    {0x4000, 1, "low"}, {0x20, 2, "norm"},
                          {0x8000, 3, "above"}, {0x80, 4, "high"},  {0x100, 4, "high"},
                          {0x2000, 2, "norm"},  {0x200, 2, "norm"}, {0, 2, "norm"},
                          {0x60, 2, "norm"}};
    for (const auto& c : cases) {
        EXPECT_EQ(process_level(c.priority_class), c.level) << c.priority_class;
        EXPECT_EQ(process_level_cell(process_level(c.priority_class)), c.cell);
    }
}

TEST(ProcessesCells, CoresFollowTheMachinesMasks) {
    struct Case {
        std::uint64_t affinity, performance, efficiency;
        std::uint8_t cores;
    };
    // An affinity equal to the performance mask gives 1 and one equal to the efficiency mask gives
    // 2. Spanning both, zero, a subset such as 0x03, or a zero efficiency mask gives 0, "all".
    const Case cases[] = {
        {0x0F, 0x0F, 0xF0, 1}, {0xF0, 0x0F, 0xF0, 2}, {0xFF, 0x0F, 0xF0, 0},
        {0, 0x0F, 0xF0, 0},    {0x0F, 0x0F, 0, 0},    {0x03, 0x0F, 0xF0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(process_cores(c.affinity, c.performance, c.efficiency), c.cores);
    EXPECT_EQ(process_cores_cell(1), "P");
    EXPECT_EQ(process_cores_cell(2), "E");
    EXPECT_EQ(process_cores_cell(0), "all");
}

TEST(ProcessesCells, ShareTextAndColour) {
    // The share is cpu divided by the processor count: 100 over 8 is 12.5.
    EXPECT_FLOAT_EQ(machine_share(100, 8), 12.5f);
    EXPECT_FLOAT_EQ(machine_share(37, 0), 37.0f); // no count reported: one processor
    struct Case {
        float share;
        std::string text;
        Rgba colour;
    };
    // Text has one decimal, padded to five characters, and 100.0% runs wider. Colour steps are
    // MUTED below 2, TEXT from 2, AMBER from 15 and RED from 50. 1.99 prints as " 2.0%" but stays
    // muted, so the colour uses the unrounded share.
    const Case cases[] = {{0.0f, " 0.0%", MUTED},  {1.99f, " 2.0%", MUTED}, {2.0f, " 2.0%", TEXT},
                          {14.9f, "14.9%", TEXT},  {15.0f, "15.0%", AMBER}, {50.0f, "50.0%", RED},
                          {100.0f, "100.0%", RED}, {0.25f, " 0.2%", MUTED}};
    for (const auto& c : cases) {
        EXPECT_EQ(share_cell(c.share), c.text) << c.share;
        EXPECT_EQ(share_colour(c.share), c.colour) << c.share;
    }
}

TEST(ProcessesRowView, MarkerRuleMemoryAndHovers) {
    MachineFacts facts;
    facts.logical_processors = 8;
    std::vector<Rule> rules{Rule::new_rule("game.exe")};
    // 3u << 20 bytes of working set is 3 MiB, and private bytes of 0 count as unknown.
    ProcessRow r = row(42, "Game.EXE", 100, 3u << 20);
    r.private_bytes = 0;
    r.path = "C:\\Games\\Game.exe";
    auto view = process_row_view(r, facts, rules);
    ASSERT_NE(view.rule, nullptr); // case does not matter for the rule
    // An enabled matching rule gives a lime marker. Disabling the rule removes the marker, and a
    // protected process then gets a faded muted marker and a dim name.
    EXPECT_EQ(view.marker, fade(LIME, 0.8f));
    EXPECT_EQ(view.memory_text, "3.0 MiB"); // working set when private bytes are unknown
    // A cpu of 100 over 8 logical processors is read as one full core and 12.5% of the machine.
    EXPECT_EQ(view.cpu_hover, "100.0% of one core, 12.5% of all 8 logical processors");
    EXPECT_EQ(view.path_hover, "C:\\Games\\Game.exe");

    rules[0].enabled = false;
    EXPECT_FALSE(process_row_view(r, facts, rules).marker);
    r.is_protected = true;
    view = process_row_view(r, facts, rules);
    EXPECT_EQ(view.marker, fade(MUTED, 0.5f));
    EXPECT_EQ(view.name_colour, TEXT_DIM);
    r.path.reset();
    EXPECT_EQ(process_row_view(r, facts, rules).path_hover, "");
    // Once private bytes are known, the memory hover gives both figures.
    r.private_bytes = 2048;
    EXPECT_EQ(process_row_view(r, facts, rules).memory_hover,
              "2.0 KiB private, 3.0 MiB working set including shared pages");
}

TEST(ProcessesTable, FindTextNarrowsTheRows) {
    std::vector<ProcessRow> rows{row(4120, "alpha.exe"), row(7, "b12.exe"), row(1234, "host.exe"),
                                 row(9, "child.exe"), row(11, "orphan.exe")};
    // child.exe and orphan.exe both have 1234 as parent, and only orphan.exe is flagged as
    // orphaned.
    rows[3].parent_pid = 1234;
    rows[4].parent_pid = 1234;
    rows[4].orphaned = true;
    struct Case {
        std::string find;
        bool orphans;
        std::vector<std::string> names;
    };
    // Plain text matches name or pid as a substring, ignoring case: "12" finds b12.exe by name,
    // and alpha.exe and host.exe by pids 4120 and 1234. A "pid:" query is trimmed, ignores case,
    // allows spaces and a leading plus, and matches the parent pid exactly. Empty, negative,
    // non-numeric or too-large numbers match nothing. The orphan switch keeps only orphaned rows.
    const Case cases[] = {
        {"", false, {"alpha.exe", "b12.exe", "host.exe", "child.exe", "orphan.exe"}},
        {"12", false, {"alpha.exe", "b12.exe", "host.exe"}},
        {"  PID:1234 ", false, {"child.exe", "orphan.exe"}},
        {"pid: +1234", false, {"child.exe", "orphan.exe"}},
        {"pid:1234", true, {"orphan.exe"}},
        {"pid:", false, {}},
        {"pid:-5", false, {}},
        {"pid:12a", false, {}},
        {"pid:99999999999", false, {}},
        {"HOST", false, {"host.exe"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names_of(rows, shown_processes(rows, c.find, c.orphans, 1)), c.names) << c.find;
}

TEST(ProcessesTable, OrdersAreStable) {
    std::vector<ProcessRow> rows{row(1, "b", 5, 10), row(2, "a", 5, 10), row(3, "C", 5, 20),
                                 row(4, "d", NAN, 30), row(5, "e", 9, 1)};
    // Sort 0 is cpu descending with the NaN row last, and ties go by byte order of name, so "C"
    // precedes "a". Sort 1 is working set descending, and the tie keeps input order, b before a.
    // Sort 2 is name in byte order.
    EXPECT_EQ(names_of(rows, shown_processes(rows, "", false, 0)),
              (std::vector<std::string>{"e", "C", "a", "b", "d"}));
    EXPECT_EQ(names_of(rows, shown_processes(rows, "", false, 1)),
              (std::vector<std::string>{"d", "C", "b", "a", "e"}));
    EXPECT_EQ(names_of(rows, shown_processes(rows, "", false, 2)),
              (std::vector<std::string>{"C", "a", "b", "d", "e"}));
}

TEST(ProcessesTable, CountsAndTexts) {
    std::vector<ProcessRow> rows{row(1, "a"), row(2, "b"), row(3, "c")};
    rows[0].orphaned = true;
    rows[1].orphaned = true;
    rows[1].is_protected = true; // listed by the switch, not counted for closing
    EXPECT_EQ(orphan_count(rows), 1u);
    EXPECT_EQ(shown_processes(rows, "", true, 0).size(), 2u);
    // The middle argument 1 selects the RAM wording, and 16 is the processor count named.
    EXPECT_EQ(processes_subtitle(3, 1, 16),
              "3 running - sorted by RAM - cpu is a share of all 16 logical processors, the same "
              "unit Task Manager uses");
    std::vector<Rule> rules{Rule::new_rule("a.exe"), Rule::new_rule("b.exe")};
    rules[1].enabled = false;
    // Only enabled rules are counted, and an empty list gives 0.
    EXPECT_EQ(rules_subtitle(rules), "1 active - enforced every 2 s");
    EXPECT_EQ(rules_subtitle({}), "0 active - enforced every 2 s");
    rows[0].parent_pid = 77;
    // The orphaned row's parent is marked gone, while a row left with parent 0 prints plainly.
    EXPECT_EQ(parent_caption(rows[0]), "PARENT 77 (GONE)");
    EXPECT_EQ(parent_caption(rows[2]), "PARENT 0");
    // The path's file name must match a listed name whole and regardless of case, so
    // steamwebhelper.exe is not excluded by steam.exe.
    EXPECT_TRUE(excluded_from_probalance({"steam.exe"}, "C:\\x\\Steam.EXE"));
    EXPECT_FALSE(excluded_from_probalance({"steam.exe"}, "steamwebhelper.exe"));
}

TEST(ProcessesTable, SelectionIsAPidThatTogglesAndSurvivesReordering) {
    // With no selection a pid is selected, the same pid clears it, and a different pid replaces
    // it.
    EXPECT_EQ(toggled_selection(std::nullopt, 7), 7u);
    EXPECT_EQ(toggled_selection(7u, 7), std::nullopt);
    EXPECT_EQ(toggled_selection(7u, 9), 9u);
    // The selected pid stays the selected row whatever the order and the find text.
    std::vector<ProcessRow> rows{row(7, "b", 1, 5), row(9, "a", 9, 1)};
    for (std::uint8_t sort = 0; sort < 3; ++sort) {
        const auto shown = shown_processes(rows, "", false, sort);
        // Since selection is a pid and not a row position, each order must hold pid 7 exactly
        // once.
        EXPECT_EQ(std::ranges::count_if(shown, [&](auto i) { return rows[i].pid == 7; }), 1);
    }
    EXPECT_TRUE(shown_processes(rows, "a", false, 0).size() == 1);
}

TEST(ProcessesClose, SecondClickOnTheSameProcessConfirms) {
    // Arming records the process by pid and creation time. A reused pid with another creation time
    // is not the armed process, so the first press on it re-arms. The second press closes and
    // clears armed.
    ProcessRow first = row(500, "tool.exe");
    first.creation_time = 111;
    std::optional<Leftover> armed;
    EXPECT_FALSE(press_close(armed, first)); // arms only
    ASSERT_TRUE(armed);
    ProcessRow reused = first;
    reused.creation_time = 222; // the pid now names another process
    EXPECT_FALSE(close_armed_for(armed, reused));
    EXPECT_FALSE(press_close(armed, reused)); // re-arms for the new one, closes nothing
    EXPECT_TRUE(press_close(armed, reused));
    EXPECT_FALSE(armed);
}

} // namespace
} // namespace varnowlet::gui
