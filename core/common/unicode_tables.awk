# Generates the tables of core/common/unicode.cpp from the Unicode Character Database.
#
#   awk -v out=unicode_tables.inc -f unicode_tables.awk UnicodeData.txt SpecialCasing.txt \
#       CaseFolding.txt PropList.txt DerivedCoreProperties.txt
#
# Plain POSIX awk (Debian's default mawk runs it), so that both the native and the cross build
# can run it on the build machine without a host compiler.
#
# Output: a two-level lookup. Each block of 128 code points is stored once however often it
# repeats; each entry names a record holding the simple case mappings as deltas, an index into
# the expansion list for full mappings of more than one code point, and the class flags.

BEGIN {
    FS = ";"
    file = 0
    block_size = 128
    max_code_point = 1114111
    letter = 1; number = 2; white_space = 4; cased = 8; case_ignorable = 16
    if (out == "") {
        print "unicode_tables.awk: set out=<file>" > "/dev/stderr"
        failed = 1
        exit 1
    }
}

FNR == 1 {
    file++
    if (file == 4 && match($0, /[0-9]+\.[0-9]+\.[0-9]+/)) {
        version = substr($0, RSTART, RLENGTH)
    }
}

{
    sub(/#.*/, "")
    if ($0 ~ /^[ \t]*$/) next
}

# UnicodeData.txt: code;name;category;...;upper(12);lower(13);title(14)
file == 1 {
    cp = hex($1)
    if ($2 ~ /, First>$/) {
        range_first = cp
        next
    }
    first = ($2 ~ /, Last>$/) ? range_first : cp
    bit = 0
    if ($3 ~ /^L/) bit = letter
    else if ($3 ~ /^N/) bit = number
    if (bit) for (c = first; c <= cp; c++) set_flag(c, bit)
    if (trim($13) != "") upper_delta[cp] = hex($13) - cp
    if (trim($14) != "") lower_delta[cp] = hex($14) - cp
    data_lines++
    next
}

# SpecialCasing.txt: code;lower;title;upper;[conditions;] - only the unconditional mappings.
file == 2 {
    if (NF >= 5 && trim($5) != "") next
    cp = hex($1)
    full_mapping(cp, trim($2), "lower")
    full_mapping(cp, trim($4), "upper")
    next
}

# CaseFolding.txt: code;status;mapping - statuses C (common) and F (full).
file == 3 {
    status = trim($2)
    if (status != "C" && status != "F") next
    full_mapping(hex($1), trim($3), "fold")
    next
}

# PropList.txt: range;property
file == 4 {
    if (trim($2) == "White_Space") flag_range($1, white_space)
    next
}

# DerivedCoreProperties.txt: range;property
file == 5 {
    property = trim($2)
    if (property == "Cased") flag_range($1, cased)
    else if (property == "Case_Ignorable") flag_range($1, case_ignorable)
    next
}

END {
    if (failed) exit 1
    if (file != 5 || data_lines < 1000 || version == "") {
        print "unicode_tables.awk: expected the five data files in order" > "/dev/stderr"
        exit 1
    }
    record_count = 0
    record_index("0,0,0,0,0,0,0")
    expansion_count = 1
    expansion_list[0] = 0

    # Block 0 is the empty block: every block without data points to it.
    empty_key = ""
    for (i = 0; i < block_size; i++) empty_key = empty_key "0,"
    block_count = 1
    block_by_key[empty_key] = 0
    for (i = 0; i < block_size; i++) block_entries[i] = 0

    blocks = (max_code_point + 1) / block_size
    for (b = 0; b < blocks; b++) {
        if (!(b in used_block)) {
            block_of[b] = 0
            continue
        }
        key = ""
        for (i = 0; i < block_size; i++) {
            entry[i] = record_index(record_key(b * block_size + i))
            key = key entry[i] ","
        }
        if (!(key in block_by_key)) {
            block_by_key[key] = block_count
            for (i = 0; i < block_size; i++) block_entries[block_count * block_size + i] = entry[i]
            block_count++
        }
        block_of[b] = block_by_key[key]
    }
    write_tables()
}

function trim(s) {
    gsub(/^[ \t]+|[ \t]+$/, "", s)
    return s
}

function hex(s,    n, i, digit) {
    s = toupper(trim(s))
    n = 0
    for (i = 1; i <= length(s); i++) {
        digit = index("0123456789ABCDEF", substr(s, i, 1))
        if (digit == 0) {
            print "unicode_tables.awk: bad hex number '" s "' in line " FNR " of " FILENAME > "/dev/stderr"
            failed = 1
            exit 1
        }
        n = n * 16 + digit - 1
    }
    return n
}

function touch(c) {
    used_block[int(c / block_size)] = 1
}

function set_flag(c, bit) {
    touch(c)
    if (int(flags[c] / bit) % 2 == 0) flags[c] += bit
}

function flag_range(range, bit,    bounds, n, c, last) {
    n = split(trim(range), bounds, /\.\./)
    last = n == 2 ? hex(bounds[2]) : hex(bounds[1])
    for (c = hex(bounds[1]); c <= last; c++) set_flag(c, bit)
}

# A mapping of one code point becomes a delta; a longer one goes to the expansion list.
function full_mapping(cp, mapping, kind,    parts, n) {
    n = split(mapping, parts, / +/)
    touch(cp)
    if (n == 1) {
        if (kind == "lower") lower_delta[cp] = hex(parts[1]) - cp
        else if (kind == "upper") upper_delta[cp] = hex(parts[1]) - cp
        else fold_delta[cp] = hex(parts[1]) - cp
        if (kind == "lower") delete lower_long[cp]
        else if (kind == "upper") delete upper_long[cp]
        else delete fold_long[cp]
        return
    }
    if (kind == "lower") lower_long[cp] = mapping
    else if (kind == "upper") upper_long[cp] = mapping
    else fold_long[cp] = mapping
}

function expansion_index(mapping,    parts, n, i, at) {
    if (mapping in expansion_by_text) return expansion_by_text[mapping]
    n = split(mapping, parts, / +/)
    at = expansion_count
    expansion_list[expansion_count++] = n
    for (i = 1; i <= n; i++) expansion_list[expansion_count++] = hex(parts[i])
    expansion_by_text[mapping] = at
    return at
}

function record_key(c,    lower, upper, fold, long_lower, long_upper, long_fold) {
    lower = (c in lower_delta) ? lower_delta[c] : 0
    upper = (c in upper_delta) ? upper_delta[c] : 0
    fold = (c in fold_delta) ? fold_delta[c] : 0
    long_lower = (c in lower_long) ? expansion_index(lower_long[c]) : 0
    long_upper = (c in upper_long) ? expansion_index(upper_long[c]) : 0
    long_fold = (c in fold_long) ? expansion_index(fold_long[c]) : 0
    return lower "," upper "," fold "," long_lower "," long_upper "," long_fold "," \
        ((c in flags) ? flags[c] : 0)
}

function record_index(key) {
    if (!(key in record_by_key)) {
        record_by_key[key] = record_count
        record_list[record_count++] = key
    }
    return record_by_key[key]
}

function write_list(name, type, values, count,    i, line) {
    printf "constexpr %s %s[] = {\n", type, name > out
    line = ""
    for (i = 0; i < count; i++) {
        line = line values[i] ","
        if (i % 16 == 15 || i == count - 1) {
            print "    " line > out
            line = ""
        }
    }
    print "};" > out
}

function write_tables(    i, index_type) {
    index_type = record_count <= 256 ? "std::uint8_t" : "std::uint16_t"
    print "// Generated by unicode_tables.awk from the Unicode Character Database; do not edit." > out
    print "constexpr std::string_view generated_data_version = \"" version "\";" > out
    print "constexpr unsigned block_size = " block_size ";" > out
    print "using RecordIndex = " index_type ";" > out
    write_list("block_of", "std::uint16_t", block_of, blocks)
    write_list("block_entries", "RecordIndex", block_entries, block_count * block_size)
    print "constexpr CaseRecord case_records[] = {" > out
    for (i = 0; i < record_count; i++) print "    {" record_list[i] "}," > out
    print "};" > out
    write_list("expansions", "char32_t", expansion_list, expansion_count)
    close(out)
}
