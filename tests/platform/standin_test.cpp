// The stand-in machine: failures injected per key, odd data, and state kept across restarts.
#include <gtest/gtest.h>

#include "common/util.h"
#include "platform/registry.h"
#include "platform/standin.h"
#include "support/support.h"

namespace varnowlet {
namespace {

using standin::RegAccess;

class StandinRegistry : public testing::DataFolderTest {};

TEST_F(StandinRegistry, AccessDeniedPerKeyAndBelow) {
    const std::string denied = "SYSTEM\\CurrentControlSet\\Control\\Locked";
    ASSERT_TRUE(reg_write_value(Hive::Hklm, denied + "\\Sub", "Value", reg_dword_data(1)));
    // The denial covers the key and every key below it, for every kind of access.
    standin::machine().fail_registry(Hive::Hklm, denied, RegAccess::all);

    // The lower-case "sub" still falls under the denial, so denied paths are matched without
    // regard to case.
    auto read = reg_read_value(Hive::Hklm, denied + "\\sub", "Value");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, os_code::access_denied);
    // The error text carries the system message and the OS code 5.
    EXPECT_EQ(read.error().message(), "Access is denied. (os error 5)");
    EXPECT_EQ(reg_read_string(Hive::Hklm, denied, "Value"), std::nullopt);
    EXPECT_FALSE(reg_write_value(Hive::Hklm, denied, "New", reg_dword_data(2)));
    EXPECT_FALSE(reg_delete_value(Hive::Hklm, denied + "\\Sub", "Value"));
    // Listing returns an empty list on denial rather than an error.
    EXPECT_TRUE(reg_list_values(Hive::Hklm, denied + "\\Sub").empty());
    EXPECT_TRUE(reg_list_subkeys(Hive::Hklm, denied).empty());
    // A sibling key and the other hive are unaffected.
    EXPECT_TRUE(reg_write_value(Hive::Hklm, "SYSTEM\\CurrentControlSet\\Control\\Open", "V",
                                reg_dword_data(1)));
    EXPECT_TRUE(reg_write_value(Hive::Hkcu, denied, "V", reg_dword_data(1)));
}

TEST_F(StandinRegistry, WriteOnlyDenialLeavesReadsWorking) {
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, "Software\\App", "V", reg_dword_data(3)));
    standin::machine().fail_registry(Hive::Hkcu, "Software\\App", RegAccess::write);
    // This nullopt comes from the value's four-byte DWORD size, not from the denial; the full read
    // below shows that reads still work.
    EXPECT_EQ(reg_read_u64(Hive::Hkcu, "Software\\App", "V"), std::nullopt);
    auto read = reg_read_value(Hive::Hkcu, "Software\\App", "V");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, reg_dword_data(3));
    auto written = reg_write_value(Hive::Hkcu, "Software\\App", "V", reg_dword_data(4));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, os_code::access_denied);
}

TEST_F(StandinRegistry, TypesAboveQwordAreRefusedOnRead) {
    // Seeding goes around the writer, so a value of type 99 can be placed in the machine.
    standin::machine().seed_raw_value(Hive::Hkcu, "Software\\Odd", RegValue{"Strange", {1}, 99});
    auto read = reg_read_value(Hive::Hkcu, "Software\\Odd", "Strange");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, os_code::bad_file_type);
}

TEST_F(StandinRegistry, StateSurvivesARestartWhenAttached) {
    const auto state = data_folder() / "standin-machine.json";
    // Attaching loads the file, if there is one, and later changes are saved to it.
    standin::machine().attach_state_file(state);
    ASSERT_TRUE(
        reg_write_value(Hive::Hkcu, "Control Panel\\Mouse", "MouseSpeed", reg_sz_data("0")));
    ASSERT_TRUE(reg_write_value(Hive::Hklm, "SOFTWARE\\X", "Gone", reg_dword_data(1)));
    // The deletion is saved too, while the key SOFTWARE\X stays behind, empty.
    ASSERT_TRUE(reg_delete_value(Hive::Hklm, "SOFTWARE\\X", "Gone"));

    standin::machine().reset(); // a new process starts with an empty machine
    EXPECT_EQ(reg_read_string(Hive::Hkcu, "Control Panel\\Mouse", "MouseSpeed"), std::nullopt);
    standin::machine().attach_state_file(state);
    // Attaching again reloads what was saved before the reset.
    EXPECT_EQ(reg_read_string(Hive::Hkcu, "Control Panel\\Mouse", "MouseSpeed"), "0");
    EXPECT_TRUE(reg_list_values(Hive::Hklm, "SOFTWARE\\X").empty());
    EXPECT_EQ(reg_list_subkeys(Hive::Hklm, "SOFTWARE"), (std::vector<std::string>{"X"}));
}

TEST_F(StandinRegistry, AStateFileNestedTooDeepIsSetAsideNotFollowed) {
    // Each key level nests two objects; this many would exhaust the stack of a recursive reader.
    const std::size_t levels = 200'000;
    std::string key;
    for (std::size_t i = 0; i < levels; ++i) {
        key += R"({"values": [], "subkeys": {"k": )";
    }
    key += R"({"values": [], "subkeys": {}})";
    for (std::size_t i = 0; i < levels; ++i) {
        // Two closing braces balance each level's two openings.
        key += "}}";
    }
    const auto state = data_folder() / "standin-machine.json";
    testing::write_text(state, R"({"registry": {"HKLM": )" + key +
                                   R"(, "HKCU": {"values": [], "subkeys": {}}}})");
    ::testing::internal::CaptureStderr();
    // Reading reports the depth on stderr, moves the file away and leaves the machine empty.
    standin::machine().attach_state_file(state);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("nested deeper"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(state));
    EXPECT_TRUE(reg_list_subkeys(Hive::Hklm, "").empty());
    // The machine carries on and saves afresh.
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, "Software\\App", "V", reg_dword_data(1)));
    EXPECT_TRUE(std::filesystem::exists(state));
}

TEST_F(StandinRegistry, DetachedMachineWritesNoFile) {
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, "Software\\App", "V", reg_dword_data(1)));
    // Without an attached state file nothing is written, not even the folder.
    EXPECT_FALSE(std::filesystem::exists(data_folder()));
}

} // namespace
} // namespace varnowlet
