// Install and start with Windows on the stand-in: its Task Scheduler, elevation and prompts are
// simulated, the files are real.
#include "tweaks/install.h"

#include "common/util.h"
#include "platform/data_folder.h"
#include "platform/registry.h"
#include "platform/standin.h"
#include "support/support.h"
#include "tweaks/logon_task.h"

namespace varnowlet {
namespace {

// The current user's Run key, written here to plant a blank Varnowlet value.
constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Fixed account SID that SetUp gives the simulated user; the task XML and the prompt arguments are
// expected to carry it.
constexpr std::string_view sid = "S-1-5-21-100-200-300-1001";

// The task definition the simulated Task Scheduler holds, back as UTF-8.
std::string task_text() {
    const auto bytes = standin::machine().task(logon_task_name);
    // Returns empty unless the stored definition is at least two bytes long and starts with the
    // UTF-16 little-endian byte-order mark.
    if (!bytes || bytes->size() < 2 || bytes->substr(0, 2) != "\xFF\xFE") {
        return {};
    }
    std::u16string units;
    // Each pair after the mark is read low byte first; the i + 1 bound drops an odd trailing byte.
    for (std::size_t i = 2; i + 1 < bytes->size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                              (static_cast<unsigned char>((*bytes)[i + 1]) << 8)));
    }
    return utf16_to_utf8(units);
}

// Sets the simulated process elevation, which decides whether registration runs directly or asks
// through the prompt.
void set_elevated(bool elevated) {
    standin::machine().with_system([&](auto& system) { system.elevated = elevated; });
}

// Decides whether the simulated administrator prompt is accepted; a declined request is still
// recorded, as the two entries in the prompt test show.
void set_prompt_accepted(bool accepted) {
    standin::machine().with_system([&](auto& system) { system.runas_accepted = accepted; });
}

// Copies out the recorded prompt requests as (program, arguments) pairs.
std::vector<std::pair<std::string, std::string>> prompts() {
    return standin::machine().with_system([](auto& system) { return system.runas_requests; });
}

class InstallTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // Points the install folder and ProgramFiles into the temporary tree, and clears
        // USERDOMAIN so the account fallback starts from a known state.
        testing::set_env("VARNOWLET_INSTALL_DIR", path_to_utf8(temp_.path() / "install"));
        testing::set_env("ProgramFiles", path_to_utf8(temp_.path() / "programs"));
        testing::unset_env("USERDOMAIN");
        standin::machine().set_user_sid(std::string(sid));
        // Every test starts elevated with the prompt accepted; tests that need otherwise switch
        // these off themselves.
        set_elevated(true);
        set_prompt_accepted(true);
        // A small text file stands in for the program, and each copy is checked against its
        // contents.
        source_ = temp_.path() / "build" / "varnowlet.exe";
        testing::write_text(source_, "program bytes");
    }
    void TearDown() override {
        // Clears the variables SetUp set before the base class tears down the temporary tree.
        testing::unset_env("VARNOWLET_INSTALL_DIR");
        testing::unset_env("ProgramFiles");
        DataFolderTest::TearDown();
    }
    // Copies the fake program into install_dir() so that the registration and Run steps find
    // installed_exe().
    void install() { ASSERT_TRUE(install_copy(source_, install_dir())); }
    std::filesystem::path source_;
};

TEST_F(InstallTest, InstallFolderChoice) {
    EXPECT_EQ(install_dir(), temp_.path() / "install");
    // An empty VARNOWLET_INSTALL_DIR counts as unset: the choice falls to LOCALAPPDATA\Varnowlet,
    // and without that to the data folder.
    testing::set_env("VARNOWLET_INSTALL_DIR", "");
    testing::set_env("LOCALAPPDATA", path_to_utf8(temp_.path() / "local"));
    EXPECT_EQ(install_dir(), temp_.path() / "local" / "Varnowlet");
    testing::unset_env("LOCALAPPDATA");
    EXPECT_EQ(install_dir(), data_dir());
}

TEST_F(InstallTest, CopyGoesThroughASideFile) {
    // A missing path and a directory are refused with the same message.
    EXPECT_EQ(install_copy(temp_.path() / "missing.exe", install_dir()).error(),
              path_to_utf8(temp_.path() / "missing.exe") + " is not a file");
    EXPECT_EQ(install_copy(temp_.path(), install_dir()).error(),
              path_to_utf8(temp_.path()) + " is not a file");
    const auto target = install_copy(source_, install_dir());
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(testing::read_text(*target), "program bytes");
    // The copy is written to Varnowlet.new beside the target first, and that side file is gone
    // once the copy succeeds.
    EXPECT_FALSE(std::filesystem::exists(install_dir() / "Varnowlet.new"));
    EXPECT_TRUE(same_file("C:/Users/A/Varnowlet.EXE", "c:\\users\\a\\varnowlet.exe"));

    // A target that cannot be replaced: the side file goes, the message names the folder.
    const auto blocked = temp_.path() / "blocked";
    // A non-empty directory where Varnowlet.exe should go makes the replacement fail.
    testing::write_text(blocked / "Varnowlet.exe" / "keep", "x");
    const auto refused = install_copy(source_, blocked);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().ends_with(". Close the copy in " + path_to_utf8(blocked) +
                                          " and install again"));
    EXPECT_FALSE(std::filesystem::exists(blocked / "Varnowlet.new"));
}

TEST_F(InstallTest, ElevatedRegistrationStartsAProtectedCopy) {
    // Registration needs the installed program first, and the message names the expected path.
    EXPECT_EQ(create_logon_task().error(),
              path_to_utf8(installed_exe()) + " is not there yet - install it first");
    install();
    const auto created = create_logon_task();
    ASSERT_TRUE(created.has_value());
    // True means the task exists now; the prompt path below returns false while registration is
    // still pending.
    EXPECT_TRUE(*created);
    EXPECT_TRUE(task_exists());
    // The task runs a second copy under ProgramFiles\Varnowlet, and the XML never names the copy
    // in the user's install folder.
    const auto protected_copy = temp_.path() / "programs" / "Varnowlet" / "Varnowlet.exe";
    EXPECT_EQ(testing::read_text(protected_copy), "program bytes");
    const std::string xml = task_text();
    EXPECT_NE(xml.find("<Command>" + path_to_utf8(protected_copy) + "</Command>"),
              std::string::npos);
    EXPECT_EQ(xml.find(path_to_utf8(installed_exe())), std::string::npos);
    // The principal is the user's SID, on its own indented line.
    EXPECT_NE(xml.find("      <UserId>" + std::string(sid) + "</UserId>\n"), std::string::npos);
    // The temporary XML given to the scheduler is removed afterwards, and an elevated process
    // raises no prompt.
    EXPECT_FALSE(std::filesystem::exists(protected_copy.parent_path() / "varnowlet-task.xml"));
    EXPECT_TRUE(prompts().empty());
}

TEST_F(InstallTest, RegistrationThroughThePromptCarriesTheUsersAccount) {
    install();
    set_elevated(false);
    set_prompt_accepted(false);
    // A declined prompt is an error and leaves no task.
    EXPECT_EQ(create_logon_task().error(), "the administrator prompt was declined");
    EXPECT_FALSE(task_exists());

    set_prompt_accepted(true);
    const auto pending = create_logon_task();
    ASSERT_TRUE(pending.has_value());
    // With the prompt accepted the call returns false: the registration is handed to the elevated
    // copy and is not done yet.
    EXPECT_FALSE(*pending);
    const auto requests = prompts();
    // Both attempts were recorded; the second launches the installed program with the register
    // switch and the quoted SID.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].first, path_to_utf8(installed_exe()));
    EXPECT_EQ(requests[1].second, "--register-logon-task \"" + std::string(sid) + "\"");

    // The elevated copy then runs the step itself, perhaps as another account.
    EXPECT_FALSE(register_logon_task_elevated(installed_exe(), sid).has_value());
    set_elevated(true);
    // The elevated process may run as a different account, yet the task keeps the SID it was
    // given.
    standin::machine().set_user_sid(std::string("S-1-5-21-9-9-9-500"));
    ASSERT_TRUE(register_logon_task_elevated(installed_exe(), sid).has_value());
    EXPECT_NE(task_text().find("<UserId>" + std::string(sid) + "</UserId>"), std::string::npos);
    // A SID carrying a quote and extra scheduler switches is refused.
    EXPECT_FALSE(register_logon_task_elevated(installed_exe(), "x\" /TN evil").has_value());
}

TEST_F(InstallTest, TaskAccountFallsBackToTheDomainName) {
    EXPECT_EQ(current_task_account(), TaskAccount{std::string(sid)});
    standin::machine().set_user_sid(std::nullopt);
    testing::set_env("USERNAME", "tom");
    testing::set_env("USERDOMAIN", "CORP");
    EXPECT_EQ(current_task_account(), TaskAccount{"CORP\\tom"});
    testing::set_env("USERDOMAIN", "");
    EXPECT_EQ(current_task_account(), TaskAccount{"tom"});
    testing::unset_env("USERNAME");
    EXPECT_EQ(current_task_account(), TaskAccount{});
}

TEST_F(InstallTest, RunValueAndStatus) {
    EXPECT_EQ(add_run_entry().error(),
              path_to_utf8(installed_exe()) + " is not there yet - install it first");
    install();
    const auto status = add_run_entry();
    ASSERT_TRUE(status.has_value());
    // The Run value quotes the installed path and adds --auto.
    EXPECT_EQ(status->run_value, "\"" + path_to_utf8(installed_exe()) + "\" --auto");
    EXPECT_EQ(install_status_text(*status), "installed, starts at sign-in, not elevated");

    // A Run value holding only spaces counts as no Run entry.
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, run_key, "Varnowlet", reg_sz_data("   ")));
    EXPECT_EQ(install_status_text(install_status()), "installed, does not start with Windows");

    ASSERT_TRUE(add_run_entry());
    // With the task in place the status reports starting as administrator, and
    // drop_run_entry_if_task then removes the Run value.
    ASSERT_TRUE(create_logon_task());
    EXPECT_EQ(install_status_text(install_status()),
              "installed, starts at sign-in as administrator");
    drop_run_entry_if_task();
    EXPECT_FALSE(install_status().run_entry);

    // Removal drops the startup entries but keeps the install, and a second removal still
    // succeeds.
    const auto removed = remove_from_startup();
    ASSERT_TRUE(removed.has_value());
    EXPECT_FALSE(removed->task);
    EXPECT_TRUE(removed->installed);
    EXPECT_TRUE(remove_from_startup().has_value());
}

TEST_F(InstallTest, InstallAndEnableFallsBackToTheRunValue) {
    set_elevated(false);
    set_prompt_accepted(false);
    // Without rights and with the prompt declined, installing still succeeds and falls back to the
    // Run value.
    const auto status = install_and_enable();
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_TRUE(status->installed);
    EXPECT_FALSE(status->task);
    EXPECT_TRUE(status->run_entry);

    set_elevated(true);
    // Once elevated, the task replaces the Run value rather than joining it.
    const auto elevated = install_and_enable();
    ASSERT_TRUE(elevated.has_value()) << elevated.error();
    EXPECT_TRUE(elevated->task);
    EXPECT_FALSE(elevated->run_entry);
}

TEST_F(InstallTest, TheTasksCopyCountsAsTheInstall) {
    install();
    ASSERT_TRUE(create_logon_task());
    const auto copy = task_exe().value();
    // Running from the task's copy counts as running from the install, and the status reports that
    // copy's path.
    standin::set_running_program(copy);

    const auto status = install_status();
    EXPECT_TRUE(status.from_install);
    EXPECT_EQ(status.exe_path, path_to_utf8(copy));
    EXPECT_EQ(install_status_text(status),
              "installed, starts at sign-in as administrator, running from the install");

    // Installing again from that copy: it runs, so it must not be replaced; the task stays
    // and no Run value is needed as a fallback.
    std::filesystem::create_hard_link(copy, temp_.path() / "copy-link");
    // The extra hard link shows whether the running copy was replaced: a new file at that path
    // would have a link count of 1.
    const auto again = install_and_enable();
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_TRUE(again->task);
    EXPECT_FALSE(again->run_entry);
    EXPECT_EQ(std::filesystem::hard_link_count(copy), 2u); // the same file, not a new one
    // The user's installed copy keeps the same contents.
    EXPECT_EQ(testing::read_text(installed_exe()), "program bytes");
}

TEST_F(InstallTest, RemovalTakesTheTasksCopyAlong) {
    install();
    ASSERT_TRUE(create_logon_task());
    const auto copy = task_exe().value();
    ASSERT_TRUE(std::filesystem::exists(copy));

    // Removal deletes the task's copy and its folder but leaves the installed program.
    const auto removed = remove_from_startup();
    ASSERT_TRUE(removed.has_value());
    EXPECT_FALSE(removed->task);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists(copy.parent_path()));
    EXPECT_TRUE(std::filesystem::exists(installed_exe()));
    EXPECT_EQ(install_status_text(*removed), "installed, does not start with Windows");
}

TEST_F(InstallTest, RemovalFromTheRunningTaskCopyDeletesItAtRestart) {
    install();
    ASSERT_TRUE(create_logon_task());
    const auto copy = task_exe().value();
    standin::set_running_program(copy);
    // The running copy cannot be deleted now, so it is queued for removal at restart while the
    // task goes at once.
    ASSERT_TRUE(remove_from_startup());
    EXPECT_FALSE(task_exists());
    const auto pending =
        standin::machine().with_system([](auto& system) { return system.removals_at_restart; });
    EXPECT_EQ(pending, std::vector<std::filesystem::path>{copy});
}

TEST_F(InstallTest, RemovalWithoutRightsGoesThroughThePrompt) {
    install();
    ASSERT_TRUE(create_logon_task());
    set_elevated(false);
    // Without rights, removal raises the prompt once to run the installed program with the
    // unregister switch.
    ASSERT_TRUE(remove_from_startup());
    const auto requests = prompts();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, path_to_utf8(installed_exe()));
    EXPECT_EQ(requests[0].second, unregister_task_switch);

    // The installed copy, started elevated by the prompt, does the removal.
    EXPECT_FALSE(unregister_logon_task_elevated().has_value());
    set_elevated(true);
    EXPECT_EQ(run_registration_switch({std::string(unregister_task_switch)}), 0);
    EXPECT_FALSE(task_exists());
    EXPECT_FALSE(std::filesystem::exists(task_exe().value()));
}

} // namespace
} // namespace varnowlet
