/*
 * Table-driven checks of the helpers in common/util.h and platform/data_folder.h: byte, duration
 * and date formatting, quoted-value lookup, executable and path keys, UTF-16 conversion, and the
 * data folder chosen from APPDATA. The DataDir fixture unsets APPDATA after each of its tests, so
 * the folder tests do not carry their setting into later ones.
 */
#include <gtest/gtest.h>

#include "common/util.h"
#include "platform/data_folder.h"
#include "support/support.h"

namespace varnowlet {
namespace {

// Sizes below 1024 print as whole bytes. The largest unit is TiB, so 2^60 prints as 1048576 TiB.
// One decimal is shown below 100 of a unit and none from 100 on, and 1024*1024-1 rounds to 1024
// KiB rather than moving to the next unit.
TEST(FormatBytes, Table) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {102400, "100 KiB"},
        {1024 * 1024 - 1, "1024 KiB"},
        {1ull << 40, "1.0 TiB"},
        {1ull << 60, "1048576 TiB"},
        // 99.95 KiB sits on the decimal boundary: one decimal, rounded up.
        {102349, "100.0 KiB"},
        // 2.25 KiB is an exact tie and goes to the even digit.
        {2304, "2.2 KiB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(format_bytes(bytes), text) << bytes;
    }
}

// Shows whole minutes, rounded down. Below an hour only minutes appear, below a day hours and
// minutes, and beyond that days and hours. For example, 90061 s is 1 d 1 h 1 min 1 s and prints
// "1d 1h".
TEST(FormatDuration, Table) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0m"}, {59, "0m"}, {3599, "59m"}, {3600, "1h 0m"}, {86399, "23h 59m"}, {90061, "1d 1h"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(format_duration(seconds), text) << seconds;
    }
}

// Seconds since the epoch are printed as date, hour and minute, with zero at midnight of
// 1970-01-01. The year is not held to four digits.
TEST(FormatDatetime, Table) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "1970-01-01 00:00"},          {951782400, "2000-02-29 00:00"},
        {951782459, "2000-02-29 00:00"}, // seconds are dropped, not rounded
        {1798761599, "2026-12-31 23:59"}, {253402300800, "10000-01-01 00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(format_datetime(seconds), text) << seconds;
    }
}

TEST(NowUnix, IsAfter2024) { EXPECT_GT(now_unix(), 1704067200u); }

// quoted_value returns the quoted text after the first occurrence of the key, with backslashes
// kept as written. quoted_values collects one value per occurrence, in order.
TEST(QuotedValue, FindsFirstOccurrenceOnly) {
    const std::string_view text = R"("path"   "C:\\Games"  "path" "D:\\Other")";
    EXPECT_EQ(quoted_value(text, "\"path\""), R"(C:\\Games)");
    EXPECT_EQ(quoted_values(text, "\"path\""),
              (std::vector<std::string_view>{R"(C:\\Games)", R"(D:\\Other)"}));
}

// An unterminated quote gives nothing rather than the rest of the text.
TEST(QuotedValue, MissingQuotesGiveNothing) {
    EXPECT_EQ(quoted_value(R"("name" "unterminated)", "\"name\""), std::nullopt);
    EXPECT_EQ(quoted_value(R"(nothing here)", "\"name\""), std::nullopt);
    // An occurrence without a value is skipped; the next one counts.
    EXPECT_EQ(quoted_values(R"("k" "v1" "k")", "\"k\""), (std::vector<std::string_view>{"v1"}));
}

// The key is the file name after the last '\' or '/', trimmed of White_Space and lowercased. A
// path that ends in a separator gives an empty key.
TEST(ExeKey, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Games\\Foo\\FOO.exe", "foo.exe"},
        {"foo.EXE", "foo.exe"},
        {"  Game.exe \t", "game.exe"},
        {"/opt/games/Bar.EXE", "bar.exe"},
        {"C:\\Games\\", ""},
        {"\xC2\xA0\xC3\x89t\xC3\xA9.exe",
         "\xC3\x89t\xC3\xA9.exe"},                        // no-break space trimmed, É kept
        {"\xE3\x80\x80Game.exe\xE2\x80\xA9", "game.exe"}, // ideographic space, paragraph separator
        {"\xE2\x80\x8BGame.exe", "\xE2\x80\x8Bgame.exe"}, // zero width space is not White_Space
        {"\xFFGame.EXE", "\xEF\xBF\xBDgame.exe"},         // an invalid byte becomes U+FFFD
    };
    for (const auto& [input, key] : cases) {
        EXPECT_EQ(exe_key(input), key) << input;
    }
}

// '/' becomes '\' and ASCII letters are lowercased. ".." is kept as text, not resolved.
TEST(PathKey, FoldsSeparatorsAndAsciiCase) {
    EXPECT_EQ(path_key(path_from_utf8("C:/Program Files/Varnowlet/Varnowlet.EXE")),
              "c:\\program files\\varnowlet\\varnowlet.exe");
    EXPECT_EQ(path_key(path_from_utf8("a\\..\\B")), "a\\..\\b");
}

// A lone high surrogate in UTF-16 becomes U+FFFD. is_valid_utf8 accepts an encoded U+FFFD but
// rejects invalid bytes and encoded surrogates.
TEST(Utf16, RoundTripAndReplacement) {
    const std::string text = "h\xC3\xA9llo \xF0\x9F\x8E\xAE";
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD"
                                                                           "b");
    EXPECT_TRUE(is_valid_utf8("\xEF\xBF\xBD ok"));
    EXPECT_FALSE(is_valid_utf8("bad \xFF byte"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80")); // an encoded surrogate
}

class DataDir : public ::testing::Test {
  protected:
    // APPDATA is unset after every test, whatever it held before.
    void TearDown() override { testing::unset_env("APPDATA"); }
};

TEST_F(DataDir, AppdataWins) {
    testing::set_env("APPDATA", "/somewhere/appdata");
    EXPECT_EQ(data_dir(), path_from_utf8("/somewhere/appdata") / "Varnowlet");
    EXPECT_EQ(data_file("journal.json"),
              path_from_utf8("/somewhere/appdata") / "Varnowlet" / "journal.json");
}

// An empty APPDATA is not used as the base: the folder still ends in Varnowlet, under a parent
// that is not empty.
TEST_F(DataDir, EmptyAppdataFallsBack) {
    testing::set_env("APPDATA", "");
    const auto folder = data_dir();
    EXPECT_EQ(folder.filename(), "Varnowlet");
    EXPECT_NE(folder.parent_path(), path_from_utf8(""));
}

// ensure_data_dir creates each missing folder on the way, here two levels that did not exist
// before.
TEST_F(DataDir, EnsureCreatesParents) {
    testing::TempFolder temp;
    testing::set_env("APPDATA", path_to_utf8(temp.path() / "deep" / "er"));
    auto made = ensure_data_dir();
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "deep" / "er" / "Varnowlet"));
}

} // namespace
} // namespace varnowlet
