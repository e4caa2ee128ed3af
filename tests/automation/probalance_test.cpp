/*
 * Checks ProBalance's background priority handling pass by pass against a scripted PriorityControl
 * and a stepped clock, then checks its store and its log limit. The last test runs one real child
 * process through WinPriorityControl. The fixture loads ProBalance for 4 logical processors, so a
 * row's cpu of 100 is a 25 % share. Each pass advances the clock 2 s and by default names pid 1 as
 * the foreground. The classes read back from the scripted control show what each decision wrote,
 * and its writes count shows when nothing was written.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "automation/probalance.h"
#include "support/child.h"
#include "support/support.h"

namespace varnowlet {
namespace {

// Processes whose classes the test scripts; a refused pid keeps its class.
class ScriptedControl final : public PriorityControl {
  public:
    // The current class per pid; a pid missing here reads as unknown and cannot be set.
    std::map<std::uint32_t, std::uint32_t> classes;
    // Pids whose class can be read but not changed.
    std::set<std::uint32_t> refused;
    // Counts successful changes only, so a test can show that nothing was written.
    int writes = 0;

    std::optional<std::uint32_t> get_priority_class(std::uint32_t pid) override {
        const auto found = classes.find(pid);
        return found == classes.end() ? std::nullopt : std::optional(found->second);
    }
    bool set_priority_class(std::uint32_t pid, std::uint32_t priority) override {
        if (refused.contains(pid) || !classes.contains(pid)) {
            return false;
        }
        ++writes;
        classes[pid] = priority;
        return true;
    }
};

ProcessRow row(std::uint32_t pid, float cpu, std::string name = "") {
    ProcessRow r;
    r.pid = pid;
    r.cpu = cpu;
    // An empty name becomes p<pid>.exe, so row(7, 100) is named p7.exe.
    r.name = name.empty() ? "p" + std::to_string(pid) + ".exe" : name;
    return r;
}

class ProBalanceTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        pb_ = ProBalance::load(4); // a share is cpu / 4
        pb_.enabled = true;
        pb_.clock = [this] { return now_; };
    }

    // One pass with the foreground on pid 1 unless said otherwise.
    std::vector<Entry> pass(const std::vector<ProcessRow>& rows,
                            std::optional<std::uint32_t> foreground = 1,
                            const std::vector<Rule>& rules = {}) {
        now_ += 2;
        // The third argument, left empty here, holds pids to skip; the skipping test passes {10}.
        return pb_.tick(rows, foreground, {}, rules, control_);
    }

    ProBalance pb_;
    ScriptedControl control_;
    std::uint64_t now_ = 1000;
};

TEST_F(ProBalanceTest, DemotesAfterTwoHeavySamplesThrottlesAfterTenRestoresAfterSixCalm) {
    // 0x20 reads back as normal and 0x80 as high, the class the restore later returns to.
    control_.classes = {{1, 0x20}, {7, 0x80}};
    const std::vector<ProcessRow> heavy{row(1, 0), row(7, 100)}; // exactly 25 %: heavy when free
    // One heavy sample is not enough; the second one demotes.
    EXPECT_TRUE(pass(heavy).empty());
    auto demoted = pass(heavy);
    ASSERT_EQ(demoted.size(), 1u);
    EXPECT_EQ(demoted[0].tilt, Tilt::Demoted);
    EXPECT_EQ(demoted[0].detail,
              "25% of the machine in the background, priority high -> below normal");
    EXPECT_EQ(control_.classes[7], priority_class::below_normal);

    const std::vector<ProcessRow> hog{row(1, 0), row(7, 104)}; // 26 %: heavy while held
    // Nine quiet passes; the next is the tenth heavy sample since the demotion and drops the
    // process to idle.
    for (int i = 1; i < 10; ++i) {
        EXPECT_TRUE(pass(hog).empty()) << i;
    }
    auto throttled = pass(hog);
    ASSERT_EQ(throttled.size(), 1u);
    EXPECT_EQ(throttled[0].tilt, Tilt::Throttled);
    EXPECT_EQ(throttled[0].detail, "still 26% after demotion, dropped to idle until it calms down");
    EXPECT_EQ(control_.classes[7], priority_class::idle);

    const std::vector<ProcessRow> calm{row(1, 0), row(7, 32)}; // exactly 8 %: calm
    // Five quiet passes; the sixth calm sample restores the class saved at demotion, which is
    // high, not normal.
    for (int i = 1; i < 6; ++i) {
        EXPECT_TRUE(pass(calm).empty()) << i;
    }
    auto restored = pass(calm);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].tilt, Tilt::Restored);
    EXPECT_EQ(restored[0].detail, "calmed down, back to high");
    EXPECT_EQ(control_.classes[7], priority_class::high);
    EXPECT_TRUE(pb_.held.empty());
    EXPECT_EQ(pb_.log.size(), 3u);
    // The newest of the three entries sits at the front, and the saved log loads back equal.
    EXPECT_EQ(pb_.log.front().tilt, Tilt::Restored);
    EXPECT_EQ(ProBalance::load(4).log, pb_.log);
}

TEST_F(ProBalanceTest, AClassRaisedByHandStaysHeldUntouchedAndIsForgottenAtTheRestore) {
    control_.classes = {{1, 0x20}, {7, 0x20}};
    pass({row(1, 0), row(7, 200)});
    ASSERT_EQ(pass({row(1, 0), row(7, 200)}).size(), 1u);
    const int writes_before = control_.writes;
    // The class is no longer the one ProBalance wrote.
    control_.classes[7] = priority_class::high; // the user raises it
    // Well past the tenth heavy sample: neither dropped to idle nor demoted again.
    for (int i = 1; i <= 30; ++i) {
        EXPECT_TRUE(pass({row(1, 0), row(7, 200)}).empty()) << i;
        EXPECT_TRUE(pb_.held.contains(7)) << i;
    }
    EXPECT_EQ(control_.classes[7], priority_class::high);
    // Calm again: the restore finds the user's class and forgets the process without a write.
    for (int i = 1; i <= 6; ++i) {
        // 4 / 4 = 1 %: six calm passes, all without an event, including the one that forgets the
        // process.
        EXPECT_TRUE(pass({row(1, 0), row(7, 4)}).empty()) << i;
    }
    EXPECT_FALSE(pb_.held.contains(7));
    EXPECT_EQ(control_.classes[7], priority_class::high);
    EXPECT_EQ(control_.writes, writes_before);
}

TEST_F(ProBalanceTest, AtMostSixteenHeld) {
    std::vector<ProcessRow> rows{row(1, 0)};
    // Twenty processes, each at a full 100 % share.
    for (std::uint32_t pid = 10; pid < 30; ++pid) {
        control_.classes[pid] = priority_class::normal;
        rows.push_back(row(pid, 400));
    }
    pass(rows);
    // On the second heavy sample, only 16 of the twenty are demoted, and the third pass takes none
    // of the rest.
    EXPECT_EQ(pass(rows).size(), 16u);
    EXPECT_EQ(pb_.held.size(), 16u);
    EXPECT_TRUE(pass(rows).empty());
    EXPECT_EQ(pb_.status_text(), "on, 16 processes held down");
}

TEST_F(ProBalanceTest, TheForegroundIsRaisedNotDemotedAndGivenBackWhenFocusMoves) {
    pb_.boost_foreground = true;
    control_.classes = {{1, 0x20}, {2, 0x20}};
    const std::vector<ProcessRow> rows{row(1, 400), row(2, 0)};
    // With boost_foreground on, the focused process is raised on the first pass, though its share
    // is 100 %.
    auto raised = pass(rows, 1);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].tilt, Tilt::Boosted);
    EXPECT_EQ(raised[0].detail, "focused window, priority normal -> above normal");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(pass(rows, 1).empty());
    }
    EXPECT_EQ(control_.classes[1], priority_class::above_normal);

    // With focus on pid 2, pid 1 is given back first, then pid 2 is raised.
    auto moved = pass(rows, 2);
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(moved[0].tilt, Tilt::Restored);
    EXPECT_EQ(moved[0].detail, "focus moved, back to normal");
    EXPECT_EQ(moved[1].tilt, Tilt::Boosted);
    EXPECT_EQ(moved[1].pid, 2u);
    EXPECT_EQ(control_.classes[1], priority_class::normal);
}

TEST_F(ProBalanceTest, WithoutAForegroundNothingIsDemoted) {
    control_.classes = {{7, 0x20}};
    for (int i = 0; i < 4; ++i) {
        // Four heavy passes with no foreground write nothing.
        EXPECT_TRUE(pass({row(7, 400)}, std::nullopt).empty());
    }
    EXPECT_EQ(control_.classes[7], priority_class::normal);
}

TEST_F(ProBalanceTest, ProcessesARuleKeepsAtALevelAreLeftToTheRule) {
    pb_.boost_foreground = true;
    control_.classes = {{1, 0x20}, {7, 0x80}};
    // Rule names are lower case and the rows mixed case, so matching ignores case. Both processes
    // are left to their rules, including the boosted foreground.
    const std::vector<Rule> rules{Rule{"game.exe", RuleLevel::High, std::nullopt, true, 0},
                                  Rule{"front.exe", RuleLevel::Normal, std::nullopt, true, 0}};
    const std::vector<ProcessRow> rows{row(1, 0, "Front.exe"), row(7, 400, "GAME.exe")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(pass(rows, 1, rules).empty());
    }
    EXPECT_EQ(control_.writes, 0);
}

TEST_F(ProBalanceTest, SkippedExcludedProtectedAndAntiCheatProcessesAreLeftAlone) {
    control_.classes = {{1, 0x20}, {7, 0x20}, {8, 0x20}, {9, 0x20}, {10, 0x20}};
    // The path is stored as its lower-case file name, so the same name with any case or folder
    // counts as a duplicate. A path with no file name is refused.
    ASSERT_TRUE(pb_.add_exclusion("C:\\Tools\\Encoder.EXE"));
    EXPECT_FALSE(pb_.add_exclusion("encoder.exe"));
    EXPECT_FALSE(pb_.add_exclusion("C:\\Tools\\"));
    auto guarded = row(9, 400);
    guarded.is_protected = true;
    const std::vector<ProcessRow> rows{row(1, 0), row(7, 400, "encoder.exe"),
                                       row(8, 400, "EasyAntiCheat.exe"), guarded, row(10, 400)};
    for (int i = 0; i < 3; ++i) {
        now_ += 2;
        // tick is called directly to pass {10}. The excluded encoder, the anti-cheat by name, the
        // protected row and the skipped pid 10 all stay unwritten.
        pb_.tick(rows, 1, {10}, {}, control_);
    }
    EXPECT_EQ(control_.writes, 0);
    EXPECT_EQ(pb_.status_text(), "on, nothing held down, 1 excluded");
}

TEST_F(ProBalanceTest, SwitchingOffGivesEveryHeldProcessBackWithoutLogging) {
    // 0x8000 reads back as above normal; each held process gets back its own earlier class.
    control_.classes = {{1, 0x20}, {7, 0x20}, {8, 0x8000}};
    const std::vector<ProcessRow> rows{row(1, 0), row(7, 400), row(8, 400)};
    pass(rows);
    ASSERT_EQ(pass(rows).size(), 2u);
    const auto log = pb_.log;
    ASSERT_TRUE(pb_.set_enabled(false, control_));
    EXPECT_EQ(control_.classes[7], priority_class::normal);
    EXPECT_EQ(control_.classes[8], priority_class::above_normal);
    EXPECT_EQ(pb_.log, log);
    EXPECT_TRUE(pb_.held.empty());
    EXPECT_EQ(pb_.status_text(), "off - background processes keep whatever priority they ask for");
}

TEST_F(ProBalanceTest, ARefusedRestoreKeepsTheProcessHeldAndTriesAgain) {
    control_.classes = {{1, 0x20}, {7, 0x20}};
    pass({row(1, 0), row(7, 400)});
    pass({row(1, 0), row(7, 400)});
    control_.refused.insert(7);
    // Eight calm passes, past the six that restore; each refused write keeps pid 7 held, without
    // an event.
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(pass({row(1, 0), row(7, 0)}).empty());
    }
    EXPECT_TRUE(pb_.held.contains(7));
    control_.refused.clear();
    // Once writes are allowed, the next calm pass restores it, with one event.
    EXPECT_EQ(pass({row(1, 0), row(7, 0)}).size(), 1u);
    EXPECT_EQ(control_.classes[7], priority_class::normal);
}

TEST_F(ProBalanceTest, StoreReadsBothEntryFormsAndRejectsAnUnknownTilt) {
    // The first log entry is the array form, with the tilt as an object keyed by name; the second
    // is the object form, with the tilt as a string.
    testing::write_text(probalance_path(), R"({
      "enabled": true,
      "log": [[5, 7, "a.exe", {"Throttled": null}, 30.5, "x"],
              {"at": 6, "pid": 8, "name": "b.exe", "tilt": "Boosted", "share": 1, "detail": "y"}],
      "exclusions": ["D:\\Apps\\Foo.EXE", "foo.exe"]
    })");
    // load(0) gives 1 logical processor, and boost_foreground, missing from the file, is off.
    auto loaded = ProBalance::load(0);
    EXPECT_TRUE(loaded.enabled);
    EXPECT_FALSE(loaded.boost_foreground);
    EXPECT_EQ(loaded.logical_processors, 1.0f);
    ASSERT_EQ(loaded.log.size(), 2u);
    EXPECT_EQ(loaded.log[0].tilt, Tilt::Throttled);
    // Both exclusions reduce to foo.exe, and load keeps the duplicate that add_exclusion would
    // refuse.
    EXPECT_EQ(loaded.exclusions, (std::vector<std::string>{"foo.exe", "foo.exe"}));

    testing::write_text(probalance_path(),
                        R"({"enabled": true, "log": [[5, 7, "a", "Sideways", 1, "x"]]})");
    // One unknown tilt rejects the whole file: enabled is off, the log is empty and the file is
    // deleted.
    loaded = ProBalance::load(4);
    EXPECT_FALSE(loaded.enabled);
    EXPECT_TRUE(loaded.log.empty());
    EXPECT_FALSE(std::filesystem::exists(probalance_path()));
}

TEST_F(ProBalanceTest, TheLogKeepsSixtyAndAFailedSaveIsReported) {
    for (std::uint32_t i = 0; i < 75; ++i) {
        // Seventy-five old entries, more than the 60 that are kept.
        pb_.log.push_back(Entry{i, i, "x.exe", Tilt::Demoted, 1, "old"});
    }
    control_.classes = {{1, 0x20}, {7, 0x20}};
    pass({row(1, 0), row(7, 400)});
    // The data folder cannot be made: a file stands where it should be.
    testing::write_text(data_folder(), "in the way");
    ASSERT_EQ(pass({row(1, 0), row(7, 400)}).size(), 1u);
    // Adding the new demotion trims the log to 60, and the new entry is at the front.
    EXPECT_EQ(pb_.log.size(), 60u);
    EXPECT_EQ(pb_.log.front().pid, 7u);
    const auto error = pb_.take_save_error();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("could not save probalance.json: ")) << *error;
    EXPECT_FALSE(pb_.take_save_error());
    // Every later save fails too, and set_boost_foreground reports it through its return.
    EXPECT_FALSE(pb_.set_boost_foreground(true, control_).has_value());
}

TEST_F(ProBalanceTest, HeldRowsAreSortedByShare) {
    control_.classes = {{1, 0x20}, {7, 0x20}, {8, 0x20}};
    // 120 / 4 = 30 % and 300 / 4 = 75 %; both are demoted on the second pass.
    pass({row(1, 0), row(7, 120), row(8, 300)});
    pass({row(1, 0), row(7, 120), row(8, 300)});
    now_ += 10;
    const auto rows = pb_.held_rows();
    ASSERT_EQ(rows.size(), 2u);
    // held_rows puts the larger share first, and held_secs counts from the demotion, 10 s back.
    EXPECT_EQ(rows[0].pid, 8u);
    EXPECT_EQ(rows[0].held_secs, 10u);
    EXPECT_EQ(rows[1].previous_class, priority_class::normal);
}

TEST_F(ProBalanceTest, HoldsDownAndGivesBackARealProcess) {
    // A real sleeping child process; pid 1 stays the foreground, so the child is a background
    // process.
    auto child = testing::ChildProcess::start(testing::sleeper_path());
    ASSERT_TRUE(child);
    WinPriorityControl system;
    const auto read = [&] { return system.get_priority_class(child->pid()); };
    ASSERT_EQ(read(), priority_class::normal);
    const auto rows = [&](float cpu) {
        return std::vector<ProcessRow>{row(child->pid(), cpu, "sleeper.exe")};
    };
    now_ += 2;
    pb_.tick(rows(400), 1, {}, {}, system);
    now_ += 2;
    ASSERT_EQ(pb_.tick(rows(400), 1, {}, {}, system).size(), 1u);
    EXPECT_EQ(read(), priority_class::below_normal);
    // Six calm passes give the real class back and forget the process.
    for (int i = 0; i < 6; ++i) {
        now_ += 2;
        pb_.tick(rows(0), 1, {}, {}, system);
    }
    EXPECT_EQ(read(), priority_class::normal);
    EXPECT_TRUE(pb_.held.empty());
}

} // namespace
} // namespace varnowlet
