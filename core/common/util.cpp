/*
 * Provides text and time helpers: the clock in unix seconds, readable sizes, durations and UTC
 * dates, quoted values found after a key, comparison keys for executable names and paths,
 * UTF-8/UTF-16 conversion and validation, and conversion between filesystem paths and UTF-8.
 * Undecodable UTF-8 passes through one local helper that substitutes U+FFFD, shared by exe_key and
 * utf8_to_utf16, and utf16_to_utf8 substitutes the same character for unpaired surrogates. Only
 * now_unix reads outside state.
 */
#include "common/util.h"

#include "common/unicode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace varnowlet {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Invalid bytes become U+FFFD.
char32_t decode_or_replace(std::string_view text, std::size_t& i) {
    // Callers loop until i reaches the end, so they rely on decode_utf8 moving i forward even when
    // it returns no value.
    return unicode::decode_utf8(text, i).value_or(replacement_character);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string printf_text(const char* format, double value, const char* unit) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value, unit);
    return buffer;
}

} // namespace

std::uint64_t now_unix() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock reading before 1970 gives a negative count, which is clamped to 0 rather than
    // wrapped into a huge unsigned value.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::string format_bytes(std::uint64_t bytes) {
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    double x = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 1;
    // Division stops under 1024 or at the largest unit, so huge counts stay in TiB: 2^50 bytes
    // gives "1024 TiB".
    while (x >= 1024.0 && unit < 4) {
        x /= 1024.0;
        ++unit;
    }
    // Values of 100 or more drop the decimal: 1536 gives "1.5 KiB", while 150000 is 146.48 and
    // gives "146 KiB".
    return printf_text(x >= 100.0 ? "%.0f %s" : "%.1f %s", x, units[unit]);
}

std::string format_duration(std::uint64_t s) {
    if (s >= 86400) {
        return std::to_string(s / 86400) + "d " + std::to_string(s % 86400 / 3600) + "h";
    }
    if (s >= 3600) {
        return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m";
    }
    // Under an hour only minutes are shown, so anything below 60 seconds reads "0m".
    return std::to_string(s % 3600 / 60) + "m";
}

std::string format_datetime(std::uint64_t unix_seconds) {
    // Civil date from days since 1970 (eras of 400 years, years counted from March).
    const std::int64_t days = static_cast<std::int64_t>(unix_seconds / 86400);
    // Shifts the day count to an epoch of 1 March of year 0, so each counted year ends with its
    // leap day; 146097 is the day count of 400 Gregorian years. Traced for unix 0: z = 719468, era
    // = 4, day_of_era = 135080, year_of_era = 369, day_of_year = 306, mp = 10, giving day 1, month
    // 1 and year 369 + 1600 + 1 = 1970.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so mp 10 and 11 are January and February, which belong to the
    // following calendar year.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    const std::uint64_t hour = unix_seconds % 86400 / 3600;
    const std::uint64_t minute = unix_seconds % 3600 / 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02llu:%02llu",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<unsigned long long>(hour),
                  static_cast<unsigned long long>(minute));
    return buffer;
}

std::optional<std::string_view> quoted_value(std::string_view text, std::string_view key) {
    // The key is found as plain text anywhere, not at a token boundary. For key "name" (quotes
    // included) in text "name"  "Foo", the next quote after the key opens Foo and the following
    // one closes it, so Foo is returned as a view into text.
    const auto at = text.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const auto open = text.find('"', at + key.size());
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const auto close = text.find('"', open + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return text.substr(open + 1, close - open - 1);
}

std::vector<std::string_view> quoted_values(std::string_view text, std::string_view key) {
    std::vector<std::string_view> found;
    // An empty key would be found at the same position forever, since each next search starts at
    // at + 0.
    if (key.empty()) {
        return found;
    }
    for (auto at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + key.size())) {
        if (auto value = quoted_value(text.substr(at), key)) {
            found.push_back(*value);
        }
    }
    return found;
}

std::string exe_key(std::string_view name_or_path) {
    const auto separator = name_or_path.find_last_of("\\/");
    const auto name =
        separator == std::string_view::npos ? name_or_path : name_or_path.substr(separator + 1);
    // Invalid bytes become U+FFFD: keys are stored in JSON documents, which hold valid UTF-8 only.
    std::string key;
    for (std::size_t i = 0; i < name.size();) {
        unicode::append_utf8(key, decode_or_replace(name, i));
    }
    key = std::string(unicode::trim_white_space(key));
    std::transform(key.begin(), key.end(), key.begin(), ascii_lower);
    return key;
}

std::string path_key(const std::filesystem::path& path) {
    std::string key = path_to_utf8(path);
    // Unlike exe_key, the whole path is kept and nothing is trimmed, so C:/Games/X and c:\games\x
    // give the same key.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c == '/' ? '\\' : ascii_lower(c); });
    return key;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = decode_or_replace(text, i);
        // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A high surrogate combines only with a following low one: 0xD83D then 0xDE00 give 0x10000
        // + (0x3D << 10) + 0x200 = U+1F600, and i skips the low unit.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            unicode::append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) +
                                          (text[i + 1] - 0xDC00));
            ++i;
        } else if (high || low) {
            unicode::append_utf8(out, replacement_character);
        } else {
            unicode::append_utf8(out, unit);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Runs of ASCII, the bulk of every document, eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t block = 0;
            std::memcpy(&block, text.data() + i, 8);
            if (block & 0x8080808080808080ull) {
                break;
            }
            i += 8;
        }
        if (i >= text.size()) {
            break;
        }
        if (!unicode::decode_utf8(text, i)) {
            return false;
        }
    }
    return true;
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace varnowlet
