// Registry behaviour. The same cases run against the stand-in and, in the Windows test
// executable, against the real registry below a throwaway key in HKCU.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/util.h"
#include "platform/registry.h"
#include "support/support.h"

namespace varnowlet {
namespace {

// Each test works below its own key, named from the clock and the test's name, so cases never see
// one another's values; the key is removed both before the test and after it.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::reset_machine();
        // For the test WritingCreatesTheWholePath this gives
        // Software\VarnowletTest\run-<seconds>-WritingCreatesTheWholePath.
        base_ = "Software\\VarnowletTest\\run-" + std::to_string(now_unix()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clearing first removes anything an earlier run of the same test left within the same
        // second.
        testing::remove_registry_tree(Hive::Hkcu, base_);
    }
    void TearDown() override {
        testing::remove_registry_tree(Hive::Hkcu, base_);
        // The shared parent tree is removed as well, so no test key outlives the run.
        testing::remove_registry_tree(Hive::Hkcu, "Software\\VarnowletTest");
        testing::reset_machine();
    }
    // An empty sub returns the test's own key; otherwise the sub path is joined with one
    // backslash, so key("a\\b") is base_ + "\\a\\b".
    std::string key(std::string_view sub = "") const {
        return sub.empty() ? base_ : base_ + "\\" + std::string(sub);
    }
    std::string base_;
};

// An exact, case-sensitive comparison, used on subkey listings.
bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(Registry, MissingKeyAndMissingValueReadAsAbsent) {
    // A missing key is not an error: the outer result succeeds and only the inner optional is
    // empty, so the streamed message shows only on a real failure.
    auto under_missing_key = reg_read_value(Hive::Hkcu, key("no\\such\\key"), "Value");
    ASSERT_TRUE(under_missing_key.has_value()) << under_missing_key.error().message();
    EXPECT_FALSE(under_missing_key->has_value());

    // The key now exists, so the next read checks a missing value inside an existing key.
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key(), "Present", reg_dword_data(1)));
    auto missing_value = reg_read_value(Hive::Hkcu, key(), "Absent");
    ASSERT_TRUE(missing_value.has_value());
    EXPECT_FALSE(missing_value->has_value());
    // The string and u64 readers fold every kind of absence into nullopt.
    EXPECT_EQ(reg_read_string(Hive::Hkcu, key(), "Absent"), std::nullopt);
    EXPECT_EQ(reg_read_u64(Hive::Hkcu, key("no\\such\\key"), "Value"), std::nullopt);
}

TEST_F(Registry, DeletingWhatIsMissingSucceedsAndChangesNothing) {
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key(), "Keep", reg_sz_data("x")));
    // Both deletes succeed though nothing is there, the second even though its key is missing.
    EXPECT_TRUE(reg_delete_value(Hive::Hkcu, key(), "Absent"));
    EXPECT_TRUE(reg_delete_value(Hive::Hkcu, key("no\\such\\key"), "Absent"));
    // The delete below a missing key must not have created that key, and the kept value is
    // untouched.
    EXPECT_TRUE(reg_list_subkeys(Hive::Hkcu, key()).empty());
    ASSERT_EQ(reg_list_values(Hive::Hkcu, key()).size(), 1u);
}

TEST_F(Registry, WritingCreatesTheWholePath) {
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key("a\\b\\c"), "Deep", reg_dword_data(38)));
    EXPECT_TRUE(contains(reg_list_subkeys(Hive::Hkcu, key()), "a"));
    EXPECT_TRUE(contains(reg_list_subkeys(Hive::Hkcu, key("a")), "b"));
    auto read = reg_read_value(Hive::Hkcu, key("a\\b\\c"), "Deep");
    // Both levels are checked before the double dereference: the read succeeded and the value
    // exists.
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, reg_dword_data(38));
}

TEST_F(Registry, ListingAMissingKeyIsEmptyAndIncludesTheDefaultValue) {
    EXPECT_TRUE(reg_list_values(Hive::Hkcu, key("missing")).empty());
    EXPECT_TRUE(reg_list_subkeys(Hive::Hkcu, key("missing")).empty());

    // An empty name addresses the key's default value, which listing reports like any other value.
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key(), "", reg_sz_data("default")));
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key(), "Named", reg_dword_data(7)));
    auto values = reg_list_values(Hive::Hkcu, key());
    // Listing order is not relied on; sorting by name puts the default value, named "", first.
    std::sort(values.begin(), values.end(),
              [](const RegValue& a, const RegValue& b) { return a.name < b.name; });
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "");
    EXPECT_EQ(values[0].vtype, reg_type::sz);
    EXPECT_EQ(values[0].data, reg_sz_data("default").bytes);
    EXPECT_EQ(values[1].name, "Named");
    EXPECT_EQ(values[1].data, reg_dword_data(7).bytes);
}

TEST_F(Registry, StringValueKeepsItsTerminatingNul) {
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key(), "Text", reg_sz_data("abc")));
    auto read = reg_read_value(Hive::Hkcu, key(), "Text");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->vtype, reg_type::sz);
    // Stored as UTF-16LE with a two-byte terminator: three code units plus the NUL unit make eight
    // bytes.
    EXPECT_EQ((*read)->bytes, (std::vector<std::uint8_t>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
    EXPECT_EQ(reg_read_string(Hive::Hkcu, key(), "Text"), "abc");
}

TEST_F(Registry, OutOfRangeTypesAreWrittenAsNone) {
    for (std::uint32_t type : {0u, 12u}) {
        // Each type gets its own value name, Type0 and Type12, so the second write cannot replace
        // the first.
        const std::string name = "Type" + std::to_string(type);
        ASSERT_TRUE(reg_write_value(Hive::Hkcu, key(), name, RegData{type, {1, 2, 3}}));
        auto read = reg_read_value(Hive::Hkcu, key(), name);
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(**read, (RegData{reg_type::none, {1, 2, 3}}));
    }
}

TEST_F(Registry, LargeValuesAreReadWhole) {
    // 10000 bytes with the pattern i*7 cut to eight bits (i = 40 gives 280, stored as 24), so a
    // short or shifted read would not compare equal.
    RegData big{reg_type::binary, std::vector<std::uint8_t>(10000)};
    for (std::size_t i = 0; i < big.bytes.size(); ++i) {
        big.bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key(), "Big", big));
    auto read = reg_read_value(Hive::Hkcu, key(), "Big");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, big);
}

TEST_F(Registry, NamesIgnoreCaseAndRewritesReplaceTheType) {
    // Key and value names match whatever their case: the second write lands on the same value,
    // replacing type sz with dword, and leaves a single value.
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key("Mixed"), "MouseSpeed", reg_sz_data("1")));
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key("MIXED"), "mousespeed", reg_dword_data(0)));
    auto read = reg_read_value(Hive::Hkcu, key("mixed"), "MOUSESPEED");
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, reg_dword_data(0));
    EXPECT_EQ(reg_list_values(Hive::Hkcu, key("Mixed")).size(), 1u);
    // Deleting by yet another spelling removes that single value.
    ASSERT_TRUE(reg_delete_value(Hive::Hkcu, key("mixed"), "MouseSpeed"));
    EXPECT_TRUE(reg_list_values(Hive::Hkcu, key("Mixed")).empty());
}

TEST_F(Registry, UnicodeNamesAndData) {
    // The literal is split because a hex escape goes on while hex digits follow: "\xA9c" would be
    // read as one escape, as would "\x9Cb" in the key name below.
    const std::string name = "Sp\xC3\xA9"
                             "cial \xE2\x9C\x93";
    // The data is a four-byte UTF-8 sequence, a code point that takes a surrogate pair in UTF-16,
    // and it must come back byte for byte.
    ASSERT_TRUE(reg_write_value(Hive::Hkcu,
                                key("\xC3\x9C"
                                    "ber"),
                                name, reg_sz_data("\xF0\x9F\x8E\xAE")));
    EXPECT_EQ(reg_read_string(Hive::Hkcu,
                              key("\xC3\x9C"
                                  "ber"),
                              name),
              "\xF0\x9F\x8E\xAE");
    auto values = reg_list_values(Hive::Hkcu, key("\xC3\x9C"
                                                  "ber"));
    ASSERT_EQ(values.size(), 1u);
    // The listed name comes back in its original UTF-8 form.
    EXPECT_EQ(values[0].name, name);
}

TEST_F(Registry, ReadU64TakesTheFirstEightBytesOfAnyType) {
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key(), "Q",
                                RegData{reg_type::binary, {1, 0, 0, 0, 0, 0, 0, 1, 9}}));
    // The first eight bytes are read little-endian: byte 0 is the low byte and byte 7 the high
    // one, both 1, giving 0x0100000000000001; the ninth byte, 9, is ignored.
    EXPECT_EQ(reg_read_u64(Hive::Hkcu, key(), "Q"), 0x0100000000000001ull);
    ASSERT_TRUE(reg_write_value(Hive::Hkcu, key(), "Short", reg_dword_data(5)));
    // A DWORD holds only four bytes, fewer than eight, so there is no u64.
    EXPECT_EQ(reg_read_u64(Hive::Hkcu, key(), "Short"), std::nullopt);
}

TEST(RegText, SzConversions) {
    // Even an empty string carries the two-byte terminator.
    EXPECT_EQ(reg_sz_data("").bytes, (std::vector<std::uint8_t>{0, 0}));
    // A single byte makes no whole UTF-16 unit and gives nullopt.
    EXPECT_EQ(reg_sz_to_string(RegData{reg_type::sz, {'a'}}), std::nullopt);
    // Text ends at the first NUL unit; the 'a' after it is dropped.
    EXPECT_EQ(reg_sz_to_string(RegData{reg_type::sz, {0, 0, 'a', 0}}), "");
    // No terminator, a trailing odd byte, and an unpaired surrogate.
    EXPECT_EQ(reg_sz_to_string(RegData{reg_type::binary, {'o', 0, 'k', 0, 'x'}}), "ok");
    // The bytes 0x00, 0xD8 read little-endian give 0xD800, a high surrogate with no low one, which
    // becomes U+FFFD, EF BF BD in UTF-8.
    EXPECT_EQ(reg_sz_to_string(RegData{reg_type::sz, {0x00, 0xD8, 'z', 0}}), "\xEF\xBF\xBDz");
}

TEST(RegText, Describe) {
    // DWORDs show hex and decimal (38 is 0x26); a DWORD of the wrong length is invalid, while a
    // short QWORD falls back to the binary description; {0,1,0,...} read little-endian is 256;
    // strings show their text, an empty sz as "".
    const std::pair<RegData, const char*> cases[] = {
        {reg_dword_data(38), "0x26 (38)"},
        {reg_dword_data(0xFFFFFFFF), "0xFFFFFFFF (4294967295)"},
        {RegData{reg_type::dword, {1, 2}}, "invalid DWORD"},
        {RegData{reg_type::qword, {1, 2, 3, 4}}, "4 bytes of binary"},
        {RegData{reg_type::qword, {0, 1, 0, 0, 0, 0, 0, 0}}, "256"},
        {RegData{reg_type::binary, std::vector<std::uint8_t>(16)}, "16 bytes of binary"},
        {RegData{reg_type::multi_sz, {'a', 0, 0, 0, 0, 0}}, "multi-string"},
        {reg_sz_data("hello"), "hello"},
        {RegData{reg_type::expand_sz, {'%', 0}}, "%"},
        {RegData{reg_type::sz, {}}, ""},
    };
    for (const auto& [data, text] : cases) {
        EXPECT_EQ(describe_reg_data(data), text);
    }
}

TEST(RegText, ValuePath) {
    EXPECT_EQ(reg_value_path(Hive::Hkcu, "Control Panel\\Mouse", "MouseSpeed"),
              "HKCU\\Control Panel\\Mouse\\MouseSpeed");
    // An empty value name still gets its separating backslash.
    EXPECT_EQ(reg_value_path(Hive::Hklm, "SYSTEM", ""), "HKLM\\SYSTEM\\");
}

TEST(Guid, ParseIsCaseBlindAndIgnoresDashes) {
    const Guid upper = parse_guid("8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C");
    EXPECT_EQ(upper, parse_guid("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"));
    // The characters at the dash positions are not checked, and text after the GUID is ignored.
    EXPECT_EQ(upper, parse_guid("8C5E7FDAxE8BFx4A96x9A85xA6E23A8C635C and more"));
    // The groups fill the fields in order: eight digits for data1, four each for data2 and data3,
    // and the last sixteen as the eight bytes of data4.
    EXPECT_EQ(upper.data1, 0x8C5E7FDAu);
    EXPECT_EQ(upper.data2, 0xE8BF);
    EXPECT_EQ(upper.data3, 0x4A96);
    EXPECT_EQ(upper.data4,
              (std::array<std::uint8_t, 8>{0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}));
    // Formatting writes upper-case hex with dashes.
    EXPECT_EQ(guid_text(upper), "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C");
}

TEST(Guid, ShortOrOddTextNeverReadsPastTheEnd) {
    EXPECT_EQ(parse_guid(""), Guid{});
    // A non-hex start leaves the field at zero.
    EXPECT_EQ(parse_guid("zz").data1, 0u);
    // Digits fill data1 from the top, missing ones counting as zero, so "12" gives 0x12000000.
    EXPECT_EQ(parse_guid("12").data1, 0x12000000u);
}

} // namespace
} // namespace varnowlet
