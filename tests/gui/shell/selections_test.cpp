// Row filters and selections: the counts beside the switches agree with what the commands
// select, and the Processes find rule.
#include <gtest/gtest.h>

#include "shell/selections.h"

namespace varnowlet::gui {
namespace {

// Only id and risk are set; the other fields keep their defaults.
Tweak make_row(std::string_view id, Risk risk) {
    Tweak t;
    t.id = id;
    t.risk = risk;
    return t;
}

// The statuses keep pointers to these rows, so the rows live at namespace scope for the whole run.
// Apart from c.moderate every row is Risk::Safe; what sets the rest apart is given in statuses().
const Tweak safe_a = make_row("a.safe", Risk::Safe);
const Tweak safe_admin = make_row("b.admin", Risk::Safe);
const Tweak moderate = make_row("c.moderate", Risk::Moderate);
const Tweak unknown = make_row("d.unknown", Risk::Safe);
const Tweak applied = make_row("e.applied", Risk::Safe);
const Tweak unfit = make_row("f.unfit", Risk::Safe);

// Six statuses, one per case: plain open, admin needed, caution fit, Unknown state, Applied, and
// unavailable fit.
std::vector<TweakStatus> statuses() {
    auto status = [](const Tweak& t, TweakState state, bool admin,
                     TweakFit fit = TweakFit::fits()) {
        TweakStatus s;
        s.tweak = &t;
        s.state = state;
        s.admin_needed = admin;
        s.fit = fit;
        return s;
    };
    return {status(safe_a, TweakState::NotApplied, false),
            status(safe_admin, TweakState::NotApplied, true),
            status(moderate, TweakState::NotApplied, false, TweakFit::caution("laptop")),
            status(unknown, TweakState::Unknown, false),
            status(applied, TweakState::Applied, false),
            status(unfit, TweakState::NotApplied, false, TweakFit::unavailable("no"))};
}

// Not elevated: safe_open_ids keeps only a.safe. It leaves out the admin row, the moderate row,
// the Unknown and Applied rows and the unavailable row. open_row_ids still takes c.moderate, since
// a caution fit stays open. Here counts.off is 3: a.safe, c.moderate and d.unknown.
TEST(Selections, NotElevatedAnAdminRowIsLockedAndNeverSelected) {
    const auto rows = statuses();
    EXPECT_EQ(safe_open_ids(rows), (std::vector<std::string>{"a.safe"}));
    EXPECT_EQ(open_row_ids(rows, false), (std::vector<std::string>{"a.safe", "c.moderate"}));
    const TweakCounts counts = count_tweak_rows(rows, false);
    EXPECT_EQ(counts, (TweakCounts{6, 1, 3, 2, 1}));
    // The Off count holds the Unknown row; the selection does not.
    EXPECT_EQ(counts.off, open_row_ids(rows, false).size() + 1);
}

// Elevation adds b.admin to the open rows but not to safe_open_ids, which takes no elevation flag.
// Filter 2 passes the admin row only when elevated. Filter 3 passes it without elevation but
// rejects the Applied row.
TEST(Selections, ElevatedTheAdminRowIsOpenButStillNotSafe) {
    const auto rows = statuses();
    EXPECT_EQ(open_row_ids(rows, true),
              (std::vector<std::string>{"a.safe", "b.admin", "c.moderate"}));
    EXPECT_EQ(safe_open_ids(rows), (std::vector<std::string>{"a.safe"}));
    EXPECT_EQ(count_tweak_rows(rows, true), (TweakCounts{6, 1, 4, 1, 1}));
    EXPECT_TRUE(row_passes_state_filter(rows[1], 2, true));
    EXPECT_FALSE(row_passes_state_filter(rows[1], 2, false));
    EXPECT_TRUE(row_passes_state_filter(rows[1], 3, false));
    EXPECT_FALSE(row_passes_state_filter(rows[4], 3, false));
}

// creation_time is pid × 10, so the expected start times follow from the pids: 512 gives 5120 and
// 77 gives 770.
ProcessRow proc(std::uint32_t pid, std::uint32_t parent, std::string name, bool orphaned = false,
                bool is_protected = false) {
    ProcessRow r;
    r.pid = pid;
    r.parent_pid = parent;
    r.name = std::move(name);
    r.orphaned = orphaned;
    r.is_protected = is_protected;
    r.creation_time = pid * 10;
    return r;
}

// Three rows are orphaned; csrss.exe is also protected.
const std::vector<ProcessRow> table{
    proc(4, 0, "System"), proc(120, 4, "smss.exe"), proc(512, 4, "Game.exe", true),
    proc(1200, 1, "csrss.exe", true, true), proc(77, 512, "helper12.exe", true)};

// csrss.exe is left out as protected, and the two leftovers keep their table order.
TEST(Selections, LeftoversAreOrphanedAndUnprotectedWithTheirStartTime) {
    EXPECT_EQ(leftover_processes(table),
              (std::vector<Leftover>{{512, "Game.exe", 5120}, {77, "helper12.exe", 770}}));
}

TEST(Selections, ProcessFindRule) {
    struct Case {
        std::string query;
        bool orphans_only;
        std::vector<std::size_t> shown;
    };
    // Trace for "12": smss has pid 120, Game.exe pid 512, csrss pid 1200 and helper12 the name,
    // while System (pid 4) has no "12".
    const Case cases[] = {
        {"", false, {0, 1, 2, 3, 4}},
        {"pid:4", false, {1, 2}},       // the children, not the process itself
        {"pid: +512", false, {4}},      // blanks and a plus sign allowed
        {"pid:x", false, {}},           // no parent filter: matched as text
        {"12", false, {1, 2, 3, 4}},    // name or pid holds the digits
        {"game", false, {2}},           // names compare lowercased
        {"pid:4", true, {2}},           // orphans only first
        {"pid:99999999999", false, {}}, // does not fit 32 bits: text
    };
    for (const auto& c : cases) {
        // The query goes in both raw and parsed: when parent_filter finds no pid, the raw text is
        // what gets matched.
        EXPECT_EQ(filter_rows_by_query(table, c.orphans_only, parent_filter(c.query), c.query),
                  c.shown)
            << c.query;
    }
}

} // namespace
} // namespace varnowlet::gui
