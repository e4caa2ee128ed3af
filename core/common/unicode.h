// Case mapping and character classes from the Unicode Character Database. The tables are
// generated at build time from the installed data files (Debian's unicode-data package).
//
// Text is UTF-8. Invalid bytes are never dropped or replaced by the text functions: they pass
// through unchanged, one byte at a time, so that unreadable names still compare byte for byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnowlet::unicode {

// Full lowercasing: the unconditional SpecialCasing mappings (U+0130 -> "i\u0307") and the final
// sigma rule (a capital sigma ending a word becomes U+03C2).
std::string to_lower(std::string_view utf8);
// Full uppercasing ("ß" -> "SS").
std::string to_upper(std::string_view utf8);
// Full case folding (CaseFolding statuses C and F), for comparing without regard to case.
std::string fold_case(std::string_view utf8);
bool equal_fold(std::string_view a, std::string_view b);

// The White_Space property (PropList).
bool is_white_space(char32_t cp);
// General_Category L* (Lu, Ll, Lt, Lm, Lo).
bool is_letter(char32_t cp);
// General_Category N* (Nd, Nl, No).
bool is_number(char32_t cp);
// The Cased and Case_Ignorable properties, which the final sigma rule reads.
bool is_cased(char32_t cp);
bool is_case_ignorable(char32_t cp);

// text without leading and trailing White_Space code points.
std::string_view trim_white_space(std::string_view text);

// Decodes the code point that starts at text[pos] and advances pos past it. An invalid byte
// (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut-off sequence) gives
// nullopt and advances pos by one. pos must be below text.size().
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);
// Appends cp as UTF-8; a surrogate or a value beyond U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// The version of the Unicode Character Database the tables were built from, e.g. "15.0.0".
std::string_view data_version();

} // namespace varnowlet::unicode
