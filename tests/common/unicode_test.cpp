/*
 * Checks the unicode module against the Unicode Character Database files themselves.
 * UnicodeDatabase reads UnicodeData.txt, SpecialCasing.txt, CaseFolding.txt, PropList.txt and
 * DerivedCoreProperties.txt with its own small parser and keeps one Expected record per code
 * point. The table test compares every code point's classes and case mappings with that record.
 * The database is built once and shared by all tests through database(), and the first test only
 * checks that the files were found and parsed in bulk. The other tests cover behaviour the files
 * cannot express: whole-text mappings, the final sigma rule, invalid bytes passing through, fold
 * comparison, trimming, and the UTF-8 decoder and encoder.
 */
#include "common/unicode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace varnowlet::unicode {
namespace {

// Highest Unicode scalar value. Loops run up to and including it, and UnicodeDatabase sizes its
// table as this plus one so that every code point indexes directly.
constexpr char32_t last_code_point = 0x10FFFF;

// The UTF-16 surrogate range. These values have no valid UTF-8 form, so the table test skips the
// text mappings for them.
bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Encodes code points through the module's own append_utf8, so expected mappings are compared as
// UTF-8 text, the form that to_lower, to_upper and fold_case return.
std::string utf8(std::u32string_view cps) {
    std::string out;
    for (char32_t cp : cps) {
        append_utf8(out, cp);
    }
    return out;
}

// Formats a code point for failure messages; for example, 0x1F600 gives "U+1F600". The cast makes
// the stream print the value as a number.
std::string hex(char32_t cp) {
    std::ostringstream out;
    out << "U+" << std::hex << std::uppercase << static_cast<unsigned long>(cp);
    return out.str();
}

// The data files the tables were built from, read here by a separate, plain parser.
std::string data_dir() {
    // An environment variable overrides the compiled-in VARNOWLET_UNICODE_DATA_DIR, so the tests
    // can read another copy of the files without a rebuild.
    if (const char* dir = std::getenv("VARNOWLET_UNICODE_DATA")) {
        return dir;
    }
    return VARNOWLET_UNICODE_DATA_DIR;
}

// Strips only spaces and tabs from both ends. An all-blank input returns early, before substr
// would be given npos.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The ';'-separated fields of each data line, comments removed.
std::vector<std::vector<std::string>> read_fields(const std::string& file_name) {
    // A missing file raises no error here: getline fails at once and the result is empty, which
    // the line counts in AreReadInFull then catch.
    std::ifstream in(data_dir() + "/" + file_name);
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(in, line);) {
        // Everything from the first '#' on is a comment. When there is no '#', find returns npos
        // and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        if (trim(line).empty()) {
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream parts(line);
        // Each field is trimmed, so "0041; Lu" gives "0041" and "Lu". A trailing ';' at the very
        // end adds no empty field, because the next getline extracts nothing and fails.
        for (std::string field; std::getline(parts, field, ';');) {
            fields.push_back(trim(field));
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

// Reads a hexadecimal code point such as "00C5". std::stoul throws on text without hex digits,
// which would abort the database build.
char32_t parse_hex(const std::string& text) {
    return static_cast<char32_t>(std::stoul(text, nullptr, 16));
}

// Splits a space-separated list such as "0053 0053" into code points. An empty text gives an empty
// string, which leaves a mapping to nothing.
std::u32string parse_code_points(const std::string& text) {
    std::u32string cps;
    std::istringstream parts(text);
    for (std::string part; parts >> part;) {
        cps += parse_hex(part);
    }
    return cps;
}

// One code point's expected data. The defaults describe an unassigned point: category Cn and no
// properties. The constructor sets each mapping to the code point itself before the files override
// it.
struct Expected {
    std::string category = "Cn";
    std::u32string lower, upper, fold;
    bool white_space = false, cased = false, case_ignorable = false;
};

// What the data files say about every code point; unlisted ones map to themselves.
class UnicodeDatabase {
  public:
    // The order matters. UnicodeData's simple mappings are written first, SpecialCasing's
    // unconditional full mappings then overwrite them, and CaseFolding follows. The property
    // readers only ever set flags to true.
    UnicodeDatabase() : points_(last_code_point + 1) {
        for (char32_t cp = 0; cp <= last_code_point; ++cp) {
            points_[cp].lower = points_[cp].upper = points_[cp].fold = std::u32string(1, cp);
        }
        read_unicode_data();
        read_special_casing();
        read_case_folding();
        read_properties("PropList.txt", {{"White_Space", &Expected::white_space}});
        read_properties(
            "DerivedCoreProperties.txt",
            {{"Cased", &Expected::cased}, {"Case_Ignorable", &Expected::case_ignorable}});
    }
    // There is no bounds check, so callers must pass values no higher than last_code_point.
    const Expected& operator[](char32_t cp) const { return points_[cp]; }
    // Counts of parsed lines and property ranges. AreReadInFull checks them as evidence that the
    // files were really read.
    std::size_t unicode_data_lines = 0, special_casing_lines = 0, case_folding_lines = 0,
                property_ranges = 0;

  private:
    void read_unicode_data() {
        // UnicodeData lists large blocks as a '<..., First>' line followed by a '<..., Last>'
        // line. The start is held here until the matching Last line fills the whole range.
        char32_t range_first = 0;
        for (const auto& f : read_fields("UnicodeData.txt")) {
            ++unicode_data_lines;
            const char32_t cp = parse_hex(f.at(0));
            if (f.at(1).ends_with(", First>")) {
                range_first = cp;
                continue;
            }
            // For a pair with First at 0x100 and Last at 0x1FF, first is 0x100 and all 256 points
            // get the category. For a plain line, first equals cp and the loop runs once.
            const char32_t first = f.at(1).ends_with(", Last>") ? range_first : cp;
            for (char32_t c = first; c <= cp; ++c) {
                points_[c].category = f.at(2);
            }
            // Fields 12 and 13 are the simple uppercase and lowercase mappings. An empty field
            // leaves the point mapped to itself. Only cp gets them, never the rest of a range.
            if (!f.at(12).empty()) {
                points_[cp].upper = parse_code_points(f.at(12));
            }
            if (!f.at(13).empty()) {
                points_[cp].lower = parse_code_points(f.at(13));
            }
        }
    }
    void read_special_casing() {
        for (const auto& f : read_fields("SpecialCasing.txt")) {
            // Field 4 is the condition list. On unconditional lines, the "; " before the comment
            // yields an empty fifth field, so only lines that name a language or context are
            // skipped.
            if (f.size() > 4 && !f[4].empty()) {
                continue; // conditional (language or context)
            }
            ++special_casing_lines;
            const char32_t cp = parse_hex(f.at(0));
            points_[cp].lower = parse_code_points(f.at(1));
            // Field 2, the title case mapping, is not used.
            points_[cp].upper = parse_code_points(f.at(3));
        }
    }
    void read_case_folding() {
        for (const auto& f : read_fields("CaseFolding.txt")) {
            // Statuses C and F together make up full case folding. S (simple) and T (Turkic) lines
            // are ignored, so the fold stays the default identity unless a C or F line changes it.
            if (f.at(1) == "C" || f.at(1) == "F") {
                ++case_folding_lines;
                points_[parse_hex(f.at(0))].fold = parse_code_points(f.at(2));
            }
        }
    }
    // Each wanted property name maps to a pointer to the bool member it sets, so one reader serves
    // both files. Lines for other properties are skipped and not counted.
    void read_properties(const std::string& file_name,
                         const std::map<std::string, bool Expected::*>& wanted) {
        for (const auto& f : read_fields(file_name)) {
            const auto property = wanted.find(f.at(1));
            if (property == wanted.end()) {
                continue;
            }
            ++property_ranges;
            // A range is written as "0009..000D". Without "..", the line names a single code point
            // and first equals last.
            const auto dots = f.at(0).find("..");
            const char32_t first = parse_hex(f.at(0).substr(0, dots));
            const char32_t last =
                dots == std::string::npos ? first : parse_hex(f.at(0).substr(dots + 2));
            for (char32_t c = first; c <= last; ++c) {
                // Sets, through the member pointer, the bool chosen for this property.
                points_[c].*(property->second) = true;
            }
        }
    }

    std::vector<Expected> points_;
};

// A function-local static, so the table of 1,114,112 records is built once, on first use, and
// shared by every test in the process.
const UnicodeDatabase& database() {
    static const UnicodeDatabase db;
    return db;
}

TEST(UnicodeDatabaseFiles, AreReadInFull) {
    const auto& db = database();
    // Far below any published version: the files were found and parsed, not read as empty.
    EXPECT_GT(db.unicode_data_lines, 30000u) << "UnicodeData.txt in " << data_dir();
    EXPECT_GT(db.special_casing_lines, 90u);
    EXPECT_GT(db.case_folding_lines, 1400u);
    EXPECT_GT(db.property_ranges, 400u);
    EXPECT_FALSE(data_version().empty());
}

TEST(UnicodeTables, MatchEveryCodePointOfTheDataFiles) {
    const auto& db = database();
    int failures = 0;
    // Counts every mismatch but reports only the first 20, so a broken table does not flood the
    // output. The final EXPECT_EQ still shows the total.
    const auto check = [&](bool ok, char32_t cp, const char* what) {
        if (!ok && ++failures <= 20) {
            ADD_FAILURE() << what << " of " << hex(cp);
        }
    };
    for (char32_t cp = 0; cp <= last_code_point; ++cp) {
        const Expected& expected = db[cp];
        // The letter and number classes are the general categories starting with L and N, so
        // unassigned points (Cn) must be neither.
        check(is_letter(cp) == expected.category.starts_with('L'), cp, "letter class");
        check(is_number(cp) == expected.category.starts_with('N'), cp, "number class");
        check(is_white_space(cp) == expected.white_space, cp, "White_Space");
        check(is_cased(cp) == expected.cased, cp, "Cased");
        check(is_case_ignorable(cp) == expected.case_ignorable, cp, "Case_Ignorable");
        if (is_surrogate(cp)) {
            continue; // not encodable in UTF-8
        }
        // A lone code point: a capital sigma there has no letter before it, so it is not final.
        const std::string text = utf8(std::u32string(1, cp));
        // Both sides are UTF-8 text, so a full mapping from one code point to several is compared
        // byte for byte.
        check(to_lower(text) == utf8(expected.lower), cp, "lowercase");
        check(to_upper(text) == utf8(expected.upper), cp, "uppercase");
        check(fold_case(text) == utf8(expected.fold), cp, "case folding");
    }
    EXPECT_EQ(failures, 0);
}

// Values above U+10FFFF, up to the largest char32_t, must report no class at all.
TEST(UnicodeTables, OutOfRangeValuesHaveNoClass) {
    for (char32_t cp : {char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        EXPECT_FALSE(is_letter(cp) || is_number(cp) || is_white_space(cp) || is_cased(cp));
    }
}

// Whole strings exercise full mappings whose output length differs from the input. The sharp s
// uppercases and folds to two letters but lowercases to itself, and a letter whose uppercase is
// itself is kept by to_upper while lower and fold change it.
TEST(UnicodeCase, FullMappingsInText) {
    struct Case {
        std::string text, lower, upper, fold;
    };
    const std::vector<Case> cases = {
        {"Hello, World", "hello, world", "HELLO, WORLD", "hello, world"},
        {"Stra\u00DFe", "stra\u00DFe", "STRASSE", "strasse"},
        {"\u0130stanbul", "i\u0307stanbul", "\u0130STANBUL", "i\u0307stanbul"},
        {"\uFB01le", "\uFB01le", "FILE", "file"},
        {"\u212A\u00C5", "k\u00E5", "\u212A\u00C5", "k\u00E5"},
        {"\u0414\u043E\u043C", "\u0434\u043E\u043C", "\u0414\u041E\u041C", "\u0434\u043E\u043C"},
        {"\U00010400", "\U00010428", "\U00010400", "\U00010428"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
        EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
        EXPECT_EQ(fold_case(c.text), c.fold) << c.text;
    }
}

// Lowercasing chooses the sigma by context. It takes the final form when a cased letter comes
// before it and none follows, and case-ignorable characters such as the apostrophe are skipped on
// both sides.
TEST(UnicodeCase, CapitalSigmaEndingAWordBecomesFinalSigma) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},               // ΟΔΟΣ
        {"\u039F\u0394\u039F\u03A3 \u0391", "\u03BF\u03B4\u03BF\u03C2 \u03B1"}, // word end
        {"\u03A3\u0391", "\u03C3\u03B1"},                                       // word start
        {"\u03A3", "\u03C3"},                                                   // alone
        {"\u0391\u03A3\u0391", "\u03B1\u03C3\u03B1"},                           // inside
        {"\u0391'\u03A3", "\u03B1'\u03C2"},             // apostrophe before is skipped
        {"\u0391\u03A3'\u0392", "\u03B1\u03C3'\u03B2"}, // ... and after
        {"\u0391\u03A31", "\u03B1\u03C21"},             // a digit ends the word
        {"1\u03A3", "1\u03C3"},                         // no cased letter before
        {"\u0391\u03A3\u03A3", "\u03B1\u03C3\u03C2"},   // only the last of two
        {"\xFF\u03A3", "\xFF\u03C3"},                   // an invalid byte is not a letter
    };
    for (const auto& [text, lower] : cases) {
        EXPECT_EQ(to_lower(text), lower) << text;
    }
    EXPECT_EQ(fold_case("\u0391\u03A3"), "\u03B1\u03C3"); // folding has no final form
}

// A byte that does not start a valid sequence is copied as is, and decoding resumes at the next
// byte. Valid characters right after it are still mapped, as the cut-off and stray-continuation
// cases show.
TEST(UnicodeCase, InvalidBytesPassThroughUnchanged) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A\xFF"
         "B",
         "a\xFF"
         "b"},
        {"\xC3", "\xC3"},                         // cut off
        {"\xC3\xC3\x84", "\xC3\xC3\xA4"},         // cut off, then a valid Ä
        {"\xC0\xAF", "\xC0\xAF"},                 // overlong '/'
        {"\xED\xA0\x80", "\xED\xA0\x80"},         // surrogate
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"}, // beyond U+10FFFF
        {"\x80\xC3\x84", "\x80\xC3\xA4"},         // stray continuation
    };
    for (const auto& [text, lower] : cases) {
        EXPECT_EQ(to_lower(text), lower);
        EXPECT_EQ(fold_case(text), lower);
    }
    EXPECT_EQ(to_upper("a\xFF"
                       "\xC3\xA4"),
              "A\xFF"
              "\xC3\x84");
}

// Compares both sides after folding, so strings of different byte lengths can still match, while
// two different invalid bytes stay unequal.
TEST(UnicodeCase, EqualFoldComparesWithoutCase) {
    EXPECT_TRUE(equal_fold("STRASSE", "stra\u00DFe"));
    EXPECT_TRUE(equal_fold("\u212Aelvin", "kELVIN"));
    EXPECT_TRUE(equal_fold("\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"));
    EXPECT_TRUE(equal_fold("", ""));
    EXPECT_FALSE(equal_fold("a", "b"));
    EXPECT_FALSE(equal_fold("abc", "ab"));
    EXPECT_FALSE(equal_fold("\xFF", "\xFE"));
}

// Trims by the White_Space property, not only ASCII blanks. An invalid byte counts as content and
// stops the trimming.
TEST(UnicodeText, TrimWhiteSpace) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  name\t", "name"},
        {"\u3000\u00A0name with space\u2029\u0085", "name with space"},
        {" \n\r\v\f ", ""},
        {"", ""},
        {"\u200Bname", "\u200Bname"}, // zero width space is not White_Space
        {" \xFF ", "\xFF"},
        {"name", "name"},
    };
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(trim_white_space(text), trimmed) << text;
    }
}

// Each case gives the decoded value and how far pos moves. Every rejection moves pos by exactly
// one byte, so a caller can skip the bad byte and retry at the next one.
TEST(UnicodeUtf8, DecodesAndRejects) {
    struct Case {
        std::string bytes;
        std::optional<char32_t> cp;
        std::size_t advance;
    };
    const std::vector<Case> cases = {
        {"A", U'A', 1},
        {"\xC3\xA4", 0xE4, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xEF\xBF\xBD", 0xFFFD, 3},
        {"\x80", std::nullopt, 1},
        {"\xC3", std::nullopt, 1},
        {"\xE2\x82", std::nullopt, 1},
        {"\xC3"
         "A",
         std::nullopt, 1},
        {"\xC1\xBF", std::nullopt, 1},
        {"\xE0\x80\x80", std::nullopt, 1},
        {"\xED\xBF\xBF", std::nullopt, 1},
        {"\xF4\x90\x80\x80", std::nullopt, 1},
        {"\xF8\x88\x80\x80\x80", std::nullopt, 1},
        {"\xFF", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(decode_utf8(c.bytes, pos), c.cp) << testing::PrintToString(c.bytes);
        EXPECT_EQ(pos, c.advance) << testing::PrintToString(c.bytes);
    }
    // Decoding starts at the given offset and leaves pos just past the sequence: 1 plus 2 bytes
    // gives 3.
    std::size_t pos = 1;
    EXPECT_EQ(decode_utf8("a\xC3\xA4", pos), char32_t{0xE4});
    EXPECT_EQ(pos, 3u);
}

// Appends to existing text, which the leading "x" checks. The cases sit on both sides of the two-
// and three-byte and the three- and four-byte boundaries. Surrogates and values above U+10FFFF are
// written as U+FFFD.
TEST(UnicodeUtf8, AppendsAndReplacesInvalidValues) {
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {0x41, "A"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& [cp, bytes] : cases) {
        std::string out = "x";
        append_utf8(out, cp);
        EXPECT_EQ(out, "x" + bytes) << hex(cp);
    }
}

} // namespace
} // namespace varnowlet::unicode
