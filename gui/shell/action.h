// A user command, queued while a frame is drawn and carried out after it by App::run_action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "shell/screen.h"

namespace varnowlet::gui {

// One command from a frame, held as a value: its payloads are ids, numbers, paths and a screen,
// never a pointer into the App, so the action reads the same when it runs after drawing. Equality
// is defaulted down to each payload's fields.
struct Action {
    struct ShowScreen {
        // A default-built ShowScreen names the Dashboard, the same screen App's screen field
        // starts at.
        Screen screen = Screen::Dashboard;
        bool operator==(const ShowScreen&) const = default;
    };
    struct ApplyTweak {
        std::string id;
        bool operator==(const ApplyTweak&) const = default;
    };
    struct RevertChangeSet {
        std::string id;
        bool operator==(const RevertChangeSet&) const = default;
    };
    // Fieldless alternatives like this one are told apart only by their type within the variant.
    struct ApplySafeVisible {
        bool operator==(const ApplySafeVisible&) const = default;
    };
    struct ToggleStartingPointCard {
        std::string id;
        bool operator==(const ToggleStartingPointCard&) const = default;
    };
    struct ApplyStartingPoint {
        std::string id;
        bool operator==(const ApplyStartingPoint&) const = default;
    };
    struct ToggleTweakSelection {
        std::string id;
        bool operator==(const ToggleTweakSelection&) const = default;
    };
    struct SelectAllVisible {
        bool operator==(const SelectAllVisible&) const = default;
    };
    struct ClearSelection {
        bool operator==(const ClearSelection&) const = default;
    };
    struct ApplySelected {
        bool operator==(const ApplySelected&) const = default;
    };
    struct RevertEverything {
        bool operator==(const RevertEverything&) const = default;
    };
    struct SetPowerMode {
        // Defaults to 2, the value App's power_mode field also holds before the machine is read.
        std::uint8_t mode = 2;
        bool operator==(const SetPowerMode&) const = default;
    };
    struct BoostNow {
        bool operator==(const BoostNow&) const = default;
    };
    struct RereadMachine {
        bool operator==(const RereadMachine&) const = default;
    };
    struct RescanGames {
        bool operator==(const RescanGames&) const = default;
    };
    struct SelectGame {
        // A position rather than an id: unlike ToggleStartupEntry, it names whatever sits at that
        // index when the action runs.
        std::size_t index = 0;
        bool operator==(const SelectGame&) const = default;
    };
    struct SaveProfile {
        bool operator==(const SaveProfile&) const = default;
    };
    struct ApplyProfileTemplate {
        std::string id;
        bool operator==(const ApplyProfileTemplate&) const = default;
    };
    struct LaunchBoosted {
        bool operator==(const LaunchBoosted&) const = default;
    };
    // Carries the entry's id: the list may change between the click and the dispatch.
    struct ToggleStartupEntry {
        std::string id;
        bool operator==(const ToggleStartupEntry&) const = default;
    };
    struct RefreshProcesses {
        bool operator==(const RefreshProcesses&) const = default;
    };
    struct TrimAllProcesses {
        bool operator==(const TrimAllProcesses&) const = default;
    };
    struct SetProcessPriority {
        std::uint32_t pid = 0;
        // A small code in a uint8_t, like the level that set_priority_level takes, which runs
        // 0..4.
        std::uint8_t level = 0;
        bool operator==(const SetProcessPriority&) const = default;
    };
    struct SetProcessCores {
        std::uint32_t pid = 0;
        std::uint8_t choice = 0;
        bool operator==(const SetProcessCores&) const = default;
    };
    struct KeepRule {
        // Rule actions name their rule by the executable's text, not by a process id.
        std::string exe;
        bool operator==(const KeepRule&) const = default;
    };
    struct ToggleRule {
        std::string exe;
        bool operator==(const ToggleRule&) const = default;
    };
    struct ForgetRule {
        std::string exe;
        bool operator==(const ForgetRule&) const = default;
    };
    struct TrimProcess {
        std::uint32_t pid = 0;
        bool operator==(const TrimProcess&) const = default;
    };
    struct CloseLeftovers {
        bool operator==(const CloseLeftovers&) const = default;
    };
    struct CloseProcess {
        std::uint32_t pid = 0;
        bool operator==(const CloseProcess&) const = default;
    };
    struct RunBenchmark {
        bool operator==(const RunBenchmark&) const = default;
    };
    struct TogglePrecisionTimer {
        bool operator==(const TogglePrecisionTimer&) const = default;
    };
    struct RestartElevated {
        bool operator==(const RestartElevated&) const = default;
    };
    struct ToggleTweakDetails {
        std::string id;
        bool operator==(const ToggleTweakDetails&) const = default;
    };
    struct SetTweakFilter {
        // 255 is also the starting value of App's tweak_category_filter.
        std::uint8_t category = 255;
        bool operator==(const SetTweakFilter&) const = default;
    };
    struct ScanDrive {
        // The drive's root as text; App starts scan_root at the system drive.
        std::string root;
        bool operator==(const ScanDrive&) const = default;
    };
    struct StopDriveScan {
        bool operator==(const StopDriveScan&) const = default;
    };
    struct RefreshCleanupSizes {
        bool operator==(const RefreshCleanupSizes&) const = default;
    };
    struct CleanTarget {
        std::string id;
        bool operator==(const CleanTarget&) const = default;
    };
    // The path as shown, and the system's own name when the screen has it: a display text is a
    // lossy copy of a name that is not valid Unicode and may name another file or none.
    struct ShowInExplorer {
        std::string path;
        // Empty when the screen has no system name; the defaulted equality compares it too, so two
        // actions showing the same text can differ.
        std::filesystem::path native = {};
        bool operator==(const ShowInExplorer&) const = default;
    };
    struct RecyclePath {
        std::string path;
        // The same two names as ShowInExplorer, for the item sent to the Recycle Bin.
        std::filesystem::path native = {};
        bool operator==(const RecyclePath&) const = default;
    };
    struct RunNetworkTest {
        bool operator==(const RunNetworkTest&) const = default;
    };
    struct StartProof {
        // Three rounds unless the sender gives another count.
        std::uint64_t rounds = 3;
        bool operator==(const StartProof&) const = default;
    };
    struct StopProof {
        bool operator==(const StopProof&) const = default;
    };
    struct ToggleAutoBoost {
        bool operator==(const ToggleAutoBoost&) const = default;
    };
    struct ToggleProBalance {
        bool operator==(const ToggleProBalance&) const = default;
    };
    struct ToggleAutopilot {
        bool operator==(const ToggleAutopilot&) const = default;
    };
    struct FindDuplicates {
        bool operator==(const FindDuplicates&) const = default;
    };
    struct FindStaleFiles {
        bool operator==(const FindStaleFiles&) const = default;
    };
    struct InstallForSignIn {
        bool operator==(const InstallForSignIn&) const = default;
    };
    struct StartWithWindows {
        bool operator==(const StartWithWindows&) const = default;
    };
    struct RegisterLogonTask {
        bool operator==(const RegisterLogonTask&) const = default;
    };
    struct RemoveFromStartup {
        bool operator==(const RemoveFromStartup&) const = default;
    };
    struct ExcludeFromProBalance {
        // ProBalance exclusions are, like rules, named by the executable's text.
        std::string exe;
        bool operator==(const ExcludeFromProBalance&) const = default;
    };
    struct AllowProBalance {
        std::string exe;
        bool operator==(const AllowProBalance&) const = default;
    };
    struct OpenCommandPalette {
        bool operator==(const OpenCommandPalette&) const = default;
    };
    struct ToggleAmbientMotion {
        bool operator==(const ToggleAmbientMotion&) const = default;
    };
    struct OpenDataFolder {
        bool operator==(const OpenDataFolder&) const = default;
    };
    struct ForgetSessions {
        bool operator==(const ForgetSessions&) const = default;
    };

    // In declaration order: the index is the variant number of the dispatcher's table.
    using Variant = std::variant<
        ShowScreen, ApplyTweak, RevertChangeSet, ApplySafeVisible, ToggleStartingPointCard,
        ApplyStartingPoint, ToggleTweakSelection, SelectAllVisible, ClearSelection, ApplySelected,
        RevertEverything, SetPowerMode, BoostNow, RereadMachine, RescanGames, SelectGame,
        SaveProfile, ApplyProfileTemplate, LaunchBoosted, ToggleStartupEntry, RefreshProcesses,
        TrimAllProcesses, SetProcessPriority, SetProcessCores, KeepRule, ToggleRule, ForgetRule,
        TrimProcess, CloseLeftovers, CloseProcess, RunBenchmark, TogglePrecisionTimer,
        RestartElevated, ToggleTweakDetails, SetTweakFilter, ScanDrive, StopDriveScan,
        RefreshCleanupSizes, CleanTarget, ShowInExplorer, RecyclePath, RunNetworkTest, StartProof,
        StopProof, ToggleAutoBoost, ToggleProBalance, ToggleAutopilot, FindDuplicates,
        FindStaleFiles, InstallForSignIn, StartWithWindows, RegisterLogonTask, RemoveFromStartup,
        ExcludeFromProBalance, AllowProBalance, OpenCommandPalette, ToggleAmbientMotion,
        OpenDataFolder, ForgetSessions>;

    // The held alternative. ActionRunner declares one non-const operator() per alternative, the
    // shape std::visit needs to hand each one over.
    Variant value;

    // Implicit, so any alternative converts straight into an Action, as in
    // actions.push_back(Action::ClearSelection{}). The second clause leaves copying and moving an
    // Action to the defaulted constructors instead of this template. Being user-declared, it also
    // removes the default constructor, so every Action holds a chosen alternative.
    template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
        (!std::is_same_v<std::remove_cvref_t<T>, Action>)Action(T&& alternative)
        : value(std::forward<T>(alternative)) {}

    // holds_alternative needs T to appear exactly once among the alternatives, which holds for all
    // 59 distinct types; any other T fails to compile.
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    // Null when another alternative is held; the pointer points into value and lasts only while
    // this Action lives and keeps that alternative.
    template <class T> const T* get_if() const { return std::get_if<T>(&value); }

    // Compares the held alternative's index first, then that alternative's fields.
    bool operator==(const Action&) const = default;
};

// Adding or removing an alternative stops the build here until this count, ActionRunner's 59
// overloads and the dispatcher's table agree again.
static_assert(std::variant_size_v<Action::Variant> == 59);

// The frame's queue of actions; filled while drawing, run in order after the frame.
using ActionList = std::vector<Action>;

} // namespace varnowlet::gui
