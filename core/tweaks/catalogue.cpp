/*
 * Builds two fixed lists of tweaks from constant tables. Each row of row_attributes is joined by
 * its id to its texts and to every registry, GPU and power step with the same id. The result is a
 * Tweak whose actions make the change and whose check tests whether the change is in place. The
 * power positions come from a separate mode table: each switches to a plan and then writes
 * settings into it for mains and battery. Both lists are built on the first call and returned by
 * reference after that. Small helpers give risk and impact texts, the name of a power mode, and
 * whether a tweak needs elevation.
 */
#include "tweaks/catalogue.h"

#include <optional>

#include "platform/power.h"
#include "tweaks/fit.h"

namespace varnowlet {

namespace {

// Chooses how a registry step is checked. none writes the value without checking it, and
// equals_or_absent builds RegDwordEqualsOrDefault where equals builds RegDwordEquals. For text
// data only none versus the rest matters, because registry_check always builds a string equality
// check for text.
enum class Check : std::uint8_t { none, equals, equals_or_absent };
// One step produces one mains check and one battery check of the chosen kind: AcAtLeast and
// DcAtLeast, or AcEquals and DcEquals.
enum class PowerCheck : std::uint8_t { at_least, equals };

// The fixed attributes of one catalogue tweak. The order of row_attributes is the order of
// tweak_catalog, and id is the key that joins the row to its texts and to every step table.
struct RowAttributes {
    // Matched by exact string comparison. A spelling that differs here or in a step leaves that
    // step out of the tweak with no error.
    std::string_view id;
    std::string_view title;
    TweakCategory category;
    Risk risk;
    Impact impact;
    // Copied to the tweak as it is. needs_elevation still answers yes for other actions even when
    // this is false.
    bool needs_admin;
    bool needs_restart;
    // Copied into the tweak unchanged. This file does not evaluate it.
    FitRule fit;
};

// The texts of one row, found by id when the row is built, so row_texts may list rows in any
// order.
struct RowTexts {
    std::string_view id;
    std::string_view summary;
    std::string_view why;
    // nullopt for a tweak without a warning. It is copied straight across, so the tweak's warning
    // is empty in the same cases.
    std::optional<std::string_view> warning;
};

// One registry value. is_text chooses the text over the number, and the unused field keeps the
// default the helpers below give it.
struct StepData {
    bool is_text;
    std::uint32_t number;
    std::string_view text;
};

// A DWORD value; the text stays empty and is never read.
constexpr StepData dword(std::uint32_t number) { return {false, number, {}}; }
// A string value; the number stays 0 and is never read.
constexpr StepData sz(std::string_view text) { return {true, 0, text}; }

// One registry write. Several steps can share an id, and they are written and checked in table
// order. For example, display.fso-off has four steps: all four are written, and only the first two
// are checked.
struct RegistryStep {
    std::string_view id;
    Hive hive;
    std::string_view path;
    std::string_view name;
    StepData data;
    // none keeps the step out of the tweak's check but still writes it.
    Check check;
};

// A DWORD named value for one GPU vendor. build_row always writes every GPU step and checks it for
// that exact value.
struct GpuStep {
    std::string_view id;
    GpuVendor vendor;
    std::string_view name;
    // PerfLevelSrc's 8738 is 0x2222 in hexadecimal, the form the summary text gives for it.
    std::uint32_t value;
};

// Each power row writes the mains value, then the battery value, of one setting.
struct PowerStep {
    std::string_view id;
    // The subgroup and setting GUIDs name the power setting. ac is written and checked for mains,
    // and dc for battery.
    Guid subgroup;
    Guid setting;
    std::uint32_t ac;
    std::uint32_t dc;
    // The same comparison kind applies to both the mains and the battery value.
    PowerCheck check;
};

// id, title, category, risk, impact, admin, restart, fit rule
constexpr RowAttributes row_attributes[] = {
    {"power.scheme-high", "High performance power plan", TweakCategory::Power, Risk::Safe,
     Impact::High, false, false, fit_mains_only},
    {"power.core-parking", "Unpark every CPU core", TweakCategory::Power, Risk::Moderate,
     Impact::Medium, true, false, fit_mains_only},
    {"power.min-state", "Pin minimum processor state at 100%", TweakCategory::Power, Risk::Moderate,
     Impact::Medium, true, false, fit_laptop_caution},
    {"power.max-state", "Uncap maximum processor state", TweakCategory::Power, Risk::Safe,
     Impact::High, true, false, fit_always},
    {"power.pcie-aspm", "Disable PCIe link power saving", TweakCategory::Power, Risk::Moderate,
     Impact::Low, true, false, fit_always},
    {"power.usb-suspend", "Keep USB devices awake", TweakCategory::Power, Risk::Safe, Impact::Low,
     true, false, fit_always},
    {"power.disk-idle", "Never spin down the disk mid-session", TweakCategory::Power, Risk::Safe,
     Impact::Low, true, false, fit_always},
    {"latency.responsiveness", "Give the active game priority over background work",
     TweakCategory::Latency, Risk::Moderate, Impact::High, true, false, fit_always},
    {"latency.network-throttling", "Remove the 10 packets per millisecond network cap",
     TweakCategory::Latency, Risk::Moderate, Impact::Medium, true, true, fit_always},
    {"latency.power-throttling", "Stop Windows throttling foreground threads",
     TweakCategory::Latency, Risk::Moderate, Impact::Medium, true, true, fit_always},
    {"latency.quantum", "Short processor quantum for the foreground", TweakCategory::Latency,
     Risk::Advanced, Impact::Medium, true, true, fit_laptop_caution},
    {"latency.game-mode", "Make sure Game Mode is on", TweakCategory::Latency, Risk::Safe,
     Impact::Medium, false, false, fit_always},
    {"latency.dvr-off", "Turn off background game recording", TweakCategory::Latency, Risk::Safe,
     Impact::Medium, false, false, fit_always},
    {"latency.hags", "Hardware-accelerated GPU scheduling", TweakCategory::Latency, Risk::Moderate,
     Impact::Medium, true, true, fit_hags},
    {"display.mpo-off", "Disable multiplane overlay", TweakCategory::Display, Risk::Advanced,
     Impact::Low, true, true, fit_mpo_off},
    {"display.fso-off", "Give games real exclusive fullscreen", TweakCategory::Display,
     Risk::Moderate, Impact::Medium, false, false, fit_always},
    {"storage.trim", "Keep TRIM enabled", TweakCategory::Storage, Risk::Safe, Impact::Medium, true,
     false, fit_trim},
    {"input.no-acceleration", "Turn off mouse acceleration", TweakCategory::Input, Risk::Safe,
     Impact::High, false, false, fit_always},
    {"shell.transparency", "Turn off window transparency", TweakCategory::Shell, Risk::Safe,
     Impact::Low, false, false, fit_always},
    {"shell.animations", "Remove window and taskbar animations", TweakCategory::Shell, Risk::Safe,
     Impact::Low, false, false, fit_always},
    {"sched.priority-separation", "Foreground time slice for the active window",
     TweakCategory::Latency, Risk::Moderate, Impact::Medium, true, false, fit_always},
    {"shell.menu-delay", "Menus appear without the fade delay", TweakCategory::Shell, Risk::Safe,
     Impact::Low, false, false, fit_always},
    {"power.boost-aggressive", "Aggressive processor boost", TweakCategory::Power, Risk::Moderate,
     Impact::Medium, true, false, fit_laptop_caution},
    {"power.cooling-active", "Fans react before the clock drops", TweakCategory::Power, Risk::Safe,
     Impact::Low, true, false, fit_laptop_caution},
    {"power.idle-states-off", "Stop the CPU entering deep idle states", TweakCategory::Power,
     Risk::Advanced, Impact::Medium, true, false, fit_laptop_caution},
    {"latency.games-task", "Raise the priority of the Games multimedia task",
     TweakCategory::Latency, Risk::Safe, Impact::Medium, true, false, fit_always},
    {"latency.sysmain-off", "Switch off SysMain (Superfetch)", TweakCategory::Latency,
     Risk::Moderate, Impact::Medium, true, true, fit_sysmain_service},
    {"latency.search-index-off", "Stop the search indexer while you play", TweakCategory::Latency,
     Risk::Moderate, Impact::Low, true, true, fit_search_service},
    {"latency.diagtrack-off", "Stop the telemetry collector", TweakCategory::Latency, Risk::Safe,
     Impact::Low, true, true, fit_diagtrack_service},
    {"latency.delivery-optimization-off", "Stop sharing Windows updates with the internet",
     TweakCategory::Latency, Risk::Safe, Impact::Low, true, true, fit_delivery_service},
    {"display.tdr-delay", "Give the GPU driver longer before it resets", TweakCategory::Display,
     Risk::Advanced, Impact::Low, true, true, fit_always},
    {"display.nv-power-max", "NVIDIA: keep the card out of its low power state",
     TweakCategory::Display, Risk::Moderate, Impact::Medium, true, true, fit_needs_nvidia},
    {"display.nv-dynamic-pstate", "NVIDIA: stop the driver dropping P-state mid-game",
     TweakCategory::Display, Risk::Moderate, Impact::Low, true, true, fit_nvidia_driver_service},
    {"display.nv-telemetry", "NVIDIA: turn off its telemetry service", TweakCategory::Display,
     Risk::Safe, Impact::Low, true, true, fit_nvidia_telemetry_service},
    {"display.amd-ulps", "AMD: turn off Ultra Low Power State", TweakCategory::Display,
     Risk::Moderate, Impact::Medium, true, true, fit_needs_amd},
    {"storage.last-access", "Stop recording when every file was last read", TweakCategory::Storage,
     Risk::Safe, Impact::Low, true, false, fit_always},
    {"storage.8dot3", "Stop creating 8.3 short names", TweakCategory::Storage, Risk::Moderate,
     Impact::Low, true, true, fit_always},
    {"input.mouse-queue", "Smaller mouse input queue", TweakCategory::Input, Risk::Moderate,
     Impact::Low, true, true, fit_laptop_caution},
    {"shell.background-apps", "Stop store apps running in the background", TweakCategory::Shell,
     Risk::Safe, Impact::Low, true, false, fit_always},
    {"shell.widgets", "Turn off the widgets panel", TweakCategory::Shell, Risk::Safe, Impact::Low,
     true, false, fit_always},
    {"shell.search-web", "Keep web results out of the Start menu", TweakCategory::Shell, Risk::Safe,
     Impact::Low, true, false, fit_always},
    {"shell.copilot", "Turn the Copilot button off", TweakCategory::Shell, Risk::Safe, Impact::Low,
     true, false, fit_windows11_only},
};

// id, hive, key path, value name, data, check
constexpr RegistryStep registry_steps[] = {
    {"latency.responsiveness", Hive::Hklm,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile",
     "SystemResponsiveness", dword(0u), Check::equals},
    {"latency.network-throttling", Hive::Hklm,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile",
     "NetworkThrottlingIndex", dword(4294967295u), Check::equals},
    {"latency.power-throttling", Hive::Hklm,
     "SYSTEM\\CurrentControlSet\\Control\\Power\\PowerThrottling", "PowerThrottlingOff", dword(1u),
     Check::equals},
    {"latency.quantum", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\PriorityControl",
     "Win32PrioritySeparation", dword(38u), Check::equals},
    {"latency.game-mode", Hive::Hkcu, "SOFTWARE\\Microsoft\\GameBar", "AutoGameModeEnabled",
     dword(1u), Check::equals},
    {"latency.dvr-off", Hive::Hkcu, "System\\GameConfigStore", "GameDVR_Enabled", dword(0u),
     Check::equals},
    {"latency.dvr-off", Hive::Hkcu, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameDVR",
     "AppCaptureEnabled", dword(0u), Check::equals},
    {"latency.hags", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode",
     dword(2u), Check::equals},
    {"display.mpo-off", Hive::Hklm, "SOFTWARE\\Microsoft\\Windows\\Dwm", "OverlayTestMode",
     dword(5u), Check::equals},
    {"display.fso-off", Hive::Hkcu, "System\\GameConfigStore", "GameDVR_FSEBehaviorMode", dword(2u),
     Check::equals},
    {"display.fso-off", Hive::Hkcu, "System\\GameConfigStore", "GameDVR_HonorUserFSEBehaviorMode",
     dword(1u), Check::equals},
    {"display.fso-off", Hive::Hkcu, "System\\GameConfigStore",
     "GameDVR_DXGIHonorFSEWindowsCompatible", dword(1u), Check::none},
    {"display.fso-off", Hive::Hkcu, "System\\GameConfigStore", "GameDVR_EFSEFeatureFlags",
     dword(0u), Check::none},
    {"storage.trim", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\FileSystem",
     "DisableDeleteNotify", dword(0u), Check::equals_or_absent},
    {"input.no-acceleration", Hive::Hkcu, "Control Panel\\Mouse", "MouseSpeed", sz("0"),
     Check::equals},
    {"input.no-acceleration", Hive::Hkcu, "Control Panel\\Mouse", "MouseThreshold1", sz("0"),
     Check::equals},
    {"input.no-acceleration", Hive::Hkcu, "Control Panel\\Mouse", "MouseThreshold2", sz("0"),
     Check::equals},
    {"shell.transparency", Hive::Hkcu,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "EnableTransparency",
     dword(0u), Check::equals},
    {"shell.animations", Hive::Hkcu, "Control Panel\\Desktop\\WindowMetrics", "MinAnimate", sz("0"),
     Check::equals},
    {"shell.animations", Hive::Hkcu,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", "TaskbarAnimations",
     dword(0u), Check::equals},
    {"sched.priority-separation", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\PriorityControl",
     "Win32PrioritySeparation", dword(38u), Check::equals},
    {"shell.menu-delay", Hive::Hkcu, "Control Panel\\Desktop", "MenuShowDelay", sz("0"),
     Check::equals},
    {"latency.games-task", Hive::Hklm,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile\\Tasks\\Games",
     "GPU Priority", dword(8u), Check::equals},
    {"latency.games-task", Hive::Hklm,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile\\Tasks\\Games",
     "Priority", dword(6u), Check::equals},
    {"latency.games-task", Hive::Hklm,
     "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile\\Tasks\\Games",
     "Scheduling Category", sz("High"), Check::equals},
    {"latency.sysmain-off", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Services\\SysMain", "Start",
     dword(4u), Check::equals},
    {"latency.search-index-off", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Services\\WSearch",
     "Start", dword(4u), Check::equals},
    {"latency.diagtrack-off", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Services\\DiagTrack", "Start",
     dword(4u), Check::equals},
    {"latency.delivery-optimization-off", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Services\\DoSvc",
     "Start", dword(4u), Check::equals},
    {"display.tdr-delay", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers",
     "TdrDelay", dword(10u), Check::equals},
    {"display.nv-dynamic-pstate", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Services\\nvlddmkm",
     "DisableDynamicPstate", dword(1u), Check::equals},
    {"display.nv-telemetry", Hive::Hklm,
     "SYSTEM\\CurrentControlSet\\Services\\NvTelemetryContainer", "Start", dword(4u),
     Check::equals},
    {"storage.last-access", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\FileSystem",
     "NtfsDisableLastAccessUpdate", dword(1u), Check::equals},
    {"storage.8dot3", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\FileSystem",
     "NtfsDisable8dot3NameCreation", dword(1u), Check::equals},
    {"input.mouse-queue", Hive::Hklm, "SYSTEM\\CurrentControlSet\\Services\\mouclass\\Parameters",
     "MouseDataQueueSize", dword(20u), Check::equals},
    {"shell.background-apps", Hive::Hklm, "SOFTWARE\\Policies\\Microsoft\\Windows\\AppPrivacy",
     "LetAppsRunInBackground", dword(2u), Check::equals},
    {"shell.widgets", Hive::Hklm, "SOFTWARE\\Policies\\Microsoft\\Dsh", "AllowNewsAndInterests",
     dword(0u), Check::equals},
    {"shell.search-web", Hive::Hkcu, "SOFTWARE\\Policies\\Microsoft\\Windows\\Explorer",
     "DisableSearchBoxSuggestions", dword(1u), Check::equals},
    {"shell.copilot", Hive::Hkcu, "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsCopilot",
     "TurnOffWindowsCopilot", dword(1u), Check::equals},
};

// id, vendor, value name, data (all checked)
constexpr GpuStep gpu_steps[] = {
    {"display.nv-power-max", GpuVendor::Nvidia, "PowerMizerEnable", 0u},
    {"display.nv-power-max", GpuVendor::Nvidia, "PowerMizerLevel", 1u},
    {"display.nv-power-max", GpuVendor::Nvidia, "PerfLevelSrc", 8738u},
    {"display.amd-ulps", GpuVendor::Amd, "EnableUlps", 0u},
    {"display.amd-ulps", GpuVendor::Amd, "EnableUlps_NA", 0u},
};

// id, subgroup, setting, AC, DC, check
constexpr PowerStep power_steps[] = {
    {"power.core-parking", power_guid::processor, power_guid::core_parking_min, 100, 100,
     PowerCheck::at_least},
    {"power.min-state", power_guid::processor, power_guid::min_state, 100, 100,
     PowerCheck::at_least},
    {"power.max-state", power_guid::processor, power_guid::max_state, 100, 100,
     PowerCheck::at_least},
    {"power.pcie-aspm", power_guid::pci_express, power_guid::link_state, 0, 0, PowerCheck::equals},
    {"power.usb-suspend", power_guid::usb, power_guid::usb_suspend, 0, 0, PowerCheck::equals},
    {"power.disk-idle", power_guid::disk, power_guid::disk_idle, 0, 0, PowerCheck::equals},
    {"power.boost-aggressive", power_guid::processor, power_guid::boost_mode, 4, 4,
     PowerCheck::equals},
    {"power.cooling-active", power_guid::processor, power_guid::cooling_policy, 1, 1,
     PowerCheck::equals},
    {"power.idle-states-off", power_guid::processor, power_guid::idle_disable, 1, 1,
     PowerCheck::equals},
};

// id, summary, why, warning
const RowTexts row_texts[] = {
    {"power.scheme-high", "Switch the active power plan from Balanced to High performance.",
     "Balanced raises latency by ramping clocks on demand and by allowing background power saving "
     "to slow the CPU between frames. High performance keeps the platform in its performance state "
     "so the first frame after an idle gap is not the slowest one.",
     "Idle power draw goes up by a few watts. On a laptop this drains the battery faster."},
    {"power.core-parking",
     "Keep all logical cores available instead of parking them when load dips.",
     "Core parking parks idle cores and has to wake them again when a game spreads work across "
     "threads. A parked core takes microseconds to come back, which shows up as frame time spikes "
     "in thread-heavy titles.",
     std::nullopt},
    {"power.min-state", "Stop the CPU from dropping to low clock states while you play.",
     "A CPU that idles at 1.2 GHz has to climb to boost before it can answer the next frame. "
     "Pinning the minimum state removes that ramp, which is why menus and alt-tabs stop hitching.",
     "Idle temperatures and power draw rise noticeably. Revert it for laptop battery life."},
    {"power.max-state", "Restore a 100% ceiling if the CPU is limited to 99% or lower.",
     "A maximum state below 100% is the classic way a machine ends up permanently slower after "
     "someone followed a cooling tip. It also disables Turbo Boost entirely on Intel. Putting it "
     "back to 100% is free performance that was already paid for.",
     std::nullopt},
    {"power.pcie-aspm", "Turn off Active State Power Management on PCIe links.",
     "ASPM puts PCIe links into low power states between transfers. The GPU has to wake the link "
     "before the next command, which is a real source of microstutter on some boards.",
     "Slightly higher idle power. Some platforms become less stable with ASPM off - revert if you "
     "see it."},
    {"power.usb-suspend", "Disable USB selective suspend.",
     "Selective suspend lets Windows cut power to idle USB devices. A gaming mouse or keyboard "
     "then wakes a fraction late, and USB audio can drop samples when a controller is re-enabled "
     "mid-session.",
     "Polling peripherals use a little more power while idle."},
    {"power.disk-idle", "Set the hard disk turn-off timeout to never.",
     "A drive that spun down has to spin back up before a level loads, which is a two second "
     "stall. On solid state drives this setting does nothing, and on hard drives it is the "
     "difference between a stall and a fast load.",
     std::nullopt},
    {"latency.responsiveness", "Set MMCSS system responsiveness from 20% to 0%.",
     "Windows reserves 20% of the CPU for background tasks on the multimedia path by default. "
     "Setting that reservation to zero lets a thread marked as a game thread keep the cores it "
     "needs while the rest of the system waits.",
     "Background tasks get less time while a game is running, so a heavy download or render in the "
     "background slows down."},
    {"latency.network-throttling", "Set NetworkThrottlingIndex to unlimited.",
     "Windows throttles multimedia network traffic to 10 packets per millisecond by default so "
     "streaming stays smooth. That rate limit lands on the same packet path online games use, "
     "adding latency and jitter under load.",
     "Takes full effect after a restart."},
    {"latency.power-throttling", "Disable Power Throttling.",
     "Power Throttling drops the clock of processes Windows decides are not important. Games that "
     "alt-tab, launchers that keep a thread alive and anti-cheat services can all be classified "
     "that way and run at reduced frequency.",
     "Battery life drops on laptops, because nothing is throttled any more."},
    {"latency.quantum", "Set Win32PrioritySeparation to 0x26.",
     "This controls how long a thread may keep a CPU before the scheduler considers someone else, "
     "and how strongly the foreground is favoured. 0x26 gives short, fixed slices with a strong "
     "foreground boost, which is the classic setting for a machine that runs one game at a time.",
     "Advanced: this changes scheduling for every process on the machine. Takes full effect after "
     "a restart, and a few benchmarks prefer the Windows default."},
    {"latency.game-mode", "Enable Windows Game Mode.",
     "Game Mode tells Windows to hold back background work and driver installs while a game is in "
     "the foreground. It is on by default, but plenty of tuning guides tell people to turn it off "
     "- this puts it back.",
     std::nullopt},
    {"latency.dvr-off", "Disable Game DVR and app capture.",
     "Game DVR keeps an encoder alive and writes a rolling buffer to disk the entire time you "
     "play. Turning it off frees GPU encode time, a background process and continuous disk writes.",
     "You lose the record-what-just-happened feature. Use your GPU vendor's overlay or OBS if you "
     "want clips."},
    {"latency.hags", "Let the GPU manage its own command queue.",
     "With HAGS on, the GPU schedules work itself instead of waiting for the CPU to submit each "
     "batch. That removes a CPU side round trip from the frame path, and it is what frame "
     "generation features expect to be running on.",
     "Requires a restart. On a handful of titles it costs a little rather than gains - measure "
     "both ways."},
    {"display.mpo-off", "Turn off MPO so the desktop compositor stops stacking overlay planes.",
     "Multiplane overlay lets the GPU scan out several layers without compositing them. On some "
     "NVIDIA driver and multi-monitor combinations it glitches: flicker, black frames, or a stuck "
     "high memory clock. Disabling it routes everything through the compositor instead.",
     "Advanced workaround, not a general speed-up. Only worth it if you actually see overlay "
     "flicker; it costs a little power."},
    {"display.fso-off",
     "Stop Windows from quietly turning exclusive fullscreen into a borderless window.",
     "Fullscreen optimisations replace the game's own fullscreen mode with a borderless flip-model "
     "window so alt-tab feels instant. That path adds a compositor pass to every frame and a "
     "little queueing latency, which is exactly what a machine with integrated graphics cannot "
     "spare. This tells Windows to honour the game's request for real exclusive fullscreen.",
     "Alt-tab out of a game can take a second longer and the screen may flash black once. Restart "
     "the game for it to take effect."},
    {"storage.trim", "Make sure the filesystem still tells the SSD which blocks are free.",
     "Without TRIM the drive does not know which blocks were deleted, so every write has to erase "
     "first. Sustained write speed and load times fall off a cliff over months. Windows has it on "
     "by default; it only gets switched off by a tuning guide that confused it with defrag.",
     std::nullopt},
    {"input.no-acceleration", "Disable Enhance pointer precision.",
     "Acceleration makes the pointer travel further for the same hand movement when you move fast. "
     "That destroys muscle memory: the same swipe never lands in the same place twice. Every "
     "competitive shooter player turns it off.",
     "Windows applies this to newly started programs. Sign out and back in for every app to pick "
     "it up."},
    {"shell.transparency", "Stop the compositor blending the desktop behind windows.",
     "Acrylic and transparency effects make the desktop compositor blend two full screen layers "
     "every frame. That work competes with the game for the same GPU time, and on a borderless "
     "window it is time the game wanted.",
     std::nullopt},
    {"shell.animations", "Turn off minimize and maximise animation.",
     "Window animations run on the compositor and briefly keep a frame on screen after you "
     "alt-tab. With them off, switching back into a game is one frame instead of a fifteen frame "
     "flourish.",
     std::nullopt},
    {"sched.priority-separation", "Give the foreground window short, frequent slices (0x26).",
     "Win32PrioritySeparation decides both the length of a thread's slice and how much the "
     "foreground window is preferred. The client default (0x2) is long slices, which is good for "
     "background work and bad for a game waiting on the next frame. 0x26 means short, fixed slices "
     "with a full foreground boost, so the process you are looking at is scheduled sooner and "
     "cannot sit behind a background one for 120 ms.",
     "Compiling and video encoding finish slightly slower with short slices. Applies to processes "
     "started after the change."},
    {"shell.menu-delay", "Drop the 400 ms hover delay before a menu opens.",
     "Windows waits 400 ms before opening a menu on hover, which is a visible hesitation every "
     "time you change a game setting in a launcher. Setting MenuShowDelay to 0 removes the wait; "
     "the menus still open on click as before.",
     std::nullopt},
    {"power.boost-aggressive",
     "Set the processor performance boost mode from Enabled to Aggressive.",
     "Boost mode decides how eagerly the CPU climbs to its highest turbo state. Enabled waits for "
     "a sustained load before going there; Aggressive goes there on the first sign of work. On a "
     "machine that idles between rounds - a menu, a map load, an alt-tab - this removes the ramp "
     "back up.",
     "Idle clocks sit higher, so temperatures and fan noise rise slightly. Not a battery setting."},
    {"power.cooling-active", "Set the system cooling policy to Active.",
     "With passive cooling Windows slows the CPU down first and lets the fan catch up afterwards. "
     "Active cooling spins the fan up first, so a long session keeps its clocks instead of losing "
     "turbo to temperature",
     "The machine gets louder under load. Silent laptops are usually set to passive on purpose."},
    {"power.idle-states-off",
     "Disable processor idle states so cores never drop into C-states during a session.",
     "Coming out of a deep C-state costs tens of microseconds, which lands inside a frame as a "
     "stutter. Games that idle a thread between frames can pay this constantly. Disabling idle "
     "states removes the exit latency entirely.",
     "Advanced: idle power draw and heat rise a lot, and a laptop on battery will lose runtime "
     "fast. Revert it when you are done playing."},
    {"latency.games-task",
     "Give the MMCSS Games task GPU priority 8, priority 6 and the High scheduling category.",
     "Threads that register with MMCSS as game threads get their scheduling profile from this "
     "task. The Windows default is a moderate profile meant to share the machine; a machine that "
     "runs one game at a time can give that task the high category, so the multimedia scheduler "
     "services it before ordinary work.",
     std::nullopt},
    {"latency.sysmain-off",
     "Disable the SysMain service, which preloads programs it predicts you will open.",
     "SysMain keeps a background service reading and writing memory to guess what you will launch "
     "next. On a machine with 16 GB or more the guess is rarely worth the disk reads and the "
     "working set it holds, and it competes with the game for both.",
     "Programs you open rarely may take a moment longer to start. The service stops at the next "
     "restart."},
    {"latency.search-index-off", "Disable the Windows Search service and its disk crawling.",
     "The indexer reads every file it can see and writes the result to its database, often right "
     "when a game is loading from the same drive. Turning it off removes a background reader that "
     "has no concept of you being busy.",
     "Start menu and Explorer search become slow - they fall back to walking folders. Revert it if "
     "you rely on search."},
    {"latency.diagtrack-off", "Disable the Connected User Experiences and Telemetry service.",
     "DiagTrack collects and uploads usage data on its own schedule. It is a small but permanent "
     "background process with its own disk and network activity, and it has no role in running a "
     "game.",
     "Windows diagnostics data stops being recorded. Nothing else changes; the service stops at "
     "the next restart."},
    {"latency.delivery-optimization-off", "Disable the Delivery Optimization service.",
     "Delivery Optimization uploads update pieces to other machines while you play. It is "
     "throttled, but it is still your uplink and your disk being used by something you did not ask "
     "for.",
     "Windows updates download from Microsoft only, which can be slower for a large feature "
     "update."},
    {"display.tdr-delay", "Raise TdrDelay from 2 to 10 seconds.",
     "When a GPU command takes longer than two seconds Windows assumes the driver hung and resets "
     "it, which is the black screen and the game closing. A heavy shader compile or a loaded card "
     "can cross that line. Ten seconds turns most of those resets back into a slow frame.",
     "Advanced: a genuinely hung driver now freezes the display for up to ten seconds before "
     "Windows recovers, instead of two."},
    {"display.nv-power-max",
     "Set PowerMizerEnable=0, PowerMizerLevel=1 and PerfLevelSrc=0x2222 on the NVIDIA adapter.",
     "PowerMizer is the driver's own clock governor: it drops the card to a low state when it "
     "thinks the frame is cheap and climbs back when it does not. That climb is what shows up as a "
     "hitch right after a load screen. Disabling the governor keeps the card at its performance "
     "state for the whole session.",
     "Idle power and heat go up, and newer drivers increasingly ignore these keys in favour of the "
     "NVIDIA Control Panel - check with a benchmark that the change actually landed."},
    {"display.nv-dynamic-pstate", "Set DisableDynamicPstate=1 on the nvlddmkm driver service.",
     "The NVIDIA driver switches P-states on its own estimate of load. In some titles that "
     "estimate dips during a menu or a cutscene and the card clocks down, then has to climb back - "
     "a visible second of stutter. This switch takes the decision away from the heuristic.",
     "Idle clocks rise and the card uses more power at the desktop. Remove it if a driver update "
     "makes the setting redundant."},
    {"display.nv-telemetry", "Disable NvTelemetryContainer.",
     "The NVIDIA telemetry container is a background service that reports driver usage. It has no "
     "part in drawing a frame, and on a machine that is already short of memory it is one more "
     "process with one more working set.",
     "NVIDIA stops receiving usage diagnostics. Driver updates still work."},
    {"display.amd-ulps", "Set EnableUlps=0 on the AMD adapter key.",
     "ULPS powers down the second card, or parts of a single card, when the driver thinks the "
     "desktop is idle. On several Radeon generations the wake-up from that state is slow enough to "
     "show as a stutter when a game starts, and as a black frame when it alt-tabs back.",
     "Idle power draw rises. On a multi-GPU setup the idle card stays powered."},
    {"storage.last-access", "Disable NTFS last access timestamp updates.",
     "Every read of a file can write a timestamp back to the filesystem. On a game that streams "
     "thousands of assets from one archive, that is a metadata write per read on the same disk the "
     "level is loading from.",
     "Tools that sort by last accessed time show stale dates. Backups use modified time and are "
     "unaffected."},
    {"storage.8dot3", "Disable NtfsDisable8dot3NameCreation for new files.",
     "NTFS keeps a DOS-compatible short name for every file so 16-bit programs can find it. It "
     "costs directory entries and lookups on every create, and no game from this decade needs it.",
     "Very old installers and 16-bit tools can fail to find their files. Existing short names are "
     "kept; this only stops new ones."},
    {"input.mouse-queue", "Set MouseDataQueueSize from 100 to 20.",
     "The mouse driver buffers up to 100 packets by default. A deep buffer is insurance against a "
     "dropped packet, but it also means the movement you made two frames ago can still be in front "
     "of the one you just made. A short queue keeps input close to the frame it belongs to.",
     "On a very busy USB bus a short queue can drop a packet, which reads as a skipped movement. "
     "Revert it if you see that."},
    {"shell.background-apps", "Set the app privacy policy LetAppsRunInBackground to deny.",
     "Store apps get to keep a process alive after you close the window so they can update tiles "
     "and stay ready. Each one holds memory and wakes on its own schedule. Denying background "
     "execution leaves them fully usable while open.",
     "Live tiles and background sync for those apps stop updating until you open them."},
    {"shell.widgets", "Set AllowNewsAndInterests to 0.",
     "The widgets panel preloads news and weather through a WebView that stays resident even when "
     "the panel is closed. On a memory-tight machine that is a browser engine you did not ask for.",
     std::nullopt},
    {"shell.search-web", "Set DisableSearchBoxSuggestions to 1 under HKCU Policies.",
     "Every keystroke in Start can be sent to a web search provider before the local results are "
     "shown. That is a network round trip in the middle of a menu you opened to start a game.",
     "Start only searches what is on the machine. The Policies key is owned by the machine's "
     "administrators, so this one needs elevation even though it is your own profile."},
    {"shell.copilot", "Set TurnOffWindowsCopilot to 1 under HKCU Policies.",
     "Copilot adds a process and a taskbar button that a machine built for frames never uses. This "
     "is a policy value Windows checks at startup of the shell, so it is a clean switch rather "
     "than a registry hack.",
     "Needs elevation: the Policies key in your own profile is owned by the administrators group."},
};

// Text data becomes an owned std::string, and number data stays the DWORD itself. The flag alone
// decides, so a text step's number is never read.
TweakValue value_of(const StepData& data) {
    if (data.is_text) {
        return std::string(data.text);
    }
    return data.number;
}

// Copies path and name into owned strings for the check. Callers filter out Check::none before
// calling. For example, storage.trim's DWORD DisableDeleteNotify step, marked equals_or_absent,
// gets the OrDefault form.
TweakCheck registry_check(const RegistryStep& step) {
    const std::string path(step.path);
    const std::string name(step.name);
    if (step.data.is_text) {
        return {check::RegSzEquals{step.hive, path, name, std::string(step.data.text)}};
    }
    if (step.check == Check::equals_or_absent) {
        return {check::RegDwordEqualsOrDefault{step.hive, path, name, step.data.number}};
    }
    return {check::RegDwordEquals{step.hive, path, name, step.data.number}};
}

// Writes the mains value before the battery value and adds the two matching checks in the same
// order. For example, power.core-parking, 100/100 with at_least, yields PowerAc 100, PowerDc 100,
// AcAtLeast 100 and DcAtLeast 100.
void add_power_setting(std::vector<TweakAction>& actions, std::vector<TweakCheck>& checks,
                       const PowerStep& step) {
    actions.push_back(action::PowerAc{step.subgroup, step.setting, step.ac});
    actions.push_back(action::PowerDc{step.subgroup, step.setting, step.dc});
    if (step.check == PowerCheck::at_least) {
        checks.push_back({check::AcAtLeast{step.subgroup, step.setting, step.ac}});
        checks.push_back({check::DcAtLeast{step.subgroup, step.setting, step.dc}});
    } else {
        checks.push_back({check::AcEquals{step.subgroup, step.setting, step.ac}});
        checks.push_back({check::DcEquals{step.subgroup, step.setting, step.dc}});
    }
}

// A lone check is returned unwrapped. Two or more, and also an empty list, are wrapped in AllOf.
// For example, latency.dvr-off has two checked registry steps, so its check is AllOf of two
// RegDwordEquals.
TweakCheck combine(std::vector<TweakCheck> checks) {
    if (checks.size() == 1) {
        return std::move(checks.front());
    }
    return {check::AllOf{std::move(checks)}};
}

// A linear search over row_texts for each row, done once per catalogue build. An id without texts
// takes the first row's texts.
const RowTexts& texts_of(std::string_view id) {
    for (const auto& texts : row_texts) {
        if (texts.id == id) {
            return texts;
        }
    }
    return row_texts[0]; // every row has its texts; kept total for safety
}

// Actions are collected in a fixed order: plan switch, registry writes, GPU writes, then power
// settings, each group in its table's order. Checks follow the same order and are combined at the
// end.
Tweak build_row(const RowAttributes& row) {
    Tweak tweak;
    const RowTexts& texts = texts_of(row.id);
    tweak.warning = texts.warning;
    tweak.id = row.id;
    tweak.title = row.title;
    tweak.summary = texts.summary;
    tweak.why = texts.why;
    tweak.fit = row.fit;
    tweak.category = row.category;
    tweak.risk = row.risk;
    tweak.impact = row.impact;
    tweak.needs_admin = row.needs_admin;
    tweak.needs_restart = row.needs_restart;

    std::vector<TweakCheck> checks;
    // The plan switch has no step table, so the one row that needs it is recognised by id. Its
    // check also accepts the ultimate performance plan, so a machine already on that plan counts
    // as done.
    if (row.id == "power.scheme-high") {
        tweak.actions.push_back(action::SetScheme{scheme::high_performance});
        checks.push_back(
            {check::ActiveSchemeIn{{scheme::high_performance, scheme::ultimate_performance}}});
    }
    // Every step table is scanned in full for each row, so one row may draw steps from several
    // tables.
    for (const auto& step : registry_steps) {
        if (step.id != row.id) {
            continue;
        }
        tweak.actions.push_back(action::RegSet{step.hive, std::string(step.path),
                                               std::string(step.name), value_of(step.data)});
        if (step.check != Check::none) {
            checks.push_back(registry_check(step));
        }
    }
    for (const auto& step : gpu_steps) {
        if (step.id == row.id) {
            tweak.actions.push_back(
                action::GpuSet{step.vendor, std::string(step.name), step.value});
            checks.push_back(
                {check::GpuDwordEquals{step.vendor, std::string(step.name), step.value}});
        }
    }
    // Each matching power row adds two writes and two checks through add_power_setting.
    for (const auto& step : power_steps) {
        if (step.id == row.id) {
            add_power_setting(tweak.actions, checks, step);
        }
    }
    tweak.check = combine(std::move(checks));
    return tweak;
}

// The power positions: each switches to a plan, then writes settings into it.
struct ModeSetting {
    Guid setting;
    std::uint32_t ac;
    std::uint32_t dc;
};

// A whole power position, carrying its texts inline instead of in row_texts.
struct ModeRow {
    std::string_view id;
    // The short name power_mode_name returns; title is what the tweak shows.
    std::string_view name;
    std::string_view title;
    Risk risk;
    Impact impact;
    // The plan switched to before any setting is written.
    Guid plan;
    // The plans that count as this position being in force. Full and Super both list high and
    // ultimate performance, so either plan satisfies both of their checks.
    std::vector<Guid> checked_plans;
    // Written in order after the plan switch, each as a mains write and then a battery write.
    std::vector<ModeSetting> settings;
    std::string_view summary;
    std::string_view why;
    std::optional<std::string_view> warning;
};

// Settings of a position that are not processor settings name their own subgroup.
Guid subgroup_of(const Guid& setting) {
    if (setting == power_guid::disk_idle) {
        return power_guid::disk;
    }
    if (setting == power_guid::usb_suspend) {
        return power_guid::usb;
    }
    return power_guid::processor;
}

// A function-local static, built on the first call and kept for the program's life. Row order is
// the PowerMode index power_mode_name reads and the order power_mode_rows returns: 0 is Super
// save, 2 is Balanced, 4 is Super speed.
const std::vector<ModeRow>& mode_table() {
    using namespace power_guid;
    // Each setting lists mains then battery. Super save caps the processor at 40 on mains and 25
    // on battery, and Full pins the minimum at 100 on mains but 50 on battery.
    static const std::vector<ModeRow> table{
        {"mode.super-save",
         "Super save",
         "Super save mode",
         Risk::Safe,
         Impact::High,
         scheme::power_saver,
         {scheme::power_saver},
         {{min_state, 5, 5},
          {max_state, 40, 25},
          {cooling_policy, 0, 0},
          {disk_idle, 120, 120},
          {usb_suspend, 1, 1}},
         "Power saver plan, a 40/25% processor ceiling, passive cooling, disk and USB allowed to "
         "sleep.",
         "Most of the power a desktop or laptop spends at idle goes to clocks it does not need. A "
         "hard ceiling is the crudest and most honest way to stop that: the processor cannot "
         "climb, so it cannot spend. This is the setting for writing, reading, or leaving the "
         "machine on overnight - not for anything that renders.",
         "Heavy pages and video calls will stutter, and games will be unplayable. Nothing here is "
         "written to firmware; revert or pick a higher position and everything comes back."},
        {"mode.save",
         "Power save",
         "Power save mode",
         Risk::Safe,
         Impact::Medium,
         scheme::power_saver,
         {scheme::power_saver},
         {{min_state, 5, 5},
          {max_state, 60, 40},
          {cooling_policy, 0, 0},
          {disk_idle, 0, 0},
          {usb_suspend, 0, 0}},
         "Power saver plan, a 60/40% processor ceiling and passive cooling.",
         "With a ceiling the processor cannot climb to turbo and hold it, so the same workload "
         "costs less power and the fan has less to do. The plan also relaxes the background "
         "timers Windows uses when it thinks nobody is waiting.",
         "Frame rates drop, and games that are CPU bound will feel it first. This is the setting "
         "for a laptop on battery, not for a benchmark run."},
        {"mode.balanced",
         "Balanced",
         "Balanced mode",
         Risk::Safe,
         Impact::Low,
         scheme::balanced,
         {scheme::balanced},
         {{max_state, 100, 100}, {min_state, 5, 5}},
         "Balanced plan and no processor ceiling.",
         "The middle position exists so leaving Full does not have to mean going all the way to "
         "Save: the ceiling comes off and the machine goes back to choosing clocks per workload, "
         "which is what Windows is tuned for.",
         std::nullopt},
        {"mode.full",
         "Full speed",
         "Full speed mode",
         Risk::Moderate,
         Impact::High,
         scheme::high_performance,
         {scheme::high_performance, scheme::ultimate_performance},
         {{min_state, 100, 50},
          {max_state, 100, 100},
          {boost_mode, 4, 4},
          {core_parking_min, 100, 100}},
         "High performance plan, cores unparked, minimum state pinned on mains, boost on "
         "Aggressive.",
         "A game asks for a thread and waits. Every step the platform takes before that thread "
         "runs - a parked core waking, a core climbing out of a low clock state, the boost "
         "governor deciding whether this is really load - lands inside a frame as a stutter. This "
         "position removes those steps instead of hoping the governor is quick enough.",
         "Idle power and temperature rise, a laptop on battery will not last, and the fan will be "
         "heard. Undo it with Balanced or Save when the session ends."},
        {"mode.super",
         "Super speed",
         "Super speed mode",
         Risk::Moderate,
         Impact::High,
         scheme::high_performance,
         {scheme::high_performance, scheme::ultimate_performance},
         {{min_state, 100, 100},
          {max_state, 100, 100},
          {boost_mode, 4, 4},
          {core_parking_min, 100, 100},
          {cooling_policy, 1, 1}},
         "High performance plan, active cooling, no parked cores, minimum state pinned on battery "
         "too.",
         "The last thing between a fast machine and a fast machine that stays fast is heat. With "
         "passive cooling Windows slows the processor first and lets the fan catch up afterwards, "
         "which is exactly the wrong order under a sustained load: the clock you paid for is "
         "given back after a minute. Active cooling moves air first, and pinning the minimum "
         "state on battery as well means the platform stops treating a plugged-in session like a "
         "battery emergency.",
         "The loudest and hottest position. On a laptop it will empty the battery quickly and the "
         "fan will be audible across the room. It writes nothing outside the power scheme."},
    };
    return table;
}

// The plan switch goes first so the settings that follow are written into the plan just made
// active, as the positions' comment states. Every position fits always, needs elevation and needs
// no restart. For example, Balanced yields one SetScheme and four power writes.
Tweak build_mode_row(const ModeRow& row) {
    Tweak tweak;
    tweak.warning = row.warning;
    tweak.id = row.id;
    tweak.title = row.title;
    tweak.summary = row.summary;
    tweak.why = row.why;
    tweak.actions.push_back(action::SetScheme{row.plan});
    for (const auto& setting : row.settings) {
        const Guid subgroup = subgroup_of(setting.setting);
        tweak.actions.push_back(action::PowerAc{subgroup, setting.setting, setting.ac});
        tweak.actions.push_back(action::PowerDc{subgroup, setting.setting, setting.dc});
    }
    tweak.fit = fit_always;
    // The check looks only at the active plan. A position counts as in force whenever one of its
    // plans is active, whatever the settings now hold.
    tweak.check = {check::ActiveSchemeIn{row.checked_plans}};
    tweak.category = TweakCategory::Power;
    tweak.risk = row.risk;
    tweak.impact = row.impact;
    tweak.needs_admin = true;
    tweak.needs_restart = false;
    return tweak;
}

} // namespace

// The lambda runs once, on the first call, under the language's thread-safe initialisation of
// statics. Later calls return the same vector, so references to it stay valid for the program's
// life.
const std::vector<Tweak>& tweak_catalog() {
    static const std::vector<Tweak> rows = [] {
        std::vector<Tweak> built;
        for (const auto& row : row_attributes) {
            built.push_back(build_row(row));
        }
        return built;
    }();
    return rows;
}

// Same pattern as tweak_catalog, with the rows in mode_table order.
const std::vector<Tweak>& power_mode_rows() {
    static const std::vector<Tweak> rows = [] {
        std::vector<Tweak> built;
        for (const auto& row : mode_table()) {
            built.push_back(build_mode_row(row));
        }
        return built;
    }();
    return rows;
}

// The mode is compared with the table size, so a value past the last position gives an empty view
// instead of a read past the table. For example, 2 gives "Balanced" and 5 gives an empty name.
std::string_view power_mode_name(PowerMode mode) {
    const auto& table = mode_table();
    return mode < table.size() ? table[mode].name : std::string_view{};
}

// The switch covers the three enumerators. The return after it catches any other value and reports
// it as Safe.
std::string_view risk_text(Risk risk) {
    switch (risk) {
    case Risk::Safe:
        return "Safe";
    case Risk::Moderate:
        return "Moderate";
    case Risk::Advanced:
        return "Advanced";
    }
    return "Safe";
}

// Likewise, a value outside the three enumerators reads as Low.
std::string_view impact_text(Impact impact) {
    switch (impact) {
    case Impact::Low:
        return "Low";
    case Impact::Medium:
        return "Medium";
    case Impact::High:
        return "High";
    }
    return "Low";
}

// needs_admin decides on its own when it is set. Otherwise each action is inspected in turn, and
// the first one that needs elevation ends the search. For example, latency.game-mode, with
// needs_admin false and one Hive::Hkcu write, returns false. power.scheme-high, whose only action
// is a plan switch, returns true because its needs_admin flag is set.
bool needs_elevation(const Tweak& tweak) {
    if (tweak.needs_admin) {
        return true;
    }
    for (const auto& step : tweak.actions) {
        if (const auto* set = std::get_if<action::RegSet>(&step)) {
            if (set->hive != Hive::Hkcu) {
                return true;
            }
        } else if (const auto* del = std::get_if<action::RegDelete>(&step)) {
            if (del->hive != Hive::Hkcu) {
                return true;
            }
        } else if (!std::holds_alternative<action::SetScheme>(step)) {
            return true;
        }
    }
    return false;
}

} // namespace varnowlet
