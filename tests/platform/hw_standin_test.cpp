// The machine probe over a seeded stand-in registry, the simulated Windows-only services, and
// closing and trimming real child processes.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/hw.h"
#include "platform/processes.h"
#include "platform/procfs.h"
#include "platform/registry.h"
#include "platform/standin.h"
#include "platform/standin_disk.h"
#include "support/support.h"

// The environment of the test process, handed to posix_spawn so that each Child inherits it.
extern char** environ;

namespace varnowlet {
namespace {

// Keys under HKLM that the probe reads; each test seeds values under them through write.
constexpr std::string_view version_key = R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion)";
constexpr std::string_view cpu_key = R"(HARDWARE\DESCRIPTION\System\CentralProcessor\0)";
constexpr std::string_view bios_key = R"(HARDWARE\DESCRIPTION\System\BIOS)";
constexpr std::string_view smbios_key = R"(SYSTEM\CurrentControlSet\Services\mssmbios\Data)";
// Adapters are numbered subkeys of this key; a "Properties" subkey is also written below it and is
// not taken as an adapter.
const std::string display_class =
    R"(SYSTEM\CurrentControlSet\Control\Class\{4d36e968-e325-11ce-bfc1-08002be10318})";

// The ASSERT fails the test but returns only from this helper, so the calling test goes on to its
// next step.
void write(std::string_view key, std::string_view name, const RegData& data) {
    ASSERT_TRUE(reg_write_value(Hive::Hklm, key, name, data));
}

RegData binary(std::vector<std::uint8_t> bytes) {
    return RegData{reg_type::binary, std::move(bytes)};
}

// A table with one structure of the given type holding the strings.
std::vector<std::uint8_t> smbios_with(std::uint8_t kind, const std::vector<std::string>& strings) {
    // The 8-byte header, then the formatted area of 8 bytes.
    std::vector<std::uint8_t> data = {0, 0, 0, 0, 0, 0, 0, 0, kind, 8, 0, 0, 1, 2, 3, 0};
    // Each string is NUL-terminated in turn, then one more NUL closes the set; the byte at area
    // offset 5, index 8 + 5 of the vector, is what tests overwrite for the chassis.
    for (const auto& text : strings) {
        data.insert(data.end(), text.begin(), text.end());
        data.push_back(0);
    }
    data.push_back(0);
    return data;
}

// Each test gets a data folder fixture; temp_ below is its folder.
class StandinMachine : public testing::DataFolderTest {};

TEST_F(StandinMachine, ProbeFollowsTheSeededRegistry) {
    // ProductName says Windows 10 but the build is 22631, so the probe reports "Windows 11 Pro";
    // the build text has spaces around it and still reads as 22631.
    write(version_key, "ProductName", reg_sz_data("Windows 10 Pro"));
    write(version_key, "DisplayVersion", reg_sz_data("23H2"));
    write(version_key, "EditionID", reg_sz_data("Professional"));
    write(version_key, "CurrentBuildNumber", reg_sz_data(" 22631 "));
    write(version_key, "UBR", reg_dword_data(4317));
    write(cpu_key, "ProcessorNameString", reg_sz_data("13th Gen Intel(R) Core(TM) i7-13700K"));
    write(cpu_key, "VendorIdentifier", reg_sz_data("GenuineIntel"));
    write(cpu_key, "~MHz", reg_dword_data(3417));
    write(display_class + R"(\0000)", "DriverDesc", reg_sz_data("NVIDIA GeForce RTX 4070"));
    write(display_class + R"(\0000)", "DriverVersion", reg_sz_data("31.0.15.5222"));
    // Eight little-endian bytes with 3 in the fifth byte give 3 << 32 bytes, which is 12 GiB, as
    // checked for the NVIDIA card below.
    write(display_class + R"(\0000)", "HardwareInformation.qwMemorySize",
          binary({0, 0, 0, 0, 3, 0, 0, 0}));
    write(display_class + R"(\0001)", "DriverDesc", reg_sz_data("Intel(R) UHD Graphics 770"));
    // The blank description and the Properties subkey give no adapter, so two GPUs remain.
    write(display_class + R"(\0002)", "DriverDesc", reg_sz_data("   "));
    write(display_class + R"(\Properties)", "DriverDesc", reg_sz_data("Not an adapter"));
    const std::string disks = R"(SYSTEM\CurrentControlSet\Services\Disk\Enum)";
    // The two Samsung entries collapse into one model, the USBSTOR entry is left out, and Count is
    // not an entry.
    write(disks, "0", reg_sz_data(R"(SCSI\Disk&Ven_NVMe&Prod_Samsung_SSD_980\5&1)"));
    write(disks, "1", reg_sz_data(R"(SCSI\Disk&Ven_NVMe&Prod_Samsung_SSD_980\5&2)"));
    write(disks, "2", reg_sz_data(R"(USBSTOR\Disk&Ven_SanDisk&Prod_Ultra\1)"));
    write(disks, "Count", reg_dword_data(3));
    write(R"(SYSTEM\CurrentControlSet\Control\CI\Policy)", "SkuPolicyRequired", reg_dword_data(1));
    // A handheld chassis (11) with the lock bit set.
    std::vector<std::uint8_t> table = smbios_with(3, {});
    // At area offset 5, 0x8B with the 0x80 bit masked off is 11, so handheld is set while tablet
    // stays false.
    table[8 + 5] = 0x8B;
    write(smbios_key, "SMBiosData", binary(table));

    const MachineFacts facts = probe_machine();
    EXPECT_EQ(facts.windows_name, "Windows 11 Pro");
    EXPECT_EQ(facts.display_version, "23H2");
    EXPECT_EQ(facts.edition, "Professional");
    EXPECT_EQ(facts.build, 22631u);
    EXPECT_EQ(facts.ubr, 4317u);
    EXPECT_EQ(facts.cpu_name, "13th Gen Intel(R) Core(TM) i7-13700K");
    EXPECT_EQ(facts.cpu_vendor, CpuVendor::Intel);
    EXPECT_EQ(facts.cpu_mhz, 3417u);
    ASSERT_EQ(facts.gpus.size(), 2u);
    // The integrated adapter sorts first, yet primary_gpu picks the discrete NVIDIA card.
    EXPECT_EQ(facts.gpus[0].name, "Intel(R) UHD Graphics 770"); // integrated first
    EXPECT_EQ(facts.gpus[1].memory, 12ull << 30);
    EXPECT_EQ(facts.gpus[1].driver_version, "31.0.15.5222");
    EXPECT_EQ(primary_gpu(facts)->name, "NVIDIA GeForce RTX 4070");
    EXPECT_EQ(facts.disk_models, (std::vector<std::string>{"Samsung SSD 980"}));
    EXPECT_TRUE(facts.s_mode);
    EXPECT_EQ(facts.chassis, 11);
    EXPECT_TRUE(facts.handheld);
    EXPECT_FALSE(facts.tablet);
}

TEST_F(StandinMachine, MissingValuesGiveTheDefaults) {
    // Every read under HARDWARE fails and nothing is seeded elsewhere, so each fact falls back:
    // "Unknown CPU", vendor Other, empty names and lists, zero build and channels, no chassis and
    // no display.
    standin::machine().fail_registry(Hive::Hklm, "HARDWARE", standin::RegAccess::all);
    const MachineFacts facts = probe_machine();
    EXPECT_EQ(facts.cpu_name, "Unknown CPU");
    EXPECT_EQ(facts.cpu_vendor, CpuVendor::Other);
    EXPECT_TRUE(facts.windows_name.empty());
    EXPECT_EQ(facts.build, 0u);
    EXPECT_TRUE(facts.gpus.empty());
    EXPECT_TRUE(facts.memory_modules.empty());
    EXPECT_EQ(facts.memory_channels, 0);
    EXPECT_EQ(facts.chassis, std::nullopt);
    EXPECT_FALSE(facts.virtual_machine);
    EXPECT_FALSE(facts.display.has_value());
}

TEST_F(StandinMachine, BuildNumberFromTextOrDword) {
    struct Case {
        RegData data;
        std::uint32_t build;
    };
    // Text is parsed as digits and four binary bytes as a little-endian DWORD: 0x27, 0x4A gives
    // 0x4A27 = 18983. Two bytes are too few for a DWORD and give 0.
    const std::vector<Case> cases = {
        {reg_sz_data("19045"), 19045},
        {binary({0x27, 0x4A, 0, 0}), 18983},
        {reg_sz_data("x"), 0x0078}, // four bytes "x\0\0\0": read as a number
        {binary({1, 2}), 0},
    };
    // Each case overwrites the same value and probes again, so no case depends on an earlier one.
    for (const auto& c : cases) {
        write(version_key, "CurrentBuildNumber", c.data);
        EXPECT_EQ(probe_machine().build, c.build) << describe_reg_data(c.data);
    }
}

TEST_F(StandinMachine, VirtualMachineFromFirmwareStringsOrBiosName) {
    // With no SMBIOS table and no BIOS name, nothing marks a virtual machine.
    EXPECT_FALSE(is_virtual_machine());
    write(smbios_key, "SMBiosData",
          binary(smbios_with(1, {"VMware, Inc.", "VMware Virtual Platform"})));
    EXPECT_TRUE(is_virtual_machine());
    // smbios_strings joins the strings of the given type with a space; a type the table lacks
    // gives an empty string.
    EXPECT_EQ(smbios_strings(1), "VMware, Inc. VMware Virtual Platform");
    EXPECT_EQ(smbios_strings(2), "");

    // Replacing the table with ordinary vendor strings clears the mark, then the BIOS
    // SystemProductName alone sets it again, so either source is enough.
    write(smbios_key, "SMBiosData", binary(smbios_with(1, {"Dell Inc.", "Precision 7865"})));
    EXPECT_FALSE(is_virtual_machine());
    write(bios_key, "SystemProductName", reg_sz_data("VIRTUAL MACHINE"));
    EXPECT_TRUE(is_virtual_machine());
}

TEST_F(StandinMachine, HandheldFromTheBiosProductName) {
    // The product name alone marks a handheld, even with the desktop chassis code 3.
    write(bios_key, "SystemProductName", reg_sz_data("ROG Ally RC71L"));
    std::vector<std::uint8_t> table = smbios_with(3, {});
    table[8 + 5] = 3; // desktop chassis
    write(smbios_key, "SMBiosData", binary(table));
    const MachineFacts facts = probe_machine();
    EXPECT_TRUE(facts.handheld);
    EXPECT_EQ(facts.chassis, 3);
}

TEST_F(StandinMachine, DisplayModeWithItsHighestRefresh) {
    standin::machine().with_system([](auto& s) {
        // The current mode runs at 60 Hz; of the listed modes of the same size, 144 Hz is reported
        // and the 1000 Hz entry is passed over.
        s.display = DisplayMode{2560, 1440, 60, 0, 32};
        s.display_modes = {{2560, 1440, 144, 0, 32}, {2560, 1440, 1000, 0, 32}};
    });
    const auto display = probe_machine().display;
    ASSERT_TRUE(display);
    EXPECT_EQ(display->max_refresh_hz, 144u);
}

TEST_F(StandinMachine, TheSystemVolumeIsTheOneTheSystemDriveMapsTo) {
    // With no drives set, the root and the system drive are compared as drive letters.
    EXPECT_TRUE(is_system_root("C:\\", "C:"));
    EXPECT_FALSE(is_system_root("D:\\", "C:"));
    // Once C: maps to /srv/c and D: to /, a root is the system one only when it is the folder of
    // the named drive; an unknown letter or an empty name gives false. reset_disk returns to the
    // default mapping for the probe below.
    standin::set_drives({{'C', "/srv/c", false}, {'D', "/", false}});
    EXPECT_TRUE(is_system_root("/srv/c", "C:"));
    EXPECT_FALSE(is_system_root("/", "C:"));
    EXPECT_TRUE(is_system_root("/", "D:"));
    EXPECT_FALSE(is_system_root("/srv/c", "E:")); // a letter no drive has
    EXPECT_FALSE(is_system_root("/srv/c", ""));
    standin::reset_disk();

    // The real mount table: C: is "/", so the root file system is the system volume.
    const MachineFacts facts = probe_machine();
    bool root_listed = false;
    // Only the "/" volume carries is_system, and system_volume finds a volume, with a nonzero
    // size, exactly when "/" is listed.
    for (const FixedVolume& volume : facts.volumes) {
        EXPECT_EQ(volume.is_system, volume.drive == "/") << volume.drive;
        root_listed = root_listed || volume.drive == "/";
    }
    ASSERT_EQ(system_volume(facts).has_value(), root_listed);
    if (root_listed) {
        EXPECT_GT(system_volume(facts)->total, 0u);
    }
}

TEST_F(StandinMachine, SeededWindowsIsAWindows11EditionUnlessOneIsStored) {
    // With no ProductName stored, seeding reports Windows 11 Pro 23H2 with a build of at least
    // 22000.
    standin::seed_hardware_from_system();
    MachineFacts facts = probe_machine();
    EXPECT_EQ(facts.windows_name, "Windows 11 Pro");
    EXPECT_EQ(facts.edition, "Professional");
    EXPECT_EQ(facts.display_version, "23H2");
    EXPECT_GE(facts.build, 22000u);

    // After reset, the stored Windows 10 Home and build 19045 survive seeding, so stored values
    // win over the seeded ones.
    standin::machine().reset();
    write(version_key, "ProductName", reg_sz_data("Windows 10 Home"));
    write(version_key, "CurrentBuildNumber", reg_sz_data("19045"));
    standin::seed_hardware_from_system();
    facts = probe_machine();
    EXPECT_EQ(facts.windows_name, "Windows 10 Home");
    EXPECT_EQ(facts.build, 19045u);
}

TEST_F(StandinMachine, TheWindowsScreenAndRendererAreTheMachinesDisplayAndGraphics) {
    // The screen mode becomes the display, and the renderer and version strings become the only
    // GPU; max_refresh_hz goes in as 0 and comes back as 60, the current rate.
    standin::seed_display(DisplayMode{1600, 1000, 60, 0, 24}, "llvmpipe (LLVM 15.0.6, 256 bits)",
                          "4.5 (Core Profile) Mesa 22.3.6");
    const MachineFacts facts = probe_machine();
    ASSERT_TRUE(facts.display);
    EXPECT_EQ(*facts.display, (DisplayMode{1600, 1000, 60, 60, 24}));
    ASSERT_EQ(facts.gpus.size(), 1u);
    EXPECT_EQ(facts.gpus[0].name, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(facts.gpus[0].driver_version, "4.5 (Core Profile) Mesa 22.3.6");

    // A virtual screen with no refresh rate: the adapter, but no display mode.
    standin::seed_display(std::nullopt, "llvmpipe", "4.5");
    const MachineFacts virtual_screen = probe_machine();
    EXPECT_FALSE(virtual_screen.display.has_value());
    ASSERT_EQ(virtual_screen.gpus.size(), 1u);
    EXPECT_EQ(virtual_screen.gpus[0].name, "llvmpipe");
}

TEST_F(StandinMachine, TimerResolutionHeldAndReleased) {
    // The resolution starts at 15.625 ms. Releasing while held is false changes nothing, a granted
    // request lowers it to 0.5 ms (sample_machine reports the same), and releasing clears held and
    // restores 15.625 ms.
    EXPECT_FLOAT_EQ(*platform::timer_resolution_ms(), 15.625f);
    bool held = false;
    platform::release_precise_timer(held); // nothing held: no change
    held = platform::request_precise_timer();
    ASSERT_TRUE(held);
    EXPECT_FLOAT_EQ(*platform::timer_resolution_ms(), 0.5f);
    CpuTimes times;
    EXPECT_FLOAT_EQ(sample_machine(times).timer_ms, 0.5f);
    platform::release_precise_timer(held);
    EXPECT_FALSE(held);
    EXPECT_FLOAT_EQ(*platform::timer_resolution_ms(), 15.625f);
}

TEST_F(StandinMachine, ElevationRestartAndForeground) {
    // By default is_elevated follows whether the effective user id is root; the simulated system
    // value overrides it, and probe_machine reports the same value.
    EXPECT_EQ(platform::is_elevated(), ::geteuid() == 0);
    standin::machine().with_system([](auto& s) { s.elevated = false; });
    EXPECT_FALSE(platform::is_elevated());
    EXPECT_FALSE(probe_machine().elevated);

    // The refused restart is still recorded: requests[0] is that restart, requests[1] the schtasks
    // call, and requests[2] the accepted restart of the test program with "--after-restart".
    EXPECT_FALSE(platform::restart_elevated()); // the shell refuses by default
    standin::machine().with_system([](auto& s) { s.runas_accepted = true; });
    EXPECT_TRUE(platform::shell_execute_runas("schtasks.exe", "/Query"));
    EXPECT_TRUE(platform::restart_elevated());
    const auto requests = standin::machine().with_system([](auto& s) { return s.runas_requests; });
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], (std::pair<std::string, std::string>{"schtasks.exe", "/Query"}));
    EXPECT_NE(requests[2].first.find("varnowlet_tests"), std::string::npos);
    EXPECT_EQ(requests[2].second, "--after-restart");

    // There is no foreground process until one is set in the simulated system.
    EXPECT_EQ(platform::foreground_pid(), std::nullopt);
    standin::machine().with_system([](auto& s) { s.foreground_pid = 4242; });
    EXPECT_EQ(platform::foreground_pid(), 4242u);
}

TEST_F(StandinMachine, SeededHardwareNamesThisMachine) {
    standin::seed_hardware_from_system();
    const MachineFacts facts = probe_machine();
    // The CPU name is compared with the first "model name" line of /proc/cpuinfo, the text after
    // ": " up to the newline; a cpuinfo without that line skips the check.
    const auto cpuinfo = procfs::read_text("/proc/cpuinfo");
    ASSERT_TRUE(cpuinfo);
    const auto at = cpuinfo->find("model name");
    if (at != std::string::npos) {
        const auto colon = cpuinfo->find(": ", at);
        const auto end = cpuinfo->find('\n', colon);
        EXPECT_EQ(facts.cpu_name, cpuinfo->substr(colon + 2, end - colon - 2));
    }
    // Logical processors must match the online count, and total memory must equal physical pages
    // times page size.
    EXPECT_EQ(facts.logical_processors,
              static_cast<std::uint64_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    const auto pages = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES));
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(facts.total_memory, pages * page);
}

// A child process that sleeps until it is killed; reaped at the end.
class Child {
  public:
    explicit Child(const std::filesystem::path& program) {
        const std::string path = program.string();
        // The argument "600" makes sleep wait 600 seconds, far longer than any test here.
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("600"), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ), 0);
        // Wait until the child runs its own image, not our copy of it.
        const std::string image = std::filesystem::canonical(program).string();
        // Up to 500 polls of 2 ms, about a second; if the image never matches, the loop just ends
        // and the test goes on.
        for (int i = 0; i < 500 && procfs::exe_path(static_cast<std::uint32_t>(pid_)) != image;
             ++i) {
            ::usleep(2000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Killing and reaping here keeps a failed test from leaving the sleeper running.
    ~Child() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    // Whether it was killed (reaps it when so).
    bool killed() {
        // Polls without blocking for about a second; returns true only if the child was reaped
        // after ending by a signal, and false if it still runs or exited normally.
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                return WIFSIGNALED(status);
            }
            ::usleep(2000);
        }
        return false;
    }

  private:
    pid_t pid_ = 0;
};

// Takes a fresh sample with an empty history on each call; a pid that is not listed records a
// failure and returns a default row, so the test can go on.
ProcessRow row_for(std::uint32_t pid) {
    ProcessCpuHistory history;
    for (auto& row : sample_processes(history)) {
        if (row.pid == pid) {
            return row;
        }
    }
    ADD_FAILURE() << "no row for " << pid;
    return {};
}

// Returns an empty path when neither location exists, and the EXPECT in Child then reports the
// failed spawn.
std::filesystem::path sleep_program() {
    for (const char* path : {"/bin/sleep", "/usr/bin/sleep"}) {
        if (std::filesystem::exists(path)) {
            return path;
        }
    }
    return {};
}

TEST_F(StandinMachine, CloseChecksTheRowAgainstTheProcess) {
    Child child(sleep_program());
    ProcessRow row = row_for(child.pid());
    ASSERT_EQ(row.name, "sleep");
    EXPECT_FALSE(row.is_protected);

    // A row of another process that had this pid: another start time or name.
    ProcessRow stale = row;
    // Bumping the start time by one makes the row describe another process with the same pid, and
    // close_process refuses with this message.
    stale.creation_time += 1;
    EXPECT_EQ(close_process(stale).error(), "process " + std::to_string(row.pid) +
                                                " is no longer the one listed - refresh the list");
    stale = row;
    // A different name is refused as well, and signal 0 shows the sleeper is still alive.
    stale.name = "game.exe";
    EXPECT_FALSE(close_process(stale));
    EXPECT_EQ(::kill(static_cast<pid_t>(child.pid()), 0), 0); // still running

    // The matching row closes the process, and killed confirms that it ended by a signal.
    ASSERT_TRUE(close_process(row));
    EXPECT_TRUE(child.killed());
}

TEST_F(StandinMachine, CloseAppliesTheProtectedRuleToTheProcessItself) {
    // A copy of sleep named svchost.exe: the refusal comes from the live process's name, even
    // though the row claims it is not protected.
    const auto copy = temp_.path() / "svchost.exe";
    std::filesystem::copy_file(sleep_program(), copy);
    Child child(copy);
    ProcessRow row = row_for(child.pid());
    ASSERT_EQ(row.name, "svchost.exe");
    row.is_protected = false; // a caller that lost the flag
    EXPECT_EQ(close_process(row).error(), "refusing to close svchost.exe - it is protected");
    EXPECT_EQ(::kill(static_cast<pid_t>(child.pid()), 0), 0);
}

TEST_F(StandinMachine, PriorityAndAffinityOfAChild) {
    Child child(sleep_program());
    EXPECT_EQ(row_for(child.pid()).priority_class, priority_class::normal);
    // Without the right to set information nothing changes.
    const auto query =
        platform::open_process(child.pid(), process_access::query_limited_information);
    ASSERT_TRUE(query);
    // A handle opened for limited query only cannot change the class.
    EXPECT_FALSE(platform::set_priority_class(*query, priority_class::idle));

    const auto process = platform::open_process(child.pid(), process_access::set_information);
    ASSERT_TRUE(process);
    EXPECT_TRUE(platform::set_priority_class(*process, priority_class::below_normal));
    // A value that is not a priority class is refused; the changes made through the
    // set_information handle show up in a new sample.
    EXPECT_FALSE(platform::set_priority_class(*process, 0x12345)); // not a class
    EXPECT_TRUE(platform::set_process_affinity(*process, 0x1));
    const ProcessRow row = row_for(child.pid());
    EXPECT_EQ(row.priority_class, priority_class::below_normal);
    EXPECT_EQ(row.affinity, 0x1u);

    // A pid with no process behind it gives no handle.
    EXPECT_EQ(platform::open_process(0x7FFFFFF0, process_access::set_information), std::nullopt);
}

TEST_F(StandinMachine, SeekPenaltyOfAMissingRootIsUnknown) {
    // A root that does not exist reports 2, the unknown answer.
    EXPECT_EQ(platform::seek_penalty("/no/such/mount"), 2);
}

TEST_F(StandinMachine, TrimSkipsProtectedRows) {
    Child plain(sleep_program());
    const auto copy = temp_.path() / "explorer.exe";
    std::filesystem::copy_file(sleep_program(), copy);
    // The copy named explorer.exe is marked protected, so only the plain sleeper's pid is handed
    // to the trim.
    Child shell(copy);
    const std::vector<ProcessRow> rows = {row_for(plain.pid()), row_for(shell.pid())};
    ASSERT_TRUE(rows[1].is_protected);
    // The simulated trim gives nothing back, so nothing counts.
    EXPECT_EQ(trim_working_sets(rows), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    const auto trimmed = standin::machine().with_system([](auto& s) { return s.trimmed_pids; });
    EXPECT_EQ(trimmed, (std::vector<std::uint32_t>{plain.pid()}));
}

TEST_F(StandinMachine, TrimEmptiesEvenWhenTheFirstReadingFails) {
    Child child(sleep_program());
    struct Case {
        // The working set read before and after the trim, in that order.
        std::vector<std::optional<std::uint64_t>> readings;
        std::uint64_t freed;
    };
    // Freed is before minus after, so 1000 and 400 give 600; a missing reading on either side, or
    // no drop, gives 0.
    const std::vector<Case> cases = {
        {{1000, 400}, 600},
        {{1000, std::nullopt}, 0},
        {{std::nullopt, 400}, 0},
        {{1000, 1000}, 0},
    };
    for (const auto& c : cases) {
        // Each case resets the readings and the trimmed list; the trim is still requested when the
        // first reading fails.
        standin::machine().with_system([&](auto& s) {
            s.working_set_readings = c.readings;
            s.trimmed_pids.clear();
        });
        EXPECT_EQ(trim_working_set(child.pid()), c.freed);
        const auto trimmed = standin::machine().with_system([](auto& s) { return s.trimmed_pids; });
        EXPECT_EQ(trimmed, (std::vector<std::uint32_t>{child.pid()}));
    }
}

} // namespace
} // namespace varnowlet
