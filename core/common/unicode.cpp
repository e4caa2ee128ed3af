/*
 * Maps UTF-8 text to lower case, upper case or case-folded form, and answers character-class
 * questions, from generated tables. A code point finds its record in two steps: block_of gives its
 * block, and block_entries gives an index into case_records. Each record holds a simple delta per
 * mapping, an optional index into the expansions list, and class flags. map_text walks the text
 * with an ASCII fast path and decodes everything else with decode_utf8. It sends capital sigma
 * through the final-sigma check when lowercasing and copies invalid bytes unchanged.
 */
#include "common/unicode.h"

#include <cstdint>
#include <span>

namespace varnowlet::unicode {

namespace {

// One distinct combination of case mappings and classes. Simple mappings are deltas to the code
// point; a non-zero long_* indexes the expansion list (a length, then that many code points).
struct CaseRecord {
    std::int32_t lower;
    std::int32_t upper;
    std::int32_t fold;
    std::uint16_t long_lower;
    std::uint16_t long_upper;
    std::uint16_t long_fold;
    // A bitwise OR of Flag values.
    std::uint8_t flags;
};

enum Flag : std::uint8_t {
    letter = 1,
    number = 2,
    white_space = 4,
    cased = 8,
    case_ignorable = 16,
};

#include "common/unicode_tables.inc"

constexpr char32_t max_code_point = 0x10FFFF;
constexpr char32_t replacement_character = 0xFFFD;
constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t final_small_sigma = 0x03C2;

// The block index covers exactly 0 through 0x10FFFF, so record_of cannot read past block_of for
// any code point it accepts.
static_assert(std::size(block_of) * block_size == max_code_point + 1);

const CaseRecord& record_of(char32_t cp) {
    if (cp > max_code_point) {
        // Code points beyond the range share record 0.
        return case_records[0];
    }
    const std::uint16_t block = block_of[cp / block_size];
    return case_records[block_entries[block * block_size + cp % block_size]];
}

bool has_flag(char32_t cp, Flag flag) { return (record_of(cp).flags & flag) != 0; }

std::span<const char32_t> expansion(std::uint16_t at) {
    // expansions[at] holds the length: if expansions[5] is 2, the span is expansions[6] and
    // expansions[7].
    return {expansions + at + 1, static_cast<std::size_t>(expansions[at])};
}

char32_t shifted(char32_t cp, std::int32_t delta) {
    // The arithmetic is signed, so a delta of -32 turns 0x00E0 into 0x00C0.
    return static_cast<char32_t>(static_cast<std::int32_t>(cp) + delta);
}

enum class Mapping { lower, upper, fold };

void append_mapped(std::string& out, char32_t cp, Mapping mapping) {
    const CaseRecord& record = record_of(cp);
    const std::uint16_t long_form = mapping == Mapping::lower   ? record.long_lower
                                    : mapping == Mapping::upper ? record.long_upper
                                                                : record.long_fold;
    // Index 0 means "no expansion", so a multi-code-point mapping takes precedence over the delta.
    if (long_form != 0) {
        for (char32_t part : expansion(long_form)) {
            append_utf8(out, part);
        }
        return;
    }
    const std::int32_t delta = mapping == Mapping::lower   ? record.lower
                               : mapping == Mapping::upper ? record.upper
                                                           : record.fold;
    append_utf8(out, shifted(cp, delta));
}

char ascii_mapped(char c, Mapping mapping) {
    if (mapping == Mapping::upper) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // Lowercasing and folding agree on ASCII, so both take this branch.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The code point that ends just before text[end], or nullopt at the start or on invalid bytes.
std::optional<char32_t> code_point_before(std::string_view text, std::size_t end,
                                          std::size_t& start) {
    std::size_t at = end;
    // A lead byte is at most three continuation bytes back, so at most four steps are taken.
    while (at > 0 && end - at < 4) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            break;
        }
    }
    // This is reached only when end is 0, where start is left untouched.
    if (at == end) {
        return std::nullopt;
    }
    std::size_t pos = at;
    auto cp = decode_utf8(text, pos);
    start = at;
    if (!cp || pos != end) {
        // On invalid bytes the caller steps back by a single byte, matching how decode_utf8
        // advances by one.
        start = end - 1;
        return std::nullopt;
    }
    return cp;
}

// Final_Sigma: a cased letter comes before (skipping case-ignorable ones) and none comes after.
bool is_final_sigma(std::string_view text, std::size_t sigma_start, std::size_t sigma_end) {
    bool cased_before = false;
    for (std::size_t end = sigma_start; end > 0;) {
        std::size_t start = end;
        const auto cp = code_point_before(text, end, start);
        // Case-ignorable code points are skipped; an invalid byte ends the scan with no cased
        // letter found.
        if (cp && is_case_ignorable(*cp)) {
            end = start;
            continue;
        }
        cased_before = cp && is_cased(*cp);
        break;
    }
    if (!cased_before) {
        return false;
    }
    for (std::size_t pos = sigma_end; pos < text.size();) {
        const auto cp = decode_utf8(text, pos);
        if (cp && is_case_ignorable(*cp)) {
            continue;
        }
        // An invalid byte after the sigma counts as not cased, so the sigma is final. "ΑΣ" gives
        // ς, while a lone "Σ" gives σ because nothing cased precedes it.
        return !(cp && is_cased(*cp));
    }
    return true;
}

std::string map_text(std::string_view text, Mapping mapping) {
    std::string out;
    // This is only a hint: expansions can make the output longer than the input.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char byte = text[pos];
        if (static_cast<unsigned char>(byte) < 0x80) {
            out += ascii_mapped(byte, mapping);
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const auto cp = decode_utf8(text, pos);
        if (!cp) {
            // decode_utf8 has moved pos by one, so exactly this byte is copied through.
            out += byte;
        } else if (mapping == Mapping::lower && *cp == capital_sigma) {
            append_utf8(out, is_final_sigma(text, start, pos) ? final_small_sigma : small_sigma);
        } else {
            append_mapped(out, *cp, mapping);
        }
    }
    return out;
}

} // namespace

std::string to_lower(std::string_view utf8) { return map_text(utf8, Mapping::lower); }

std::string to_upper(std::string_view utf8) { return map_text(utf8, Mapping::upper); }

std::string fold_case(std::string_view utf8) { return map_text(utf8, Mapping::fold); }

bool equal_fold(std::string_view a, std::string_view b) {
    // Identical bytes match without folding, which also covers texts with invalid bytes that are
    // equal.
    if (a == b) {
        return true;
    }
    return fold_case(a) == fold_case(b);
}

bool is_white_space(char32_t cp) { return has_flag(cp, white_space); }

bool is_letter(char32_t cp) { return has_flag(cp, letter); }

bool is_number(char32_t cp) { return has_flag(cp, number); }

bool is_cased(char32_t cp) { return has_flag(cp, cased); }

bool is_case_ignorable(char32_t cp) { return has_flag(cp, case_ignorable); }

std::string_view trim_white_space(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const auto cp = decode_utf8(text, pos);
        if (cp && is_white_space(*cp)) {
            continue;
        }
        // first stays at text.size() until the first code point that is not white space; invalid
        // bytes count as content and are kept.
        if (first == text.size()) {
            first = start;
        }
        last = pos;
    }
    // For "  a " the values are first = 2 and last = 3, giving "a"; empty or all-white text gives
    // an empty view.
    return first < last ? text.substr(first, last - first) : std::string_view{};
}

std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text fails here; the check needs the precondition pos <
    // text.size().
    if (text.size() - pos < length) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(pos + k) & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        cp = (cp << 6) | (byte(pos + k) & 0x3F);
    }
    // Rejects overlong forms (C0 80 would give 0 below the minimum of 0x80), surrogates (ED A0 80
    // gives 0xD800), and leads F5 to F7, whose values exceed 0x10FFFF.
    if (cp < minimum || cp > max_code_point || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += length;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp > max_code_point || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = replacement_character;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // 0x20AC gives the three bytes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The string comes from the generated tables, not from the data files at run time.
std::string_view data_version() { return generated_data_version; }

} // namespace varnowlet::unicode
