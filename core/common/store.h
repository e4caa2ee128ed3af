// JSON document stores: the one load and save routine that every component's document uses.
// A component turns its value into JSON and back; this file does the reading, the strict
// checks, moving unreadable documents aside, and the durable save.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/api.h"

namespace varnowlet::store {

using Json = nlohmann::ordered_json;

// Thrown by decoders while a document is read; the load turns it into "unreadable".
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses one JSON text strictly: no byte-order mark, no duplicate keys, nesting at most 512
// deep, only white space after the value. Throws FormatError.
Json parse_strict(std::string_view text);

// Reads the document and hands it to decode. Returns false when the defaults must be used: the
// file is missing (silently), or it could not be read or decoded (then it is moved aside and
// one line goes to the standard error stream). A document that can be neither read nor moved
// aside stays in place, and saves refuse to replace it until a later load reads it.
bool load_document(const std::filesystem::path& file,
                   const std::function<void(const Json&)>& decode);

// The JSON text without the white space between its tokens (one space stays where two tokens
// would otherwise run together), for readers whose cost is per byte. Meaning, and every fault
// the reader finds, stay the same; only positions in messages move.
std::string without_white_space(std::string_view json);

// load_document for decoders that read the text themselves (fast paths for large documents);
// decode gets text that is valid UTF-8 without a byte-order mark.
bool load_text(const std::filesystem::path& file,
               const std::function<void(std::string_view)>& decode);

// Convenience over load_document: the decoded value, or the defaults.
template <class T, class Decode>
T load_value(const std::filesystem::path& file, T defaults, Decode decode) {
    std::optional<T> loaded;
    if (load_document(file, [&](const Json& json) { loaded.emplace(decode(json)); }) && loaded) {
        return std::move(*loaded);
    }
    return defaults;
}

// Serialises with two-space indentation, no trailing line break, and replaces the document
// through its "tmp" sibling after flushing it to disk. Saves of one document are serialised.
// Refused, with the load's failure as the error, while the document is held (see load_document).
OsResult<void> save_document(const std::filesystem::path& file, const Json& value);

// save_document for a text already serialised (by JsonWriter).
OsResult<void> save_text(const std::filesystem::path& file, std::string_view text);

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
// A missing key or null reads as absent.
const Json* optional_member(const Json& object, std::string_view key);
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

} // namespace varnowlet::store
