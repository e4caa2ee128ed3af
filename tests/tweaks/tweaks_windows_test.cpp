// Startup entries and the per-user install on Windows itself (under Wine in CI): the real HKCU
// Run key and real Startup folders. Values carry a name of their own and are removed again.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "common/unicode.h"
#include "common/util.h"
#include "platform/registry.h"
#include "support/support.h"
#include "tweaks/install.h"
#include "tweaks/startup.h"

namespace varnowlet {
namespace {

// Runs against the real HKCU Run key of the user running the tests.
constexpr std::string_view run_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class StartupWindows : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        testing::set_env("ProgramData", path_to_utf8(common_.path()));
        // The process id in the value name keeps concurrent test runs from touching each other's
        // values.
        value_name_ = "Varnowlet Test " + std::to_string(GetCurrentProcessId());
    }
    void TearDown() override {
        (void)reg_delete_value(Hive::Hkcu, run_key, value_name_);
        DataFolderTest::TearDown();
    }
    std::filesystem::path user_folder() const {
        return temp_.path() / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
    }
    // The id is built with the same Unicode lowercasing the listing applies, so it matches the
    // listed id.
    std::string value_id() const { return "startup:hkcu-run/" + unicode::to_lower(value_name_); }
    // Relists the machine on each call, so it always reflects the current state. It returns
    // nullopt when no entry has that id.
    static std::optional<StartupEntry> find(const Journal& journal, std::string_view id) {
        for (const auto& entry : list_startup_entries(journal)) {
            if (entry.id == id) {
                return entry;
            }
        }
        return std::nullopt;
    }
    testing::TempFolder common_;
    std::string value_name_;
};

TEST_F(StartupWindows, RunValueSwitchedOffAndOnAgain) {
    const RegData data{reg_type::expand_sz, reg_sz_data("%ProgramFiles%\\Tool.exe").bytes};
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, run_key, value_name_, data));
    Journal journal;
    const auto entry = find(journal, value_id());
    ASSERT_TRUE(entry.has_value());
    // The listed command keeps %ProgramFiles% unexpanded.
    EXPECT_EQ(entry->command, "%ProgramFiles%\\Tool.exe");
    ASSERT_TRUE(disable_startup_entry(*entry, journal, {}));
    // The read succeeds with nullopt, meaning the value is gone rather than unreadable.
    EXPECT_EQ(reg_read_value(Hive::Hkcu, run_key, value_name_).value(), std::nullopt);
    EXPECT_FALSE(find(journal, value_id()).has_value());

    const auto enabled = enable_startup_entry(*entry, journal);
    ASSERT_TRUE(enabled.has_value()) << enabled.error();
    EXPECT_EQ(*enabled, std::nullopt);
    // Enable restores the original bytes and the REG_EXPAND_SZ type.
    EXPECT_EQ(reg_read_value(Hive::Hkcu, run_key, value_name_).value(), data);
    EXPECT_TRUE(journal.entries.empty());
}

TEST_F(StartupWindows, ARunValueWrittenAgainStandsAndLeavesTheJournal) {
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, run_key, value_name_, reg_sz_data("old.exe")));
    Journal journal;
    const auto entry = find(journal, value_id()).value();
    ASSERT_TRUE(disable_startup_entry(entry, journal, {}));
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, run_key, value_name_, reg_sz_data("new.exe")));
    // The value is running again, yet it is listed as switched off while the journal holds its
    // record.
    EXPECT_FALSE(find(journal, value_id()).value().enabled);

    const auto enabled = enable_startup_entry(entry, journal);
    ASSERT_TRUE(enabled.has_value()) << enabled.error();
    // The inner value is the note that the program had written the entry again. new.exe stays in
    // place and the record is dropped.
    EXPECT_TRUE(enabled->has_value());
    EXPECT_EQ(reg_read_string(Hive::Hkcu, run_key, value_name_), "new.exe");
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_TRUE(find(journal, value_id()).value().enabled);
}

TEST_F(StartupWindows, FolderEntrySwitchedOffAndOnAgain) {
    testing::write_text(user_folder() / "App.lnk", "link");
    Journal journal;
    const auto entry = find(journal, "startup:user-folder/app.lnk").value();
    ASSERT_TRUE(disable_startup_entry(entry, journal, {}));
    EXPECT_TRUE(std::filesystem::exists(user_folder() / "App.lnk.varnowlet-off"));
    // A switched-off file stays listed under the id it had before the rename, marked disabled.
    EXPECT_FALSE(find(journal, "startup:user-folder/app.lnk").value().enabled);
    ASSERT_TRUE(enable_startup_entry(entry, journal));
    EXPECT_EQ(testing::read_text(user_folder() / "App.lnk"), "link");
    EXPECT_TRUE(journal.entries.empty());
}

TEST_F(StartupWindows, AnEntryWhoseNameCannotBeReadIsSkipped) {
    testing::write_text(user_folder() / "App.lnk", "link");
    testing::write_text(user_folder() / "Zed.lnk", "link");
    // A name with a lone surrogate has no UTF-8 form.
    std::wstring odd = (user_folder() / "Odd").wstring();
    // 0xD800 on its own is a lone surrogate, so this name has no UTF-8 form.
    odd.push_back(static_cast<wchar_t>(0xD800));
    odd += L".lnk";
    HANDLE created = CreateFileW(odd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        // Some file systems, or Wine setups, refuse such a name. The test is then skipped rather
        // than failed.
        GTEST_SKIP() << "this file system refuses such a name";
    }
    CloseHandle(created);
    std::vector<std::string> ids;
    for (const auto& entry : list_startup_entries(Journal{})) {
        if (entry.location == StartupLocation::UserFolder) {
            ids.push_back(entry.id);
        }
    }
    // The unreadable name is dropped, while the entries around it are still listed in order.
    EXPECT_EQ(ids, (std::vector<std::string>{"startup:user-folder/app.lnk",
                                             "startup:user-folder/zed.lnk"}));
    DeleteFileW(odd.c_str());
}

// The per-user install and its Run value. The logon task is left out: registering one on the
// machine that runs the tests is not a test's business, and Wine's Task Scheduler does not run
// headless.
class InstallWindows : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // Saves any existing Varnowlet Run value so TearDown can put the user's own value back. A
        // read error is treated the same as no value.
        saved_ = reg_read_value(Hive::Hkcu, run_key, "Varnowlet").value_or(std::nullopt);
        // Points the install directory into the temporary folder, so install_copy and install_dir
        // never touch a real installation.
        testing::set_env("VARNOWLET_INSTALL_DIR", path_to_utf8(temp_.path() / "install"));
    }
    void TearDown() override {
        if (saved_) {
            (void)reg_write_value(Hive::Hkcu, run_key, "Varnowlet", *saved_);
        } else {
            (void)reg_delete_value(Hive::Hkcu, run_key, "Varnowlet");
        }
        testing::unset_env("VARNOWLET_INSTALL_DIR");
        DataFolderTest::TearDown();
    }
    std::optional<RegData> saved_;
};

TEST_F(InstallWindows, CopyRunValueAndItsRemoval) {
    const auto source = temp_.path() / "build" / "varnowlet.exe";
    testing::write_text(source, "program bytes");
    // Before anything is installed, adding the Run entry fails.
    EXPECT_FALSE(add_run_entry().has_value());
    const auto installed = install_copy(source, install_dir());
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(testing::read_text(*installed), "program bytes");
    // No Varnowlet.new file is left behind in the install folder after the copy.
    EXPECT_FALSE(std::filesystem::exists(install_dir() / "Varnowlet.new"));

    const auto added = add_run_entry();
    ASSERT_TRUE(added.has_value()) << added.error();
    // The Run value quotes the installed path, so a path with spaces stays one argument, and adds
    // --auto.
    EXPECT_EQ(added->run_value, "\"" + path_to_utf8(installed_exe()) + "\" --auto");
    EXPECT_TRUE(added->run_entry);
    EXPECT_TRUE(added->installed);
    EXPECT_FALSE(added->from_install);

    const auto removed = remove_from_startup();
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_FALSE(removed->run_entry);
    // Removing from startup clears the Run entry but leaves the installed copy in place.
    EXPECT_TRUE(removed->installed);
}

} // namespace
} // namespace varnowlet
