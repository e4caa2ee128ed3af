// The dispatcher on a headless App over the stand-in machine: every action once, the busy
// guard with a job and with a proof run, the adoption of a job's journal (also when it could
// not be written) and the exit while a job runs.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <imgui.h>
#include <spawn.h>
#include <sys/wait.h>

#include "automation/rules.h"
#include "games/profiles.h"
#include "platform/power.h"
#include "platform/standin.h"
#include "platform/standin_disk.h"
#include "platform/timer_service.h"
#include "shell/app.h"
#include "support/seeded_machine.h"
#include "support/support.h"
#include "tweaks/engine.h"
#include "tweaks/power_modes.h"

// The process environment, passed to posix_spawn so each child starts with the test's own
// variables.
extern char** environ;

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

// A real child process under a name of its own, so the shared machine has no other like it.
class Child {
  public:
    // Copies /bin/sleep into the test's folder as vwchild and runs it for 60 seconds, so the
    // process list shows it under that name; the test using it checks that its pid appears there.
    explicit Child(const std::filesystem::path& folder) {
        const auto program = folder / "vwchild";
        std::filesystem::copy_file("/bin/sleep", program);
        const std::string path = program.string();
        const char* argv[] = {path.c_str(), "60", nullptr};
        posix_spawn(&pid_, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ);
    }
    // SIGKILL then waitpid, so the child never outlives the test and is reaped rather than left
    // behind.
    ~Child() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // In the unsigned type that the App's process rows and process actions use.
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  private:
    pid_t pid_ = 0;
};

class DispatchTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        standin::machine().with_system([](standin::SystemState& s) { s.elevated = true; });
        standin::set_open_file_manager(false);
        testing::seed_machine();
        // The context comes before the App and is destroyed after it in TearDown, since each frame
        // runs the App inside ImGui's NewFrame and Render.
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // No imgui.ini is read or written, so no test leaves a file behind or picks up another's
        // layout.
        io.IniFilename = nullptr;
        io.DisplaySize = {1380, 880};
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Building the font atlas here lets NewFrame run without a renderer, and without the App's
        // own fonts, which install_fonts_and_style = false skips.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        AppStart start;
        // Time in the App moves only when frame() advances now_, so timed steps can be checked to
        // the exact instant.
        start.clock = [this] { return now_; };
        start.install_fonts_and_style = false;
        // No scans start on their own; the only workers are those a test's actions start.
        start.start_background_scans = false;
        app_ = std::make_unique<App>(std::move(start));
    }
    void TearDown() override {
        app_.reset();
        ImGui::DestroyContext(context_);
        standin::reset_disk();
        DataFolderTest::TearDown();
    }

    void frame(std::chrono::milliseconds later = 16ms) {
        // Moves the App's clock by later (16 ms by default) while ImGui's own delta stays fixed,
        // then runs one whole frame: NewFrame, App::update with no input, Render.
        now_ += later;
        ImGui::GetIO().DeltaTime = 0.016f;
        ImGui::NewFrame();
        app_->update(FrameInput{});
        ImGui::Render();
    }

    // Frames until the condition holds; the workers are real threads.
    template <class Done> bool frames_until(Done done) {
        // At most 3000 frames, each followed by a 2 ms sleep so real worker threads get time. The
        // condition is checked once more on return, so a success on the last round still counts.
        for (int i = 0; i < 3000 && !done(); ++i) {
            frame();
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }

    void run(Action action) {
        // Records which Action alternative ran, for the coverage check at the end of the first
        // test.
        dispatched_.insert(action.value.index());
        app_->run_action(std::move(action));
    }

    // Runs a job-starting action and waits until its outcome is adopted.
    void run_job(Action action) {
        run(std::move(action));
        // Marks the test failed, but goes on, if the job is still running when frames_until gives
        // up.
        EXPECT_TRUE(frames_until([&] { return !app_->running_job.has_value(); }));
    }

    bool noticed(std::string_view text) const {
        // Searches the whole log, so an earlier notice still counts after later ones arrive.
        return std::any_of(app_->notice_log.begin(), app_->notice_log.end(),
                           [&](const Notice& n) { return n.text == text; });
    }
    bool noticed_prefix(std::string_view text) const {
        return std::any_of(app_->notice_log.begin(), app_->notice_log.end(),
                           [&](const Notice& n) { return n.text.starts_with(text); });
    }
    // Needs at least one notice in the log.
    const Notice& last() const { return app_->notice_log.back(); }

    // The watcher holds a boost of a running game that switched the power plan; its record is
    // the App's journal and journal.json. Returns that journal (empty on a failure).
    Journal boost_the_plan() {
        // Applies power.scheme-high under the "watch:game" source and saves it. It then hands the
        // same journal to the App, with an active boost whose power_change is that entry, so the
        // App's journal, the file and the watcher agree.
        Journal boosted;
        if (!apply_tweak(*tweak_by_id("power.scheme-high"), boosted, "watch:game", false) ||
            !save_journal(boosted))
            return {};
        app_->journal = boosted;
        app_->watcher.enabled = true;
        ActiveBoost& boost = app_->watcher.active["game"];
        boost.game = "Game";
        boost.power_plan_switched = true;
        boost.power_change = boosted.entries.back();
        return boosted;
    }

    ImGuiContext* context_ = nullptr;
    // Starts one hour in; only frame() moves it.
    Instant now_{std::chrono::hours(1)};
    std::unique_ptr<App> app_;
    // Indices of the Action variant alternatives run so far.
    std::set<std::size_t> dispatched_;
};

TEST_F(DispatchTest, EveryActionVariantHasItsEffect) {
    // Screens and the Tweaks list.
    run(Action::ToggleTweakDetails{"latency.game-mode"});
    // Opening a row's details is undone by switching screen, as the next check shows.
    EXPECT_EQ(app_->open_tweak, "latency.game-mode");
    run(Action::ShowScreen{Screen::Tweaks});
    EXPECT_EQ(app_->screen, Screen::Tweaks);
    EXPECT_FALSE(app_->open_tweak.has_value());
    run(Action::ToggleStartingPointCard{"safe-start"});
    EXPECT_EQ(app_->open_starting_point, "safe-start");
    run(Action::SetTweakFilter{2});
    EXPECT_EQ(app_->tweak_category_filter, 2);
    run(Action::ToggleTweakSelection{"shell.menu-delay"});
    EXPECT_EQ(app_->selected_tweaks, std::vector<std::string>{"shell.menu-delay"});
    run(Action::SelectAllVisible{});
    // The notice reports how many rows are now selected, whatever that number is.
    EXPECT_EQ(last().text, std::to_string(app_->selected_tweaks.size()) + " rows selected");
    run(Action::ClearSelection{});
    EXPECT_TRUE(app_->selected_tweaks.empty());
    run(Action::ApplySelected{});
    // With nothing ticked, no job starts; there is only a notice.
    EXPECT_EQ(last().text, "Nothing is selected");
    run(Action::RereadMachine{});
    EXPECT_EQ(last().text, "Re-read the machine");
    run(Action::OpenCommandPalette{});
    EXPECT_TRUE(app_->palette_open);
    const bool ambient = app_->ambient_motion;
    run(Action::ToggleAmbientMotion{});
    EXPECT_NE(app_->ambient_motion, ambient);

    // The journalled jobs.
    run_job(Action::ApplyTweak{"latency.game-mode"});
    EXPECT_TRUE(noticed("Apply Make sure Game Mode is on..."));
    // One apply is one journal entry, and the file on disk matches the App's copy.
    ASSERT_EQ(app_->journal.entries.size(), 1u);
    EXPECT_EQ(load_journal(), app_->journal);
    // Reverting by the change set's id removes its entry again.
    run_job(Action::RevertChangeSet{"latency.game-mode"});
    EXPECT_TRUE(noticed("Reverted to the previous setting"));
    EXPECT_TRUE(app_->journal.entries.empty());
    run_job(Action::ApplySafeVisible{});
    EXPECT_TRUE(std::any_of(app_->notice_log.begin(), app_->notice_log.end(),
                            [](const Notice& n) { return n.text.ends_with(" skipped"); }));
    run_job(Action::ApplyStartingPoint{"safe-start"});
    EXPECT_TRUE(noticed_prefix("Safe start"));
    // A row safe-start left off: a ticked row already on is skipped, not written again.
    run(Action::ToggleTweakSelection{"display.fso-off"});
    run_job(Action::ApplySelected{});
    EXPECT_TRUE(app_->selected_tweaks.empty());
    EXPECT_TRUE(noticed("Apply 1 selected change..."));
    run_job(Action::BoostNow{});
    EXPECT_TRUE(noticed_prefix("Boost applied"));
    // SetPowerMode starts a job of kind 4 at once, and a power position chosen by hand sets the
    // autopilot's hold_until above zero.
    run(Action::SetPowerMode{4});
    ASSERT_TRUE(app_->running_job.has_value());
    EXPECT_EQ(app_->running_job->kind, 4);
    EXPECT_GT(app_->autopilot.hold_until, 0u); // a position by hand pauses the autopilot
    EXPECT_TRUE(frames_until([&] { return !app_->running_job.has_value(); }));
    EXPECT_TRUE(noticed_prefix("Super speed in force: "));
    run_job(Action::RevertEverything{});
    EXPECT_TRUE(noticed_prefix("Reverted "));
    EXPECT_TRUE(app_->journal.entries.empty());

    // Startup entries: by id, so a changed list cannot hit another entry.
    testing::seed_value(Hive::Hkcu, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Tool", 1,
                        {'c', 0, ':', 0, 0, 0});
    // Seeds a Run value named Tool, so the re-read finds a startup entry to toggle.
    run(Action::RereadMachine{});
    ASSERT_FALSE(app_->startup_entries.empty());
    const std::string entry_id = app_->startup_entries.front().id;
    run(Action::ToggleStartupEntry{entry_id});
    EXPECT_EQ(last().text, "Tool disabled");
    EXPECT_EQ(load_journal(), app_->journal);
    // An id that matches no entry adds no notice: the last one is still from the toggle above.
    run(Action::ToggleStartupEntry{"startup:no/such"});
    EXPECT_EQ(last().text, "Tool disabled");

    // Games and profiles.
    run(Action::SelectGame{5});
    // With no game 5 known, the index is stored but no profile editor opens.
    EXPECT_EQ(app_->selected_game, 5u);
    EXPECT_FALSE(app_->profile_editor.has_value());
    run(Action::LaunchBoosted{});
    EXPECT_EQ(last().text, "Tool disabled"); // no game, no editor: nothing
    // An editor set by hand gives SaveProfile and the template something to act on.
    app_->profile_editor = default_profile("test:1");
    run(Action::SaveProfile{});
    EXPECT_EQ(last().text, "Profile saved");
    run(Action::ApplyProfileTemplate{"competitive"});
    EXPECT_EQ(last().text, "Competitive template applied to this profile");
    run(Action::RescanGames{});
    EXPECT_TRUE(app_->games_scanning);
    EXPECT_TRUE(frames_until([&] { return !app_->games_scanning; }));

    // Processes and rules.
    Child child(data_folder());
    // The child is found among the refreshed process rows by its pid.
    run(Action::RefreshProcesses{});
    ASSERT_TRUE(std::any_of(app_->process_rows.begin(), app_->process_rows.end(),
                            [&](const ProcessRow& r) { return r.pid == child.pid(); }));
    run(Action::SetProcessPriority{child.pid(), 1});
    EXPECT_EQ(last().text, "vwchild is at Low");
    // A pid with no process is refused, and the notice's name part is left empty.
    run(Action::SetProcessPriority{99999999, 1});
    EXPECT_EQ(last().text, "Windows refused the priority change for ");
    run(Action::SetProcessCores{child.pid(), 1});
    EXPECT_EQ(last().text, "This machine has no separate core sets to pin to");
    run(Action::TrimProcess{child.pid()});
    EXPECT_TRUE(last().text.starts_with("vwchild "));
    // KeepRule stores the priority just set, Low, and saves the rules, so the file matches.
    run(Action::KeepRule{"vwchild"});
    EXPECT_EQ(last().text, "Rule kept for vwchild - it is applied again every time it starts");
    ASSERT_EQ(app_->rules.size(), 1u);
    EXPECT_EQ(app_->rules[0].level, RuleLevel::Low);
    EXPECT_EQ(load_rules(), app_->rules);
    run(Action::TrimAllProcesses{});
    EXPECT_TRUE(last().text.starts_with("Trimmed "));
    // The rule is found with the name in capitals, while the notice echoes the name as given.
    run(Action::ToggleRule{"VWCHILD"});
    EXPECT_EQ(last().text, "Rule for VWCHILD is off");
    run(Action::ForgetRule{"vwchild"});
    EXPECT_EQ(last().text, "Rule for vwchild removed - it keeps whatever Windows gives it");
    EXPECT_TRUE(load_rules().empty());
    run(Action::CloseLeftovers{});
    EXPECT_TRUE(last().text.starts_with("No leftover") || last().text.starts_with("Close "));
    // Resets leftovers_armed, which CloseLeftovers may have set, before CloseProcess runs.
    app_->leftovers_armed.reset();
    run(Action::CloseProcess{child.pid()});
    EXPECT_EQ(last().text, "Closed process " + std::to_string(child.pid()));

    // Automation switches.
    run(Action::ToggleAutoBoost{});
    EXPECT_TRUE(app_->watcher.enabled);
    EXPECT_TRUE(last().text.starts_with("Auto-boost on for "));
    run(Action::ToggleAutoBoost{});
    // Turning auto-boost on then off releases no boosts, as none were active.
    EXPECT_EQ(last().text, "Auto-boost off, 0 boost(s) released");
    run(Action::ToggleProBalance{});
    EXPECT_TRUE(app_->probalance.enabled);
    EXPECT_TRUE(std::filesystem::exists(data_folder() / "probalance.json"));
    run(Action::ToggleAutopilot{});
    EXPECT_TRUE(app_->autopilot.settings.enabled);
    // Turning the autopilot on also hands the power plan to it.
    EXPECT_TRUE(app_->watcher.power_plan_by_autopilot);
    run(Action::ExcludeFromProBalance{"game.exe"});
    EXPECT_EQ(last().text, "ProBalance will never act on game.exe");
    // A second exclusion of the same name is reported as already done.
    run(Action::ExcludeFromProBalance{"game.exe"});
    EXPECT_EQ(last().text, "game.exe was already excluded");
    run(Action::AllowProBalance{"game.exe"});
    EXPECT_EQ(last().text, "ProBalance may balance game.exe again");

    // Start with Windows: each answers with its own notice.
    run(Action::StartWithWindows{});
    EXPECT_TRUE(noticed("Starts with Windows; autopilot on") ||
                last().level == NoticeLevel::Failure);
    run(Action::InstallForSignIn{});
    EXPECT_TRUE(last().text.starts_with("Install"));
    run(Action::RegisterLogonTask{});
    EXPECT_TRUE(last().text.starts_with("Logon task registered") ||
                last().text.starts_with("Accept the Windows prompt") ||
                last().text.starts_with("Task not created"));
    if (last().level != NoticeLevel::Failure) {
        // On success, the install state's time is ten seconds before now_.
        EXPECT_EQ(app_->install_state_at + 10s, now_);
    }
    run(Action::RemoveFromStartup{});
    EXPECT_TRUE(last().text == "Removed from startup. The files stay where they are." ||
                last().level == NoticeLevel::Failure);

    // Storage workers, over a folder of this test.
    const auto folder = data_folder() / "scan";
    std::filesystem::create_directories(folder);
    testing::write_text(folder / "a.txt", "hello");
    run(Action::ScanDrive{folder.string()});
    ASSERT_TRUE(app_->drive_scan.has_value());
    // The scan is stopped at once, yet a result still arrives and keeps the scanned root.
    run(Action::StopDriveScan{});
    EXPECT_TRUE(frames_until([&] { return app_->scan_result.has_value(); }));
    EXPECT_EQ(app_->scan_root, folder.string());
    // Both file searches run side by side; each clears its receiver when done.
    run(Action::FindDuplicates{});
    run(Action::FindStaleFiles{});
    EXPECT_TRUE(frames_until([&] { return !app_->duplicates_rx && !app_->stale_rx; }));
    EXPECT_TRUE(noticed_prefix("Duplicate scan done: "));
    EXPECT_TRUE(noticed_prefix("Untouched files: "));
    run(Action::RefreshCleanupSizes{});
    EXPECT_TRUE(frames_until([&] { return app_->cleanup_sizes_known; }));
    // An unknown target still starts a recycle run under that label, which ends in a failure
    // notice.
    run(Action::CleanTarget{"no-such-cache"});
    ASSERT_TRUE(app_->recycle_run.has_value());
    EXPECT_EQ(app_->recycle_run->label, "no-such-cache");
    EXPECT_TRUE(frames_until([&] { return !app_->recycle_run.has_value(); }));
    EXPECT_EQ(last().level, NoticeLevel::Failure);
    run(Action::RecyclePath{(folder / "gone.txt").string()});
    EXPECT_TRUE(frames_until([&] { return !app_->recycle_run.has_value(); }));
    EXPECT_EQ(last().level, NoticeLevel::Failure); // already gone: never a success
    run(Action::ShowInExplorer{folder.string()});
    EXPECT_FALSE(standin::explorer_requests().empty());
    run(Action::OpenDataFolder{});
    EXPECT_TRUE(last().text.starts_with("Opened "));

    // Window and machine.
    run(Action::TogglePrecisionTimer{});
    // The value goes 1 then 2 as the timer is taken and given back, and the platform's holder
    // count follows, 1 then 0.
    EXPECT_EQ(app_->precision_timer, 1);
    EXPECT_EQ(platform::precise_timer_holders(), 1u);
    run(Action::TogglePrecisionTimer{});
    EXPECT_EQ(app_->precision_timer, 2);
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
    run(Action::RestartElevated{});
    EXPECT_EQ(last().text, "Windows refused to elevate");
    EXPECT_FALSE(app_->close_requested());
    run(Action::ForgetSessions{});
    // Forgetting sessions needs two clicks; the first only arms it.
    EXPECT_EQ(last().text, "Click forget history again to delete every recorded session");
    run(Action::ForgetSessions{});
    EXPECT_EQ(last().text, "Recorded sessions deleted");
    run(Action::StopProof{}); // nothing runs: nothing happens
    EXPECT_EQ(last().text, "Recorded sessions deleted");

    // The heavy workers are shown refused while a job holds the journal.
    run(Action::ApplyTweak{"shell.menu-delay"});
    ASSERT_TRUE(app_->running_job.has_value());
    for (Action heavy : {Action(Action::RunBenchmark{}), Action(Action::RunNetworkTest{}),
                         Action(Action::StartProof{3})}) {
        run(std::move(heavy));
        // The refusal names the running job by its title.
        EXPECT_EQ(last().text, "Apply Menus appear without the fade delay is still running - "
                               "one moment");
    }
    EXPECT_FALSE(app_->bench_run || app_->network_rx || app_->proof_run);
    EXPECT_TRUE(frames_until([&] { return !app_->running_job.has_value(); }));

    // Every alternative of the Action variant must have been run at least once above, so a new
    // alternative fails this test until it is covered.
    EXPECT_EQ(dispatched_.size(), std::variant_size_v<Action::Variant>);
}

TEST_F(DispatchTest, BusyGuardWithAJobLetsOnlyTheHarmlessThrough) {
    // A journalled job is left running while the refused actions are tried.
    run(Action::ApplyTweak{"latency.game-mode"});
    ASSERT_TRUE(app_->running_job.has_value());
    const std::string busy = "Apply Make sure Game Mode is on is still running - one moment";
    for (Action refused : {Action(Action::SaveProfile{}), Action(Action::ToggleRule{"a.exe"}),
                           Action(Action::ForgetSessions{}), Action(Action::ApplyTweak{"x"}),
                           Action(Action::StopProof{}), Action(Action::LaunchBoosted{}),
                           Action(Action::ToggleAutoBoost{})}) {
        // Each is refused with the same neutral notice naming the job, and none takes effect, as
        // the checks on forget_armed and the watcher after the loop show.
        run(std::move(refused));
        EXPECT_EQ(last().text, busy);
        EXPECT_EQ(last().level, NoticeLevel::Neutral);
    }
    EXPECT_FALSE(app_->forget_armed);
    EXPECT_FALSE(app_->watcher.enabled);
    // Re-reading the machine and opening the data folder still run while the job holds the
    // journal.
    run(Action::RereadMachine{});
    EXPECT_EQ(last().text, "Re-read the machine");
    run(Action::OpenDataFolder{});
    EXPECT_TRUE(last().text.starts_with("Opened "));
    // The job is let finish before TearDown destroys the App.
    EXPECT_TRUE(frames_until([&] { return !app_->running_job.has_value(); }));
}

TEST_F(DispatchTest, AProofRunHoldsTheJournalLikeAJobAndItsJournalIsAdopted) {
    // The test keeps the sender, so it alone decides when the proof reports; the App holds only
    // the receiver.
    auto [sender, receiver] = make_channel<ProofUpdate>();
    app_->proof_run = ProofRunState{std::move(receiver), "preparing", 0.0f,
                                    std::make_shared<std::atomic<bool>>(false), std::nullopt};
    run(Action::ApplyTweak{"latency.game-mode"});
    EXPECT_EQ(last().text, "The proof run is still running - one moment");
    EXPECT_FALSE(app_->running_job.has_value());
    // A power mode change is refused in the same way as a tweak.
    run(Action::SetPowerMode{2});
    EXPECT_EQ(last().text, "The proof run is still running - one moment");
    run(Action::StopProof{});
    EXPECT_EQ(last().text, "Stopping after this round");
    // StopProof sets the shared stop flag and leaves the run in place.
    EXPECT_TRUE(app_->proof_run->stop->load());

    // Nothing that writes the journal runs while the proof owns it.
    app_->watcher.enabled = true;
    const auto watched = app_->watcher_at;
    // A 10 s frame passes, yet watcher_at does not move while the proof owns the journal.
    frame(10s);
    EXPECT_EQ(app_->watcher_at, watched);

    Journal proof_journal;
    proof_journal.entries.push_back(JournalEntry{"power.scheme-high", "High", 1, "prove", {}});
    sender.send(ProofProgress{"round 1/3", 0.3f});
    // Progress and the finished report are both queued before the next frame. That one frame reads
    // both, ends the run and adopts the proof's journal.
    sender.send(ProofFinished{Proof{}, proof_journal, std::nullopt});
    frame();
    EXPECT_FALSE(app_->proof_running());
    EXPECT_EQ(app_->journal, proof_journal);
    EXPECT_EQ(app_->watcher_at, now_); // the held tick runs on the next frame
}

TEST_F(DispatchTest, AJobHoldsBackTheWatcherAndTheAutopilotButNotTheRulesReread) {
    app_->watcher.enabled = true;
    auto [sender, receiver] = make_channel<JobOutcome>();
    // A running job made by hand: the test holds its sender, so the job lasts until the outcome is
    // sent.
    app_->running_job = RunningJob{std::move(receiver), "Test job", job_kind_other};
    const auto watched = app_->watcher_at;
    const auto piloted = app_->autopilot_at;
    // Six seconds pass. The watcher and autopilot ticks are held, while the rules re-read runs and
    // stamps rules_at with now_.
    frame(6s);
    EXPECT_EQ(app_->watcher_at, watched);
    EXPECT_EQ(app_->autopilot_at, piloted);
    EXPECT_EQ(app_->rules_at, now_);
    Journal after;
    after.entries.push_back(JournalEntry{"x", "X", 1, "gui", {}});
    // The outcome carries the journal the job left, a report and no error.
    sender.send(JobOutcome{after, JobReport{"done", {}}, std::nullopt});
    frame(); // adopted first in the frame, then the held steps run in the same frame
    EXPECT_EQ(app_->journal, after);
    EXPECT_EQ(app_->watcher_at, now_);
    EXPECT_EQ(app_->autopilot_at, now_);
}

TEST_F(DispatchTest, AJobWhoseJournalCannotBeWrittenChangesNothingAndTheNextOneIsWritten) {
    // A folder where the journal's temporary file goes makes every write fail: the change is
    // refused before it touches the machine, since its undo record could not be kept.
    const auto blocker = data_folder() / "journal.tmp";
    // A directory with a child in it, where journal.tmp would go; remove_all clears it later.
    std::filesystem::create_directories(blocker / "x");
    // The tweak's state before the attempt, to show afterwards that the machine was not touched.
    const auto game_mode_before = check_tweak(*tweak_by_id("latency.game-mode")).state;
    run_job(Action::ApplyTweak{"latency.game-mode"});
    EXPECT_TRUE(app_->journal.entries.empty());
    EXPECT_TRUE(noticed_prefix("could not write the journal: "));
    EXPECT_FALSE(noticed_prefix("Make sure Game Mode is on applied"));
    EXPECT_EQ(check_tweak(*tweak_by_id("latency.game-mode")).state, game_mode_before);
    EXPECT_TRUE(load_journal().entries.empty());

    // With the blocker gone, the next job writes both the App's journal and the file, and nothing
    // is left unsaved.
    std::filesystem::remove_all(blocker);
    run_job(Action::ApplyTweak{"shell.menu-delay"});
    EXPECT_FALSE(app_->journal_unsaved);
    EXPECT_EQ(load_journal(), app_->journal);
    EXPECT_EQ(app_->journal.entries.size(), 1u);
}

TEST_F(DispatchTest, AStartupEntryIsNotTouchedWhenItsRecordCannotBeWritten) {
    const std::string run_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    testing::seed_value(Hive::Hkcu, run_key, "Tool", reg_type::sz,
                        reg_sz_data("C:\\Tool\\tool.exe --tray").bytes);
    // A link in a Startup folder built from the data folder's parent gives a second, file-based
    // entry beside the Run value.
    const auto folder = data_folder().parent_path() / "Microsoft" / "Windows" / "Start Menu" /
                        "Programs" / "Startup";
    testing::write_text(folder / "App.lnk", "link");
    run(Action::RereadMachine{});
    ASSERT_EQ(app_->startup_entries.size(), 2u);
    // The Run value as seeded, compared after the failed toggles and again after the revert.
    const auto tool = reg_read_value(Hive::Hkcu, run_key, "Tool").value();

    const auto blocker = data_folder() / "journal.tmp";
    std::filesystem::create_directories(blocker / "x");
    // Loops over a copy, since toggling an entry may rebuild app_->startup_entries.
    for (const auto& entry : std::vector<StartupEntry>(app_->startup_entries)) {
        SCOPED_TRACE(entry.id);
        run(Action::ToggleStartupEntry{entry.id});
        EXPECT_TRUE(last().text.starts_with("could not write the journal: ")) << last().text;
        EXPECT_EQ(last().level, NoticeLevel::Failure);
    }
    EXPECT_EQ(reg_read_value(Hive::Hkcu, run_key, "Tool").value(), tool);
    EXPECT_EQ(testing::read_text(folder / "App.lnk"), "link");
    EXPECT_TRUE(app_->journal.entries.empty());
    // Every entry is still listed as enabled after the refusals.
    for (const auto& entry : app_->startup_entries)
        EXPECT_TRUE(entry.enabled) << entry.id;

    // Once the journal can be written, each entry goes off with its record on disk, and comes
    // back on with the record gone.
    std::filesystem::remove_all(blocker);
    // Again over a copy; this time each toggle succeeds and changes the list.
    for (const auto& entry : std::vector<StartupEntry>(app_->startup_entries))
        run(Action::ToggleStartupEntry{entry.id});
    EXPECT_EQ(reg_read_value(Hive::Hkcu, run_key, "Tool").value(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / "App.lnk"));
    EXPECT_EQ(app_->journal.entries.size(), 2u);
    EXPECT_EQ(load_journal(), app_->journal);
    // A Run value switched off is no longer listed: it comes back through its change set.
    ASSERT_EQ(app_->startup_entries.size(), 1u);
    // The link's entry comes back on: its file is restored and its record removed, leaving one
    // record.
    run(Action::ToggleStartupEntry{app_->startup_entries[0].id});
    EXPECT_EQ(testing::read_text(folder / "App.lnk"), "link");
    ASSERT_EQ(app_->journal.entries.size(), 1u);
    EXPECT_EQ(load_journal(), app_->journal);
    // The Run value returns through its change set, and the file is empty afterwards.
    run_job(Action::RevertChangeSet{"startup:hkcu-run/tool"});
    EXPECT_EQ(reg_read_value(Hive::Hkcu, run_key, "Tool").value(), tool);
    EXPECT_TRUE(load_journal().entries.empty());
}

TEST_F(DispatchTest, AProofRunWhoseJournalCouldNotBeSavedSaysSoAndTheJournalIsSavedLater) {
    // The OsError's message, sent as the proof's save error and expected word for word in the
    // notice.
    const std::string full = OsError{112, "There is not enough space on the disk."}.message();
    Journal proof_journal;
    proof_journal.entries.push_back(JournalEntry{"power.scheme-high", "High", 1, "prove", {}});
    // Counts failure notices with exactly that text, showing the error is told once per finished
    // proof.
    const auto told = [&] {
        return std::count_if(app_->notice_log.begin(), app_->notice_log.end(),
                             [&](const Notice& n) {
                                 return n.text == "Could not write the journal: " + full &&
                                        n.level == NoticeLevel::Failure;
                             });
    };
    // Saved again by the next change, or at the latest at exit.
    for (const bool by_a_change : {true, false}) {
        SCOPED_TRACE(by_a_change ? "the next change" : "the exit");
        // The journal file is removed first, so its absence after adoption shows nothing was
        // written.
        std::filesystem::remove(journal_path());
        const auto told_before = told();
        auto [sender, receiver] = make_channel<ProofUpdate>();
        app_->proof_run = ProofRunState{std::move(receiver), "preparing", 0.0f,
                                        std::make_shared<std::atomic<bool>>(false), std::nullopt};
        // The finished report carries the proof's journal and the save error.
        sender.send(ProofFinished{Proof{}, proof_journal, full});
        frame();
        EXPECT_FALSE(app_->proof_running());
        EXPECT_EQ(app_->journal, proof_journal);
        EXPECT_EQ(told(), told_before + 1);
        EXPECT_TRUE(app_->journal_unsaved);
        EXPECT_FALSE(std::filesystem::exists(journal_path()));

        if (by_a_change) {
            // Apply then revert, so the journal ends equal to the proof's own, and the writes in
            // between saved the pending entry.
            run_job(Action::ApplyTweak{"shell.menu-delay"});
            ASSERT_EQ(app_->journal.entries.size(), 2u);
            run_job(Action::RevertChangeSet{"shell.menu-delay"});
        } else {
            // The exit steps save the pending journal.
            app_->on_exit();
        }
        EXPECT_FALSE(app_->journal_unsaved);
        EXPECT_EQ(load_journal(), proof_journal);
    }
}

TEST_F(DispatchTest, ExitWithAJobStillRunningKeepsEveryEntryTheJobWrote) {
    // A boost of the watcher whose plan switch the exit gives back.
    const Journal boosted = boost_the_plan();
    ASSERT_FALSE(boosted.entries.empty());

    // A job that writes one entry ahead, then waits until the test lets it go on.
    std::promise<void> go_on;
    // A shared future, so the job's thread waits until the test calls set_value.
    auto resumed = go_on.get_future().share();
    const auto entry = [](const char* id) { return JournalEntry{id, id, 1, "gui", {}}; };
    // record_ahead writes each entry through the writer before the job goes on.
    app_->start_job_str("Slow job", [&, resumed](Journal& journal, const JournalWriter& write) {
        EXPECT_TRUE(record_ahead(entry("first"), journal, write));
        resumed.wait();
        EXPECT_TRUE(record_ahead(entry("second"), journal, write));
        return JobResult(JobReport{"done", {}});
    });
    const auto ids_on_disk = [] {
        std::vector<std::string> ids;
        for (const auto& e : load_journal().entries)
            ids.push_back(e.id);
        return ids;
    };
    // Polls the file, not frames, until the boost and the job's first entry are both on disk.
    for (int i = 0; i < 3000 && ids_on_disk().size() < 2; ++i)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(ids_on_disk(), (std::vector<std::string>{"power.scheme-high", "first"}));

    // on_exit waits only 20 ms for the job, so it returns with the job still running.
    app_->exit_wait = 20ms;
    app_->on_exit();
    ASSERT_TRUE(app_->running_job.has_value());
    // The exit released the watcher's boost.
    EXPECT_TRUE(app_->watcher.active.empty());
    // The plan was given back: its entry leaves the file, the job's entry stays.
    EXPECT_EQ(ids_on_disk(), std::vector<std::string>{"first"});

    go_on.set_value();
    // Polls the job's receiver until its outcome arrives, after the test lets it go on.
    auto& job = app_->running_job->receiver;
    RecvState state = RecvState::Empty;
    for (int i = 0; i < 3000 && state == RecvState::Empty; ++i) {
        state = job.try_recv().state;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(state, RecvState::Message);
    // The job's later writes keep what the exit recorded.
    EXPECT_EQ(ids_on_disk(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(DispatchTest, ExitWithAJobStillRunningLeavesThePlanTheJobChangedSinceTheBoost) {
    const Journal boosted = boost_the_plan();
    ASSERT_FALSE(boosted.entries.empty());
    const JournalEntry boost_entry = boosted.entries.back();

    // A job that switches to Super save after the boost, then waits until the test lets it end.
    std::promise<void> switched;
    std::promise<void> go_on;
    auto resumed = go_on.get_future().share();
    app_->start_job_str("Slow job", [&, resumed](Journal& journal, const JournalWriter& write) {
        // Power mode 0 switches the plan to power saver, after the boost had set high performance.
        EXPECT_TRUE(apply_power_mode(0, journal, false, write));
        switched.set_value();
        resumed.wait();
        return JobResult(JobReport{"done", {}});
    });
    // Waits up to ten seconds for the switch before exiting.
    ASSERT_EQ(switched.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_EQ(power::active_scheme(), scheme::power_saver);

    app_->exit_wait = 20ms;
    app_->on_exit();
    ASSERT_TRUE(app_->running_job.has_value());
    // The job's plan stays, and so does the boost's record under it.
    EXPECT_EQ(power::active_scheme(), scheme::power_saver);
    // The watcher's first event says why it left the plan.
    ASSERT_FALSE(app_->watcher.events.empty());
    EXPECT_TRUE(app_->watcher.events.front().detail.starts_with("power plan left as it was: "))
        << app_->watcher.events.front().detail;
    const Journal on_disk = load_journal();
    ASSERT_GE(on_disk.entries.size(), 2u);
    // The boost's entry stays first in the file, below what the job wrote.
    EXPECT_EQ(on_disk.entries.front(), boost_entry);

    go_on.set_value();
    RecvState state = RecvState::Empty;
    for (int i = 0; i < 3000 && state == RecvState::Empty; ++i) {
        state = app_->running_job->receiver.try_recv().state;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(state, RecvState::Message);
    // Undoing everything newest first gives back the plan from before the boost.
    Journal journal = load_journal();
    EXPECT_TRUE(revert_everything(journal).failures.empty());
    EXPECT_EQ(power::active_scheme(), scheme::balanced);
}

TEST_F(DispatchTest, AnOwnerThatEndsWithoutReportingBackLeavesWhatItWroteToTheNextWriter) {
    const auto entry = [](std::string id) { return JournalEntry{id, id, 1, "gui", {}}; };
    for (const bool proof : {false, true}) {
        SCOPED_TRACE(proof ? "a proof run" : "a job");
        const std::string id = proof ? "lost proof" : "lost job";
        {
            // The owner's thread writes one record ahead, then ends without a word.
            auto file = OwnedJournalFile::create(app_->journal);
            if (proof) {
                // The sender is destroyed at the end of this block, so the App sees its owner end
                // without a message.
                auto [sender, receiver] = make_channel<ProofUpdate>();
                app_->proof_run =
                    ProofRunState{std::move(receiver), "preparing", 0.0f,
                                  std::make_shared<std::atomic<bool>>(false), std::nullopt};
            } else {
                auto [sender, receiver] = make_channel<JobOutcome>();
                app_->running_job = RunningJob{std::move(receiver), "Lost job", job_kind_other};
            }
            app_->journal_file = file;
            Journal owners = app_->journal;
            // The record goes through the file's writer on a copy of the journal, not on
            // app_->journal itself.
            ASSERT_TRUE(record_ahead(entry(id), owners, file->writer()));
        }
        // One frame finds the channel closed, frees the journal and has the lost record as the
        // newest entry.
        frame();
        EXPECT_FALSE(app_->journal_busy());
        EXPECT_TRUE(noticed(proof ? "The proof run stopped before it reported back"
                                  : "the change stopped before it reported back"));
        ASSERT_FALSE(app_->journal.entries.empty());
        EXPECT_EQ(app_->journal.entries.back().id, id);
    }

    // The next writer keeps both lost owners' records.
    run_job(Action::ApplyTweak{"shell.menu-delay"});
    std::vector<std::string> ids;
    for (const auto& e : load_journal().entries)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"lost job", "lost proof", "shell.menu-delay"}));
}

TEST_F(DispatchTest, AnExitWriteThroughARunningJobThatFailsStaysUnsavedAndSaysSo) {
    const Journal boosted = boost_the_plan();
    ASSERT_FALSE(boosted.entries.empty());

    std::promise<void> go_on;
    auto resumed = go_on.get_future().share();
    // The job writes nothing and only waits, keeping the journal busy during the exit.
    app_->start_job_str("Slow job", [resumed](Journal&, const JournalWriter&) {
        resumed.wait();
        return JobResult(JobReport{"done", {}});
    });
    // The blocker is made after the job has started, so only the exit's write fails.
    std::filesystem::create_directories(data_folder() / "journal.tmp" / "x");
    app_->exit_wait = 20ms;
    app_->on_exit();
    EXPECT_TRUE(app_->journal_unsaved);
    EXPECT_EQ(last().level, NoticeLevel::Failure);
    EXPECT_TRUE(last().text.starts_with("Could not write the journal: ")) << last().text;
    // The file still holds the boost as saved before.
    EXPECT_EQ(load_journal(), boosted);
    // Lets the waiting job finish.
    go_on.set_value();
}

TEST_F(DispatchTest, ExitDuringAJobWaitsForItAndWritesTheJournal) {
    run(Action::ApplyTweak{"latency.game-mode"});
    ASSERT_TRUE(app_->running_job.has_value());
    // With no short exit_wait set, on_exit waits for the job, adopts its outcome and writes the
    // journal.
    app_->on_exit();
    EXPECT_FALSE(app_->running_job.has_value());
    ASSERT_EQ(app_->journal.entries.size(), 1u);
    EXPECT_EQ(load_journal(), app_->journal);
    EXPECT_TRUE(noticed_prefix("Make sure Game Mode is on applied"));
}

TEST_F(DispatchTest, AFailedSaveOfTheAutomationSettingsIsShownAsAFailure) {
    // A folder where the temporary files go makes both writes fail.
    std::filesystem::create_directories(data_folder() / "probalance.tmp" / "x");
    std::filesystem::create_directories(data_folder() / "autopilot.tmp" / "x");
    run(Action::ToggleProBalance{});
    // The setting is switched on even though its save failed.
    EXPECT_TRUE(app_->probalance.enabled);
    EXPECT_TRUE(noticed_prefix("Could not save the ProBalance settings: "));
    run(Action::ToggleAutopilot{});
    EXPECT_TRUE(noticed_prefix("Could not save the autopilot settings: "));
    const auto failures =
        std::count_if(app_->notice_log.begin(), app_->notice_log.end(),
                      [](const Notice& n) { return n.level == NoticeLevel::Failure; });
    EXPECT_EQ(failures, 2); // each failure once, not again on the next frame
    // Another frame adds no further failure notice.
    frame();
    EXPECT_EQ(std::count_if(app_->notice_log.begin(), app_->notice_log.end(),
                            [](const Notice& n) { return n.level == NoticeLevel::Failure; }),
              2);
}

TEST_F(DispatchTest, ARefusedPrecisionTimerIsAFailureAndStaysOff) {
    standin::machine().with_system([](standin::SystemState& s) { s.precise_timer_refused = true; });
    run(Action::TogglePrecisionTimer{});
    // The refused timer stays at 0 and leaves no holder.
    EXPECT_EQ(app_->precision_timer, 0);
    EXPECT_EQ(last().level, NoticeLevel::Failure);
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
    // Toggling again still gives the default back, reported as such, with the value 2.
    run(Action::TogglePrecisionTimer{});
    EXPECT_EQ(app_->precision_timer, 2);
    EXPECT_EQ(last().text, "Timer returned to the Windows default");
}

TEST_F(DispatchTest, AGrantedRestartClosesDownProperlyBeforeTheProcessEnds) {
    standin::machine().with_system([](standin::SystemState& s) { s.runas_accepted = true; });
    // A timer is held, so the exit steps have something to give back.
    run(Action::TogglePrecisionTimer{});
    ASSERT_EQ(platform::precise_timer_holders(), 1u);
    EXPECT_FALSE(app_->close_requested());
    run(Action::RestartElevated{});
    // An accepted prompt makes the App ask to close rather than end the process itself.
    EXPECT_TRUE(app_->close_requested());
    EXPECT_TRUE(noticed("Waiting for the administrator prompt"));
    // The runner ends its loop and runs the exit steps, as for a closed window.
    app_->on_exit();
    EXPECT_EQ(platform::precise_timer_holders(), 0u);
}

TEST_F(DispatchTest, ClosingLeftoversWaitsOffTheUiThreadAndTheWindowKeepsDrawing) {
    // A leftover that ignores the polite close, so the whole grace passes before it is ended.
    const auto program = data_folder() / "vwdeaf";
    std::filesystem::create_directories(data_folder());
    std::filesystem::copy_file("/bin/sleep", program);
    const std::string path = program.string();
    const char* argv[] = {path.c_str(), "60", nullptr};
    pid_t pid = 0;
    const auto previous = ::signal(SIGTERM, SIG_IGN); // an ignored signal stays so across exec
    const int spawned =
        posix_spawn(&pid, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ);
    ::signal(SIGTERM, previous);
    ASSERT_EQ(spawned, 0);
    ProcessCpuHistory history;
    std::optional<Leftover> leftover;
    // The leftover is built from the sampler's own row, so its name and creation time match what
    // the App sees.
    for (const auto& row : sample_processes(history)) {
        if (row.pid == static_cast<std::uint32_t>(pid))
            leftover = Leftover{row.pid, row.name, row.creation_time};
    }
    ASSERT_TRUE(leftover);

    // Asks politely, then waits out its grace before ending the process.
    app_->close_confirmed_leftovers({*leftover});
    // The grace has not passed when the call returns: nothing is reported yet, and frames go on.
    EXPECT_FALSE(noticed_prefix("Closed "));
    int frames_while_closing = 0;
    EXPECT_TRUE(frames_until([&] {
        ++frames_while_closing;
        return noticed("Closed 1 leftover process");
    }));
    // More than ten frames ran during the grace, so the UI thread was not held for its length.
    EXPECT_GT(frames_while_closing, 10);
    const auto asked = standin::machine().with_system([](auto& s) { return s.close_requests; });
    EXPECT_EQ(asked, std::vector<std::uint32_t>{leftover->pid}); // asked politely first
    int status = 0;
    // Reaping shows the process was ended by SIGKILL, since it ignored SIGTERM.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

} // namespace
} // namespace varnowlet::gui
