// The dispatcher's handlers, one per action, spread over the files of the shell by subject.
#pragma once

#include "shell/app.h"

namespace varnowlet::gui {

// Shows the failed saves of the autopilot and ProBalance settings, once each.
void report_automation_save_errors(App& app);
// Switches the autopilot and tells the watcher to leave the power plan to it while it is on.
void set_autopilot_enabled(App& app, bool on);
// The leftovers' priority change of one process: the class of a level 0..4.
bool set_priority_level(std::uint8_t level, const ProcessHandle& process);
// A power position set by hand holds the autopilot off for its hold time.
void pause_autopilot_for_manual_change(App& app);

struct ActionRunner {
    App& app;

    void operator()(Action::ShowScreen& action);
    void operator()(Action::ApplyTweak& action);
    void operator()(Action::RevertChangeSet& action);
    void operator()(Action::ApplySafeVisible& action);
    void operator()(Action::ToggleStartingPointCard& action);
    void operator()(Action::ApplyStartingPoint& action);
    void operator()(Action::ToggleTweakSelection& action);
    void operator()(Action::SelectAllVisible& action);
    void operator()(Action::ClearSelection& action);
    void operator()(Action::ApplySelected& action);
    void operator()(Action::RevertEverything& action);
    void operator()(Action::SetPowerMode& action);
    void operator()(Action::BoostNow& action);
    void operator()(Action::RereadMachine& action);
    void operator()(Action::RescanGames& action);
    void operator()(Action::SelectGame& action);
    void operator()(Action::SaveProfile& action);
    void operator()(Action::ApplyProfileTemplate& action);
    void operator()(Action::LaunchBoosted& action);
    void operator()(Action::ToggleStartupEntry& action);
    void operator()(Action::RefreshProcesses& action);
    void operator()(Action::TrimAllProcesses& action);
    void operator()(Action::SetProcessPriority& action);
    void operator()(Action::SetProcessCores& action);
    void operator()(Action::KeepRule& action);
    void operator()(Action::ToggleRule& action);
    void operator()(Action::ForgetRule& action);
    void operator()(Action::TrimProcess& action);
    void operator()(Action::CloseLeftovers& action);
    void operator()(Action::CloseProcess& action);
    void operator()(Action::RunBenchmark& action);
    void operator()(Action::TogglePrecisionTimer& action);
    void operator()(Action::RestartElevated& action);
    void operator()(Action::ToggleTweakDetails& action);
    void operator()(Action::SetTweakFilter& action);
    void operator()(Action::ScanDrive& action);
    void operator()(Action::StopDriveScan& action);
    void operator()(Action::RefreshCleanupSizes& action);
    void operator()(Action::CleanTarget& action);
    void operator()(Action::ShowInExplorer& action);
    void operator()(Action::RecyclePath& action);
    void operator()(Action::RunNetworkTest& action);
    void operator()(Action::StartProof& action);
    void operator()(Action::StopProof& action);
    void operator()(Action::ToggleAutoBoost& action);
    void operator()(Action::ToggleProBalance& action);
    void operator()(Action::ToggleAutopilot& action);
    void operator()(Action::FindDuplicates& action);
    void operator()(Action::FindStaleFiles& action);
    void operator()(Action::InstallForSignIn& action);
    void operator()(Action::StartWithWindows& action);
    void operator()(Action::RegisterLogonTask& action);
    void operator()(Action::RemoveFromStartup& action);
    void operator()(Action::ExcludeFromProBalance& action);
    void operator()(Action::AllowProBalance& action);
    void operator()(Action::OpenCommandPalette& action);
    void operator()(Action::ToggleAmbientMotion& action);
    void operator()(Action::OpenDataFolder& action);
    void operator()(Action::ForgetSessions& action);
};

} // namespace varnowlet::gui
