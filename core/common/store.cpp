/*
 * Reads and writes each component's JSON document. load_document reads the file, checks that it is
 * UTF-8, parses it with parse_strict and hands the result to the caller's decoder; any failure
 * moves the file aside. save_document serialises the value, writes a "tmp" sibling durably and
 * replaces the document with it. Both steps that touch sibling files run under a per-document
 * mutex from document_lock. The member and to_* readers let decoders reject wrong shapes by
 * throwing FormatError, which load_document catches like any other failure.
 */
#include "common/store.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "common/util.h"

namespace varnowlet::store {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// One lock per document: saves of one document share its "tmp" sibling, so they must not
// interleave, and moving an unreadable document aside must pick a name no one else takes.
std::mutex& document_lock(const std::filesystem::path& file) {
    // Guards the map itself; it is released on return, before the caller locks the returned mutex.
    static std::mutex locks_guard;
    static std::map<std::filesystem::path, std::unique_ptr<std::mutex>> locks;
    const std::lock_guard guard(locks_guard);
    // The key is absolute and normalised, so "data/../journal.json" and "journal.json" share one
    // mutex. Entries are never erased, so the returned reference stays valid.
    auto& lock = locks[std::filesystem::absolute(file).lexically_normal()];
    if (!lock) {
        lock = std::make_unique<std::mutex>();
    }
    return *lock;
}

std::string bare_name(const std::filesystem::path& file) { return path_to_utf8(file.filename()); }

// Moves an unreadable document to a corrupt sibling that does not exist yet, so an earlier
// corrupt copy from the same second is never overwritten. A failing move is ignored.
void move_aside(const std::filesystem::path& file) {
    const auto seconds = now_unix();
    const auto base = corrupt_sibling(file, seconds);
    // Tries "journal.corrupt-100", then "journal.corrupt-100-2", and so on up to "-1000". It stops
    // at the first success or at any error other than already_exists, and gives up after 1000
    // taken names.
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        auto target = base;
        if (attempt > 1) {
            target += "-" + std::to_string(attempt);
        }
        auto moved = platform::move_file_no_replace(file, target);
        if (moved || moved.error().code != os_code::already_exists) {
            return;
        }
    }
}

[[noreturn]] void fail(const std::string& what) { throw FormatError(what); }

std::string type_text(const Json& value) { return value.type_name(); }

} // namespace

Json parse_strict(std::string_view text) {
    if (text.starts_with(byte_order_mark)) {
        fail("byte-order mark before the value");
    }
    // A stack with one set of keys for each object that is open, so the same key in sibling or
    // nested objects is allowed.
    std::vector<std::set<std::string>> keys_seen;
    Json::parser_callback_t reject_duplicates = [&](int, nlohmann::json::parse_event_t event,
                                                    Json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            keys_seen.emplace_back();
        } else if (event == Event::object_end) {
            keys_seen.pop_back();
        } else if (event == Event::key) {
            const auto& key = parsed.get_ref<const std::string&>();
            // A failing insert means the key already appeared in this object; the throw leaves
            // Json::parse and reaches the caller.
            if (!keys_seen.back().insert(key).second) {
                fail("duplicate field `" + key + "`");
            }
        }
        // Returning true keeps every parsed value, so the callback only checks and never filters.
        return true;
    };
    return Json::parse(text.begin(), text.end(), reject_duplicates);
}

bool load_document(const std::filesystem::path& file,
                   const std::function<void(const Json&)>& decode) {
    std::string problem;
    auto text = platform::read_file(file);
    if (!text) {
        // A missing file is the normal first run: no move aside and no message.
        if (platform::is_not_found(text.error())) {
            return false;
        }
        problem = text.error().message();
    } else if (!is_valid_utf8(*text)) {
        problem = "stream did not contain valid UTF-8";
    } else {
        try {
            // Exceptions from the parser and from decode both land here, so a decoder that throws
            // part-way has the same effect as malformed text.
            decode(parse_strict(*text));
            return true;
        } catch (const std::exception& error) {
            problem = error.what();
        }
    }
    {
        // Taken only for the move, so two failing loads of one document cannot race for the same
        // corrupt name.
        const std::lock_guard guard(document_lock(file));
        move_aside(file);
    }
    // Only the file name is printed, not its directory.
    std::fprintf(stderr, "varnowlet: could not read %s: %s\n", bare_name(file).c_str(),
                 problem.c_str());
    return false;
}

std::optional<std::string> serialise(const Json& value, std::string* error) {
    try {
        // Two-space indentation and raw UTF-8 output. The strict handler throws on a string that
        // is not valid UTF-8, which becomes the nullopt below.
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& failure) {
        if (error) {
            *error = failure.what();
        }
        return std::nullopt;
    }
}

OsResult<void> save_document(const std::filesystem::path& file, const Json& value) {
    if (file.has_parent_path()) {
        // Parent directories come first, so a save into a fresh data directory works.
        if (auto made = platform::create_directories(file.parent_path()); !made) {
            return made;
        }
    }
    std::string error;
    const auto text = serialise(value, &error);
    if (!text) {
        // A value that cannot be serialised is reported as invalid_data, with the library's
        // message as its text.
        return std::unexpected(OsError{os_code::invalid_data, error});
    }
    // Serialising happens before this lock, so the lock covers only the temporary write and the
    // replace.
    const std::lock_guard guard(document_lock(file));
    const auto temp = temp_sibling(file);
    if (auto written = platform::write_file_durably(temp, *text); !written) {
        return written;
    }
    return platform::replace_file(temp, file);
}

std::filesystem::path temp_sibling(const std::filesystem::path& file) {
    auto temp = file;
    // replace_extension swaps only the last extension, so "a.b.json" gives "a.b.tmp"; a name
    // without an extension gets ".tmp" appended.
    return temp.replace_extension("tmp");
}

std::filesystem::path corrupt_sibling(const std::filesystem::path& file, std::uint64_t seconds) {
    auto corrupt = file;
    return corrupt.replace_extension("corrupt-" + std::to_string(seconds));
}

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
    // A key whose value is null counts as absent, the same as a missing key.
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

const Json& array_of(const Json& value) {
    if (!value.is_array()) {
        fail("expected an array, found " + type_text(value));
    }
    return value;
}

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
template <class T> T narrow_unsigned(const Json& value) {
    const auto wide = to_u64(value);
    // 256 read as a u8 fails with "number 256 out of range".
    if (wide > std::numeric_limits<T>::max()) {
        fail("number " + std::to_string(wide) + " out of range");
    }
    return static_cast<T>(wide);
}
} // namespace

std::uint32_t to_u32(const Json& value) { return narrow_unsigned<std::uint32_t>(value); }
std::uint16_t to_u16(const Json& value) { return narrow_unsigned<std::uint16_t>(value); }
std::uint8_t to_u8(const Json& value) { return narrow_unsigned<std::uint8_t>(value); }

std::int64_t to_i64(const Json& value) {
    // A parsed 9223372036854775808 is stored as unsigned and exceeds the int64 maximum, so it
    // fails here instead of wrapping.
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

double to_f64(const Json& value) {
    if (!value.is_number()) {
        fail("expected a number, found " + type_text(value));
    }
    return value.get<double>();
}

float to_f32(const Json& value) {
    const double wide = to_f64(value);
    const auto narrow = static_cast<float>(wide);
    // A finite double too large for a float, such as 1e39, becomes infinity when cast and is
    // rejected.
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

Json from_f32(float value) {
    if (!std::isfinite(value)) {
        // JSON has no NaN or infinity, so these are written as null.
        return Json(nullptr);
    }
    char buffer[32];
    // to_chars gives the shortest text that reads back as the same float. For 0.1f that is "0.1",
    // and parsing it as a double makes the document show 0.1 instead of 0.10000000149011612.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double shortest = 0;
    std::from_chars(buffer, end, shortest);
    return Json(shortest);
}

} // namespace varnowlet::store
