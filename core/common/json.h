// The JSON vocabulary of the document stores: the strict reader, the writer in the stores' exact
// layout, and the strict field readers that decoders use. Pure text work; the files themselves are
// loaded and saved by platform/store.h.
#pragma once

#include <charconv>
#include <cmath>
#include <expected>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnowlet::store {

using Json = nlohmann::ordered_json;

// Thrown by decoders while a document is read; the load turns it into "unreadable".
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses one JSON text strictly: no byte-order mark, no duplicate keys, nesting at most 512
// deep, only white space after the value. Throws FormatError.
Json parse_strict(std::string_view text);

// A strict JSON reader for large documents, many times faster than the general one: it checks
// the same grammar (strings with their escapes and surrogate pairs, no control characters in
// them, numbers, literals, only white space after the value) and reports to a handler with the
// general reader's event functions. Text must be valid UTF-8. Throws FormatError.
class FastReader {
  public:
    explicit FastReader(std::string_view text) : text_(text) {}
    template <class Handler> void read(Handler& handler);

  private:
    enum class Token : std::uint8_t { value, key };
    void skip_space();
    char peek();
    [[noreturn]] void fault(const std::string& what) const;
    std::string& read_string(); // after the opening quote
    void expect_literal(std::string_view word);
    template <class Handler> void read_number(Handler& handler);

    std::string_view text_;
    std::size_t at_ = 0;
    std::string scratch_;
};

// Writes JSON text in save_document's exact layout without building a document first, for
// large stores. Calls must nest properly; a string that is not valid UTF-8 makes take() fail.
class JsonWriter {
  public:
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view name);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(std::uint64_t number);
    void null();
    // The text, or the error when a string was not valid UTF-8.
    std::expected<std::string, std::string> take();

  private:
    void open(char bracket);
    void close(char bracket);
    void element(); // the separator and indentation before an array element or a key
    void quoted(std::string_view text);

    std::string out_;
    std::vector<std::size_t> counts_; // elements so far, per open container
    bool after_key_ = false;
    std::optional<std::string> error_;
};

// The text save_document writes, for callers and tests that want the bytes.
std::optional<std::string> serialise(const Json& value, std::string* error = nullptr);

// Sibling names: "journal.json" gives "journal.tmp" and "journal.corrupt-{seconds}".
std::filesystem::path temp_sibling(const std::filesystem::path& file);
std::filesystem::path corrupt_sibling(const std::filesystem::path& file, std::uint64_t seconds);

// Strict readers for decoders: each throws FormatError on a missing key, a wrong type, a
// negative or fractional number, or a value out of its field's range.
const Json& member(const Json& object, std::string_view key);
// A nullable field: a missing key or null reads as absent.
const Json* optional_member(const Json& object, std::string_view key);
// A field with a default: a missing key reads as absent (the caller's default applies), while
// null is a value of the wrong type, so a damaged document is refused rather than defaulted.
const Json* defaulted_member(const Json& object, std::string_view key);
const Json& array_of(const Json& value);
std::uint64_t to_u64(const Json& value);
std::uint32_t to_u32(const Json& value);
std::uint16_t to_u16(const Json& value);
std::uint8_t to_u8(const Json& value);
std::int64_t to_i64(const Json& value);
double to_f64(const Json& value);
float to_f32(const Json& value);
bool to_bool(const Json& value);
std::string to_string(const Json& value);

template <class Decode>
auto to_list(const Json& value, Decode decode) -> std::vector<decltype(decode(value))> {
    std::vector<decltype(decode(value))> list;
    for (const auto& element : array_of(value)) {
        list.push_back(decode(element));
    }
    return list;
}

template <class T, class Encode> Json from_list(const std::vector<T>& list, Encode encode) {
    Json array = Json::array();
    for (const auto& element : list) {
        array.push_back(encode(element));
    }
    return array;
}

// Capped lists keep their newest records, which stand last: the oldest go first.
template <class T> void keep_newest(std::vector<T>& list, std::size_t cap) {
    if (list.size() > cap) {
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(cap));
    }
}

// A single-precision value as the JSON number of its shortest single-precision form.
Json from_f32(float value);

template <class T, class Encode> Json from_optional(const std::optional<T>& value, Encode encode) {
    return value ? encode(*value) : Json(nullptr);
}

template <class Handler> void FastReader::read_number(Handler& handler) {
    const std::size_t start = at_;
    const auto digit = [&](std::size_t k) {
        return k < text_.size() && text_[k] >= '0' && text_[k] <= '9';
    };
    bool negative = false;
    if (text_[at_] == '-') {
        negative = true;
        ++at_;
    }
    if (!digit(at_)) {
        fault("invalid number");
    }
    if (text_[at_] == '0') {
        ++at_;
    } else {
        while (digit(at_)) {
            ++at_;
        }
    }
    bool fraction = false;
    if (at_ < text_.size() && text_[at_] == '.') {
        fraction = true;
        if (!digit(++at_)) {
            fault("invalid number");
        }
        while (digit(at_)) {
            ++at_;
        }
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
        fraction = true;
        ++at_;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
            ++at_;
        }
        if (!digit(at_)) {
            fault("invalid number");
        }
        while (digit(at_)) {
            ++at_;
        }
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    if (!fraction) {
        if (negative) {
            std::int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                handler.number_integer(value);
                return;
            }
        } else {
            std::uint64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                handler.number_unsigned(value);
                return;
            }
        }
    }
    double value = 0;
    const auto parsed = std::from_chars(first, last, value);
    if (parsed.ec != std::errc() || !std::isfinite(value)) {
        fault("number overflow");
    }
    std::string text(first, last);
    handler.number_float(value, text);
}

template <class Handler> void FastReader::read(Handler& handler) {
    // Per open container: true for an object. The top level takes one value.
    std::vector<bool> objects;
    bool first_in_container = false;
    for (;;) {
        skip_space();
        if (!objects.empty()) {
            const char closing = objects.back() ? '}' : ']';
            if (peek() == closing) {
                ++at_;
                objects.back() ? handler.end_object() : handler.end_array();
                objects.pop_back();
                first_in_container = false;
                if (objects.empty()) {
                    break;
                }
                continue;
            }
            if (!first_in_container) {
                if (peek() != ',') {
                    fault("expected ',' or a closing bracket");
                }
                ++at_;
                skip_space();
            }
            if (objects.back()) {
                if (peek() != '"') {
                    fault("expected a key");
                }
                ++at_;
                handler.key(read_string());
                skip_space();
                if (peek() != ':') {
                    fault("expected ':'");
                }
                ++at_;
                skip_space();
            }
        }
        first_in_container = false;
        const char c = peek();
        if (c == '{' || c == '[') {
            ++at_;
            c == '{' ? handler.start_object(std::size_t(-1)) : handler.start_array(std::size_t(-1));
            objects.push_back(c == '{');
            first_in_container = true;
            continue;
        }
        if (c == '"') {
            ++at_;
            handler.string(read_string());
        } else if (c == 't') {
            expect_literal("true");
            handler.boolean(true);
        } else if (c == 'f') {
            expect_literal("false");
            handler.boolean(false);
        } else if (c == 'n') {
            expect_literal("null");
            handler.null();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            read_number(handler);
        } else {
            fault("unexpected character");
        }
        if (objects.empty()) {
            break;
        }
    }
    skip_space();
    if (at_ != text_.size()) {
        fault("text after the value");
    }
}

} // namespace varnowlet::store
