/*
 * Tests the store layer through a small list-of-numbers document. load_value falls back to its
 * defaults silently when the file is missing. When the file can't be read, it prints one line and
 * moves the file to a ".corrupt-" sibling. save_document writes through a temp sibling, so a
 * failed or interrupted save keeps the old document, and it writes a fixed two-space layout. A
 * refused file that cannot be moved aside blocks saves until a later load reads it. Also covered:
 * the strict parser's depth and duplicate-key rules, and the range checks of the typed readers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "common/util.h"
#include "platform/store.h"
#include "support/support.h"

namespace varnowlet {
namespace {

using store::Json;
using testing::read_text;
using testing::write_text;

// A small document: a list of numbers, defaults {-1}.
std::vector<std::uint64_t> load_numbers(const std::filesystem::path& file) {
    // Defaults to {99}, the value every test compares against when the file is missing or refused.
    // Each element must pass to_u64.
    return store::load_value(file, std::vector<std::uint64_t>{99},
                             [](const Json& json) { return store::to_list(json, store::to_u64); });
}

// Returns the paths themselves, so tests can count the moved-aside copies and read back their
// bytes.
std::vector<std::filesystem::path> corrupt_siblings(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (path_to_utf8(entry.path().filename()).find(".corrupt-") != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

class Store : public testing::DataFolderTest {
  protected:
    std::filesystem::path doc() const { return data_folder() / "numbers.json"; }
};

TEST_F(Store, AbsentDocumentGivesDefaultsSilently) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_numbers(doc()), (std::vector<std::uint64_t>{99}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Reading a missing document must not create the data folder.
    EXPECT_FALSE(std::filesystem::exists(data_folder()));
}

TEST_F(Store, UnreadableDocumentsAreMovedAsideWithOneLine) {
    // Format errors (empty, BOM, invalid UTF-8, duplicate key, trailing text) and type errors
    // (negative, fraction, null, wrong root) must all take the same refusal path.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"white space", " \n\t "},
        {"byte-order mark", "\xEF\xBB\xBF[1]"},
        {"not valid UTF-8", "[1] \xFF"},
        {"duplicate key", R"({"a": 1, "a": 2})"},
        {"text after the value", "[1] x"},
        {"negative number", "[-1]"},
        {"fraction", "[1.5]"},
        {"null for a number", "[null]"},
        {"wrong root type", R"({"a": 1})"},
    };
    for (const auto& [label, text] : cases) {
        // A fresh folder per case, so exactly one corrupt sibling belongs to this case.
        std::filesystem::remove_all(data_folder());
        write_text(doc(), text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_numbers(doc()), (std::vector<std::uint64_t>{99})) << label;
        const auto line = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(line.starts_with("varnowlet: could not read numbers.json: "))
            << label << ": " << line;
        // Exactly one newline, at the end: the report is a single line.
        EXPECT_TRUE(line.ends_with("\n") && std::count(line.begin(), line.end(), '\n') == 1)
            << label;
        EXPECT_FALSE(std::filesystem::exists(doc())) << label;
        const auto aside = corrupt_siblings(data_folder());
        ASSERT_EQ(aside.size(), 1u) << label;
        // The moved-aside copy keeps the original bytes unchanged.
        EXPECT_EQ(read_text(aside[0]), text) << label;
        EXPECT_TRUE(path_to_utf8(aside[0].filename()).starts_with("numbers.corrupt-")) << label;
    }
}

TEST_F(Store, AFolderInPlaceOfTheDocumentIsNotTakenAsMissing) {
    // A folder at the document's path is treated as an unreadable document: it is reported and
    // moved aside, not read as absent.
    std::filesystem::create_directories(doc());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_numbers(doc()), (std::vector<std::uint64_t>{99}));
    EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
        "varnowlet: could not read numbers.json: "));
    EXPECT_FALSE(std::filesystem::exists(doc()));
}

TEST_F(Store, TwoCorruptDocumentsInOneSecondAreBothKept) {
    ::testing::internal::CaptureStderr();
    write_text(doc(), "first");
    // The result is dropped; only the move aside matters. Two moves inside one second must still
    // get distinct names.
    load_numbers(doc());
    write_text(doc(), "second");
    load_numbers(doc());
    ::testing::internal::GetCapturedStderr();
    auto aside = corrupt_siblings(data_folder());
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> contents{read_text(aside[0]), read_text(aside[1])};
    // Directory order is unspecified, so the contents are sorted before comparing.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Store, ExtraKeysAndTrailingWhiteSpaceAreAccepted) {
    // Unknown members such as "later" are ignored by member(). Trailing white space, including
    // \r\n, is accepted, while text after the value is refused.
    write_text(doc(), R"({"keep": 5, "later": {"x": [1, 2]}})"
                      "\r\n\t ");
    auto value = store::load_value(doc(), std::uint64_t{0}, [](const Json& json) {
        return store::to_u64(store::member(json, "keep"));
    });
    EXPECT_EQ(value, 5u);
}

TEST_F(Store, SaveCreatesTheFolderAndWritesTheExactLayout) {
    const Json value = {{"name", "tab\there \"quoted\" \\ \x01 \xC3\xA9"},
                        {"count", 3},
                        {"ratio", store::from_f32(0.1f)},
                        {"missing", nullptr},
                        {"empty", Json::array()},
                        {"list", {1, 2}}};
    ASSERT_TRUE(store::save_document(doc(), value));
    EXPECT_EQ(read_text(doc()), "{\n"
                                "  \"name\": \"tab\\there \\\"quoted\\\" \\\\ \\u0001 \xC3\xA9\",\n"
                                "  \"count\": 3,\n"
                                "  \"ratio\": 0.1,\n"
                                "  \"missing\": null,\n"
                                "  \"empty\": [],\n"
                                "  \"list\": [\n"
                                "    1,\n"
                                "    2\n"
                                "  ]\n"
                                "}");
    // A successful save leaves no temp sibling behind.
    EXPECT_FALSE(std::filesystem::exists(store::temp_sibling(doc())));
}

TEST_F(Store, EmptyListAndNonFiniteValues) {
    ASSERT_TRUE(store::save_document(doc(), Json::array()));
    EXPECT_EQ(read_text(doc()), "[]");
    // A NaN from from_f32 is written as null, while 1.5f stays a number.
    ASSERT_TRUE(
        store::save_document(doc(), Json::array({store::from_f32(NAN), store::from_f32(1.5f)})));
    EXPECT_EQ(read_text(doc()), "[\n  null,\n  1.5\n]");
}

TEST_F(Store, InvalidTextIsASaveErrorAndLeavesTheDocument) {
    ASSERT_TRUE(store::save_document(doc(), Json::array({1})));
    // Text with an invalid UTF-8 byte makes the save fail before the earlier document is touched.
    auto failed = store::save_document(doc(), Json::array({"bad \xFF"}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(read_text(doc()), "[\n  1\n]");
}

TEST_F(Store, AnInterruptedSaveNeverDamagesTheDocument) {
    ASSERT_TRUE(store::save_document(doc(), Json::array({7})));
    // A save that died after writing half of its temp sibling.
    write_text(store::temp_sibling(doc()), "[8, 9, 1");
    EXPECT_EQ(load_numbers(doc()), (std::vector<std::uint64_t>{7}));
    ASSERT_TRUE(store::save_document(doc(), Json::array({10})));
    EXPECT_EQ(load_numbers(doc()), (std::vector<std::uint64_t>{10}));
    EXPECT_FALSE(std::filesystem::exists(store::temp_sibling(doc())));
}

TEST_F(Store, AFailedWriteKeepsTheDocument) {
    ASSERT_TRUE(store::save_document(doc(), Json::array({7})));
    // The temp sibling cannot be created when a folder stands in its place.
    std::filesystem::create_directories(store::temp_sibling(doc()));
    auto failed = store::save_document(doc(), Json::array({8}));
    ASSERT_FALSE(failed);
    // A failure carries non-empty error text.
    EXPECT_FALSE(failed.error().text.empty());
    EXPECT_EQ(load_numbers(doc()), (std::vector<std::uint64_t>{7}));
}

TEST_F(Store, ConcurrentSavesOfOneDocumentDoNotInterleave) {
    // Thread t writes 200 + 50t copies of t, e.g. t = 2 writes 300 twos. The final file must be
    // one whole save: its length matches its first element, and every element is equal.
    constexpr int threads = 6;
    constexpr int saves = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each thread writes a list of a length of its own, every element its number.
            const Json value = Json(std::vector<int>(static_cast<std::size_t>(200 + t * 50), t));
            for (int i = 0; i < saves; ++i) {
                if (!store::save_document(doc(), value)) {
                    ++failures;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures.load(), 0);
    const auto numbers = load_numbers(doc());
    ASSERT_FALSE(numbers.empty());
    // {99} would mean the final file was refused as corrupt.
    ASSERT_NE(numbers, (std::vector<std::uint64_t>{99}));
    EXPECT_EQ(numbers.size(), 200 + numbers[0] * 50);
    EXPECT_TRUE(
        std::all_of(numbers.begin(), numbers.end(), [&](auto n) { return n == numbers[0]; }));
}

TEST_F(Store, DocumentsNestedTooDeepAreCorrupt) {
    // Far past the 512-level limit, for both arrays and objects. The parse must fail cleanly with
    // the limit named, and the file moved aside.
    const std::size_t depth = 100'000;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) {
        objects += "{\"a\":";
    }
    objects += "1" + std::string(depth, '}');
    for (const auto& text : {arrays, objects}) {
        std::filesystem::remove_all(data_folder());
        write_text(doc(), text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_numbers(doc()), (std::vector<std::uint64_t>{99}));
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("nested deeper than 512 levels"),
                  std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(doc()));
        EXPECT_EQ(corrupt_siblings(data_folder()).size(), 1u);
    }
    // As deep as allowed still reads.
    const Json deepest = store::parse_strict(std::string(512, '[') + std::string(512, ']'));
    EXPECT_TRUE(deepest.is_array());
    EXPECT_THROW(store::parse_strict(std::string(513, '[') + std::string(513, ']')),
                 store::FormatError);
}

TEST_F(Store, ADocumentThatStaysInPlaceIsNotSavedOver) {
    // The corrupt sibling's name is too long for the file system, so the move aside fails.
    const auto held = data_folder() / (std::string(245, 'n') + ".json");
    write_text(held, "[1, oops");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_numbers(held), (std::vector<std::uint64_t>{99}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("left in place"), std::string::npos);
    // While a refused document could not be moved aside, saving over it is refused, and the bad
    // file keeps its bytes.
    const auto refused = store::save_document(held, Json::array({2}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().text.find("not saved over"), std::string::npos);
    EXPECT_EQ(read_text(held), "[1, oops");

    // Once a load reads it again, saves go through.
    write_text(held, "[3]");
    EXPECT_EQ(load_numbers(held), (std::vector<std::uint64_t>{3}));
    ASSERT_TRUE(store::save_document(held, Json::array({4})));
    EXPECT_EQ(load_numbers(held), (std::vector<std::uint64_t>{4}));
}

TEST_F(Store, StrictReadingOfLargeObjects) {
    // 100 keys k0 to k99 plus "last" make 101 members. The key check must catch a duplicate of the
    // first, a middle and the last key.
    std::string text = "{";
    for (int i = 0; i < 100; ++i) {
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    }
    const Json parsed = store::parse_strict(text + "\"last\": [1, {\"x\": null}]}");
    ASSERT_EQ(parsed.size(), 101u);
    EXPECT_EQ(parsed.begin().key(), "k0");
    EXPECT_EQ(parsed["k99"], 99);
    EXPECT_EQ(parsed["last"][1]["x"], nullptr);
    for (const char* duplicate : {"\"k3\": 0}", "\"k99\": 0}", "\"k0\": 0}"}) {
        EXPECT_THROW(store::parse_strict(text + duplicate), store::FormatError) << duplicate;
    }
    // The same key in different objects is allowed, but a duplicate inside a nested object is
    // refused.
    EXPECT_NO_THROW(store::parse_strict(R"({"a": {"a": {"a": 1}}, "b": [{"a": 1}, {"a": 2}]})"));
    EXPECT_THROW(store::parse_strict(R"({"a": {"b": 1, "b": 2}})"), store::FormatError);
}

TEST(StoreReaders, RangesAndTypes) {
    // Each reader checks type and range: to_u8 up to 255, and to_u32 up to 4294967295. to_u64
    // refuses negatives, 2.0 and null. to_i64 refuses values above its maximum, and to_f32 refuses
    // 1e300, which is beyond float range.
    EXPECT_EQ(store::to_u8(Json(255)), 255);
    EXPECT_THROW(store::to_u8(Json(256)), store::FormatError);
    EXPECT_EQ(store::to_u32(Json(4294967295ull)), 4294967295u);
    EXPECT_THROW(store::to_u32(Json(4294967296ull)), store::FormatError);
    EXPECT_THROW(store::to_u64(Json(-1)), store::FormatError);
    EXPECT_THROW(store::to_u64(Json(2.0)), store::FormatError);
    EXPECT_THROW(store::to_u64(Json(nullptr)), store::FormatError);
    EXPECT_EQ(store::to_i64(Json(-5)), -5);
    EXPECT_THROW(store::to_i64(Json(18446744073709551615ull)), store::FormatError);
    EXPECT_THROW(store::to_f64(Json(nullptr)), store::FormatError);
    EXPECT_THROW(store::to_f32(Json(1e300)), store::FormatError);
    EXPECT_THROW(store::to_string(Json(1)), store::FormatError);
    EXPECT_THROW(store::to_bool(Json(0)), store::FormatError);
    const Json object = {{"a", nullptr}};
    // optional_member gives null for both a null member and a missing one. member throws on a
    // missing key and on a non-object.
    EXPECT_EQ(store::optional_member(object, "a"), nullptr);
    EXPECT_EQ(store::optional_member(object, "b"), nullptr);
    EXPECT_THROW(store::member(object, "b"), store::FormatError);
    EXPECT_THROW(store::member(Json::array(), "a"), store::FormatError);
}

TEST(StoreReaders, SinglePrecisionValuesWriteShortest) {
    // from_f32 writes the shortest float text, so 0.1f prints "0.1". 16777216 keeps ".0" so it
    // stays a floating value, and 0.3f round-trips exactly.
    EXPECT_EQ(store::from_f32(0.1f).dump(), "0.1");
    EXPECT_EQ(store::from_f32(16777216.0f).dump(), "16777216.0");
    EXPECT_EQ(store::to_f32(store::parse_strict(store::from_f32(0.3f).dump())), 0.3f);
}

} // namespace
} // namespace varnowlet
