/*
 * Backs the JSON vocabulary that the document stores use. parse_strict hands the text to
 * nlohmann's SAX parser, and StrictBuilder assembles the tree from its events while refusing
 * duplicate keys and over-deep nesting; the FastReader members here scan whitespace, literals and
 * strings for the templated reader. JsonWriter streams indented text, keeping a count of elements
 * for each open container so it knows which separator and how much indentation comes next. The
 * field readers at the end turn a wrong type, a missing key or an out-of-range number into
 * FormatError, which the loads treat as an unreadable document.
 */
#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "common/util.h"

namespace varnowlet::store {

namespace {

// parse_strict checks for this only at the very start of the text.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Deeper than any document this program writes, and shallow enough that code walking a document
// recursively cannot run out of stack on any thread.
constexpr std::size_t max_nesting = 512;

// Being noreturn lets the bool callbacks below end in fail() without a return statement.
[[noreturn]] void fail(const std::string& what) { throw FormatError(what); }

// nlohmann's type_name gives words such as "object", "array", "string" or "null" for the error
// messages.
std::string type_text(const Json& value) { return value.type_name(); }

// Builds the document from the reader's events without recursion, refusing duplicate keys and
// nesting deeper than max_nesting. Small objects are searched in place; large ones get a set.
class StrictBuilder {
  public:
    explicit StrictBuilder(Json& root) : root_(root) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Json::number_integer_t value) { return place(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return place(value); }
    bool string(Json::string_t& value) { return place(std::move(value)); }
    bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Until an object holds small_object (16) members each key is found by a linear scan; the 17th
    // key finds 16 members, builds a set of those plus itself, and from then on a failed insert is
    // the duplicate test. The key waits in key_ until put() stores the member's value.
    bool key(Json::string_t& key) {
        auto& frame = frames_.back();
        const auto& members = frame.value->get_ref<const Json::object_t&>();
        bool duplicate = false;
        if (frame.keys) {
            duplicate = !frame.keys->insert(key).second;
        } else {
            duplicate = std::any_of(members.begin(), members.end(),
                                    [&](const auto& member) { return member.first == key; });
            if (!duplicate && members.size() >= small_object) {
                frame.keys.emplace();
                for (const auto& member : members) {
                    frame.keys->insert(member.first);
                }
                frame.keys->insert(key);
            }
        }
        if (duplicate) {
            fail("duplicate field `" + key + "`");
        }
        key_ = std::move(key);
        return true;
    }

    // nlohmann calls this on any grammar error; its message becomes a FormatError, so the callback
    // never returns false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        fail(error.what());
    }

  private:
    static constexpr std::size_t small_object = 16;

    // value points at a container inside its parent. The pointer stays valid because a parent gets
    // no new element until its open child is closed and popped.
    struct Frame {
        Json* value;
        std::optional<std::unordered_set<std::string>> keys;
    };

    // Puts a value where the reader stands and returns where it went.
    Json* put(Json&& value) {
        // With no open container the value is the whole document and replaces root_.
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *frames_.back().value;
        if (parent.is_array()) {
            auto& elements = parent.get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        // Appended directly: the duplicate check has already searched the members.
        auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
        members.emplace_back(std::move(key_), std::move(value));
        return &members.back().second;
    }

    bool place(Json&& value) {
        put(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        // frames_ counts the open containers: with 512 open, starting one more fails.
        if (frames_.size() >= max_nesting) {
            fail("nested deeper than " + std::to_string(max_nesting) + " levels");
        }
        frames_.push_back(Frame{put(std::move(container)), std::nullopt});
        return true;
    }

    // nlohmann's parser has already matched the brackets, so the frame to pop always exists.
    bool close() {
        frames_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Frame> frames_;
    std::string key_;
};

} // namespace

// Only the four JSON whitespace characters are skipped; anything else stops the scan.
void FastReader::skip_space() {
    while (at_ < text_.size()) {
        const char c = text_[at_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            return;
        }
        ++at_;
    }
}

// Throwing at the end of the text spares each caller a bounds check before reading a character.
char FastReader::peek() {
    if (at_ >= text_.size()) {
        fault("unexpected end of input");
    }
    return text_[at_];
}

// The position is reported from 1, so a fault at at_ 0 reads "byte 1".
void FastReader::fault(const std::string& what) const {
    throw FormatError("syntax error at byte " + std::to_string(at_ + 1) + ": " + what);
}

// substr clamps at the end of the text, so a remainder shorter than the word compares unequal and
// faults.
void FastReader::expect_literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) {
        fault("invalid literal");
    }
    at_ += word.size();
}

// The returned reference is scratch_, which the next call clears; a handler must copy or move the
// string before reading on.
std::string& FastReader::read_string() {
    scratch_.clear();
    // Reads exactly four hex digits in either case, most significant first: "00e9" gives 0xE9.
    const auto hex4 = [&]() -> char32_t {
        if (at_ + 4 > text_.size()) {
            fault("invalid escape");
        }
        char32_t unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = text_[at_++];
            unit <<= 4;
            if (h >= '0' && h <= '9') {
                unit |= static_cast<char32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                unit |= static_cast<char32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                unit |= static_cast<char32_t>(h - 'A' + 10);
            } else {
                fault("invalid escape");
            }
        }
        return unit;
    };
    for (;;) {
        // Plain bytes up to the next quote, backslash or control character, in one piece.
        std::size_t end = at_;
        while (end < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[end]);
            // Bytes from 0x80 up pass as plain, so UTF-8 sequences are copied unchanged; only a
            // quote, a backslash or a byte below 0x20 ends the run.
            if (c == '"' || c == '\\' || c < 0x20) {
                break;
            }
            ++end;
        }
        scratch_.append(text_.substr(at_, end - at_));
        at_ = end;
        // An unterminated string reaches the end of the text here, and peek() faults.
        const char c = peek();
        ++at_;
        if (c == '"') {
            return scratch_;
        }
        if (c != '\\') {
            fault("control character in a string");
        }
        const char escape = peek();
        ++at_;
        switch (escape) {
        case '"':
            scratch_ += '"';
            break;
        case '\\':
            scratch_ += '\\';
            break;
        case '/':
            scratch_ += '/';
            break;
        case 'b':
            scratch_ += '\b';
            break;
        case 'f':
            scratch_ += '\f';
            break;
        case 'n':
            scratch_ += '\n';
            break;
        case 'r':
            scratch_ += '\r';
            break;
        case 't':
            scratch_ += '\t';
            break;
        case 'u': {
            std::u16string units(1, static_cast<char16_t>(hex4()));
            if (units[0] >= 0xDC00 && units[0] <= 0xDFFF) {
                fault("lone low surrogate");
            }
            if (units[0] >= 0xD800 && units[0] <= 0xDBFF) {
                if (text_.substr(at_, 2) != "\\u") {
                    fault("high surrogate without its low half");
                }
                at_ += 2;
                units.push_back(static_cast<char16_t>(hex4()));
                if (units[1] < 0xDC00 || units[1] > 0xDFFF) {
                    fault("high surrogate without its low half");
                }
            }
            scratch_ += utf16_to_utf8(units);
            break;
        }
        default:
            fault("invalid escape");
        }
    }
}

// The builder throws on the first problem, so sax_parse either completes the tree or leaves by
// FormatError; an empty or blank text is refused through parse_error.
Json parse_strict(std::string_view text) {
    if (text.starts_with(byte_order_mark)) {
        fail("byte-order mark before the value");
    }
    Json root;
    StrictBuilder builder(root);
    Json::sax_parse(text.begin(), text.end(), &builder);
    return root;
}

// Indent 2, no ASCII escaping, and the strict handler makes dump throw on invalid UTF-8, which is
// caught and returned as nullopt plus the message.
std::optional<std::string> serialise(const Json& value, std::string* error) {
    try {
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& failure) {
        if (error) {
            *error = failure.what();
        }
        return std::nullopt;
    }
}

// At the top level no separator is written. Inside one open object the first key gets "\n" plus 2
// spaces and the second ",\n" plus 2 spaces; one level deeper the indentation is 4.
void JsonWriter::element() {
    if (counts_.empty()) {
        return;
    }
    out_ += counts_.back()++ == 0 ? "\n" : ",\n";
    out_.append(2 * counts_.size(), ' ');
}

// A container that follows a key stays on the key's line after ": ", so element() is skipped.
void JsonWriter::open(char bracket) {
    if (!after_key_) {
        element();
    }
    after_key_ = false;
    out_ += bracket;
    counts_.push_back(0);
}

// An empty container closes at once as "{}" or "[]"; otherwise the bracket goes on its own line,
// indented to the parent's depth.
void JsonWriter::close(char bracket) {
    const bool had_elements = counts_.back() > 0;
    counts_.pop_back();
    if (had_elements) {
        out_ += '\n';
        out_.append(2 * counts_.size(), ' ');
    }
    out_ += bracket;
}

void JsonWriter::key(std::string_view name) {
    element();
    quoted(name);
    out_ += ": ";
    after_key_ = true;
}

// Like open(), a value after a key takes no separator and clears after_key_ for the next element.
void JsonWriter::value(std::string_view text) {
    if (!after_key_) {
        element();
    }
    after_key_ = false;
    quoted(text);
}

void JsonWriter::value(std::uint64_t number) {
    if (!after_key_) {
        element();
    }
    after_key_ = false;
    // The largest uint64 has 20 digits, so 24 bytes always hold it.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out_.append(digits, end);
}

void JsonWriter::null() {
    if (!after_key_) {
        element();
    }
    after_key_ = false;
    out_ += "null";
}

// The reader's escaping: quote, backslash and the control characters, nothing else.
void JsonWriter::quoted(std::string_view text) {
    // Only the first error is kept; the text is still written, and take() refuses it later.
    if (!error_ && !is_valid_utf8(text)) {
        error_ = "invalid UTF-8 in a string";
    }
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // Copies the run of plain bytes before the character that needs escaping, then resumes
        // after it.
        out_.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            out_ += "\\\"";
            break;
        case '\\':
            out_ += "\\\\";
            break;
        case '\b':
            out_ += "\\b";
            break;
        case '\f':
            out_ += "\\f";
            break;
        case '\n':
            out_ += "\\n";
            break;
        case '\r':
            out_ += "\\r";
            break;
        case '\t':
            out_ += "\\t";
            break;
        default:
            out_ += "\\u00";
            out_ += hex[c >> 4];
            out_ += hex[c & 0xF];
        }
    }
    out_.append(text.substr(plain));
    out_ += '"';
}

// The text is moved out, so take() is meant as the writer's last call.
std::expected<std::string, std::string> JsonWriter::take() {
    if (error_) {
        return std::unexpected(*error_);
    }
    return std::move(out_);
}

// replace_extension also adds the extension to a name that has none.
std::filesystem::path temp_sibling(const std::filesystem::path& file) {
    auto temp = file;
    return temp.replace_extension("tmp");
}

std::filesystem::path corrupt_sibling(const std::filesystem::path& file, std::uint64_t seconds) {
    auto corrupt = file;
    return corrupt.replace_extension("corrupt-" + std::to_string(seconds));
}

// A missing key fails at once; a present null is returned as it is, for the caller's type check to
// refuse.
const Json& member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        fail("expected an object, found " + type_text(object));
    }
    const auto it = object.find(std::string(key));
    if (it == object.end()) {
        fail("missing field `" + std::string(key) + "`");
    }
    return *it;
}

const Json* optional_member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        fail("expected an object, found " + type_text(object));
    }
    const auto it = object.find(std::string(key));
    // A present null reads the same as a missing key.
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

const Json* defaulted_member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        fail("expected an object, found " + type_text(object));
    }
    const auto it = object.find(std::string(key));
    if (it == object.end()) {
        return nullptr;
    }
    if (it->is_null()) {
        fail("field `" + std::string(key) + "` may not be null");
    }
    return &*it;
}

const Json& array_of(const Json& value) {
    if (!value.is_array()) {
        fail("expected an array, found " + type_text(value));
    }
    return value;
}

// Floats never pass, even 3.0, since nlohmann keeps them as floats; -1 fails with the message
// showing "-1".
std::uint64_t to_u64(const Json& value) {
    // Parsed non-negative integers are unsigned; values built in code may be signed.
    const bool non_negative_integer =
        value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    if (!non_negative_integer) {
        fail("expected an unsigned integer, found " +
             (value.is_number() ? value.dump() : type_text(value)));
    }
    return value.get<std::uint64_t>();
}

namespace {
// Reads as 64 bits first, then checks the target's range: 70000 read as a u16 fails with "number
// 70000 out of range".
template <class T> T narrow_unsigned(const Json& value) {
    const auto wide = to_u64(value);
    if (wide > std::numeric_limits<T>::max()) {
        fail("number " + std::to_string(wide) + " out of range");
    }
    return static_cast<T>(wide);
}
} // namespace

std::uint32_t to_u32(const Json& value) { return narrow_unsigned<std::uint32_t>(value); }
std::uint16_t to_u16(const Json& value) { return narrow_unsigned<std::uint16_t>(value); }
std::uint8_t to_u8(const Json& value) { return narrow_unsigned<std::uint8_t>(value); }

// An unsigned value above the largest int64 is refused rather than wrapped; floats fail the
// integer check.
std::int64_t to_i64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto wide = value.get<std::uint64_t>();
        if (wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail("number " + std::to_string(wide) + " out of range");
        }
        return static_cast<std::int64_t>(wide);
    }
    if (!value.is_number_integer()) {
        fail("expected an integer, found " + type_text(value));
    }
    return value.get<std::int64_t>();
}

// Integers are accepted as well and converted to double.
double to_f64(const Json& value) {
    if (!value.is_number()) {
        fail("expected a number, found " + type_text(value));
    }
    return value.get<double>();
}

float to_f32(const Json& value) {
    const double wide = to_f64(value);
    const auto narrow = static_cast<float>(wide);
    // A finite double too large for float, such as 1e39, would become infinity and is refused.
    if (std::isfinite(wide) && !std::isfinite(narrow)) {
        fail("number out of range");
    }
    return narrow;
}

bool to_bool(const Json& value) {
    if (!value.is_boolean()) {
        fail("expected a boolean, found " + type_text(value));
    }
    return value.get<bool>();
}

std::string to_string(const Json& value) {
    if (!value.is_string()) {
        fail("expected a string, found " + type_text(value));
    }
    return value.get<std::string>();
}

// Non-finite floats have no JSON number and are written as null.
Json from_f32(float value) {
    if (!std::isfinite(value)) {
        return Json(nullptr);
    }
    char buffer[32];
    // to_chars on a float gives the shortest digits that read back to the same float, so 0.1f is
    // stored as 0.1 instead of the float's exact value widened to double.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double shortest = 0;
    std::from_chars(buffer, end, shortest);
    return Json(shortest);
}

} // namespace varnowlet::store
