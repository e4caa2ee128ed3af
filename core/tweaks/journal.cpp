/*
 * Stores the journal of applied tweaks in journal.json. Each entry carries an id, a name, a time,
 * an origin and a list of restore operations: a registry value, an AC or DC power setting, a power
 * scheme or a file move. Each operation is saved as an object with exactly one member, named after
 * its variant. There are two paths: a tree path through store::Json (journal_to_json and
 * journal_from_json), and a streaming path where journal_text writes through JsonWriter and
 * journal_from_text feeds FastReader's events into JournalReader. load_journal falls back to an
 * empty journal when load_text reports failure, and save_journal writes journal_text through
 * save_text.
 */
#include "tweaks/journal.h"

#include <algorithm>

#include "common/util.h"
#include "platform/data_folder.h"

namespace varnowlet {

namespace {

using store::Json;

// Any hive other than Hklm is written as "Hkcu".
Json hive_to_json(Hive hive) { return hive == Hive::Hklm ? "Hklm" : "Hkcu"; }

// The comparison is exact and case-sensitive, so "hklm" or "HKLM" throws FormatError just like any
// other unknown text.
Hive hive_from_json(const Json& json) {
    const auto text = store::to_string(json);
    if (text == "Hklm") return Hive::Hklm;
    if (text == "Hkcu") return Hive::Hkcu;
    throw store::FormatError("unknown hive `" + text + "`");
}

Json reg_data_to_json(const RegData& data) {
    // The value type is kept as a number and the data as a list of byte values; reg_data_from_json
    // reads them back element by element with to_u8.
    return Json{{"vtype", data.vtype}, {"bytes", data.bytes}};
}

RegData reg_data_from_json(const Json& json) {
    return RegData{store::to_u32(store::member(json, "vtype")),
                   store::to_list(store::member(json, "bytes"), store::to_u8)};
}

// The plan is written only when known, so operations without it keep their old form.
template <class Power> Json power_to_json(const Power& op) {
    // Shared by PowerAc and PowerDc, which have the same fields; any type with subgroup, setting,
    // previous and an optional scheme fits.
    Json json{{"subgroup", op.subgroup}, {"setting", op.setting}, {"previous", op.previous}};
    if (op.scheme) {
        json["scheme"] = *op.scheme;
    }
    return json;
}

template <class Power> Power power_from_json(const Json& json) {
    // An absent scheme member gives nullopt; a present one must be readable as a string.
    const Json* scheme = store::optional_member(json, "scheme");
    return Power{store::to_string(store::member(json, "subgroup")),
                 store::to_string(store::member(json, "setting")),
                 store::to_u32(store::member(json, "previous")),
                 scheme ? std::optional(store::to_string(*scheme)) : std::nullopt};
}

struct RestoreEncoder {
    // Each variant becomes a single-member object keyed by its variant name, the form
    // restore_from_json and JournalReader expect. A missing previous value goes through
    // store::from_optional.
    Json operator()(const restore::Reg& op) const {
        return {{"Reg",
                 {{"hive", hive_to_json(op.hive)},
                  {"path", op.path},
                  {"name", op.name},
                  {"previous", store::from_optional(op.previous, reg_data_to_json)}}}};
    }
    Json operator()(const restore::PowerAc& op) const { return {{"PowerAc", power_to_json(op)}}; }
    Json operator()(const restore::PowerDc& op) const { return {{"PowerDc", power_to_json(op)}}; }
    Json operator()(const restore::Scheme& op) const {
        return {{"Scheme", {{"previous", op.previous}}}};
    }
    Json operator()(const restore::FileMove& op) const {
        return {{"FileMove", {{"from", op.from}, {"to", op.to}}}};
    }
};

RestoreOp restore_from_json(const Json& json) {
    // Rejects anything that is not an object with exactly one member before looking at that
    // member. For example, {} and {"Reg":{...},"Scheme":{...}} both fail here.
    if (!json.is_object() || json.size() != 1) {
        throw store::FormatError("a restore operation must be an object with one member");
    }
    const auto only = json.begin();
    const std::string& variant = only.key();
    const Json& fields = only.value();
    // The member's key selects the variant; an unknown key falls through to the FormatError at the
    // end.
    if (variant == "Reg") {
        // previous may be absent; only a present member is read as registry data.
        const Json* previous = store::optional_member(fields, "previous");
        return restore::Reg{hive_from_json(store::member(fields, "hive")),
                            store::to_string(store::member(fields, "path")),
                            store::to_string(store::member(fields, "name")),
                            previous ? std::optional(reg_data_from_json(*previous)) : std::nullopt};
    }
    if (variant == "PowerAc") return power_from_json<restore::PowerAc>(fields);
    if (variant == "PowerDc") return power_from_json<restore::PowerDc>(fields);
    if (variant == "Scheme")
        return restore::Scheme{store::to_string(store::member(fields, "previous"))};
    if (variant == "FileMove") {
        return restore::FileMove{store::to_string(store::member(fields, "from")),
                                 store::to_string(store::member(fields, "to"))};
    }
    throw store::FormatError("unknown variant `" + variant + "`");
}

Json entry_to_json(const JournalEntry& entry) {
    return Json{{"id", entry.id},
                {"name", entry.name},
                {"at", entry.at},
                {"origin", entry.origin},
                {"restore", store::from_list(entry.restore, [](const RestoreOp& op) {
                     return std::visit(RestoreEncoder{}, op);
                 })}};
}

JournalEntry entry_from_json(const Json& json) {
    // The arguments follow JournalEntry's member order of id, name, at, origin and restore;
    // reordering the fields would mis-assign them.
    return JournalEntry{
        store::to_string(store::member(json, "id")), store::to_string(store::member(json, "name")),
        store::to_u64(store::member(json, "at")), store::to_string(store::member(json, "origin")),
        store::to_list(store::member(json, "restore"), restore_from_json)};
}

// ---- the large-journal paths: text written and read directly, in the document's exact form ----

struct RestoreWriter {
    // Holds a reference to the caller's writer, so a RestoreWriter must not outlive it;
    // journal_text builds one per operation.
    store::JsonWriter& out;

    // Writes the same members as power_to_json, widening previous to 64 bits for the writer and
    // writing scheme only when it is set.
    template <class Power> void power(const char* variant, const Power& op) const {
        out.begin_object();
        out.key(variant);
        out.begin_object();
        out.key("subgroup");
        out.value(op.subgroup);
        out.key("setting");
        out.value(op.setting);
        out.key("previous");
        out.value(std::uint64_t{op.previous});
        if (op.scheme) {
            out.key("scheme");
            out.value(*op.scheme);
        }
        out.end_object();
        out.end_object();
    }
    void operator()(const restore::Reg& op) const {
        out.begin_object();
        out.key("Reg");
        out.begin_object();
        out.key("hive");
        // Uses the same hive mapping as hive_to_json.
        out.value(op.hive == Hive::Hklm ? "Hklm" : "Hkcu");
        out.key("path");
        out.value(op.path);
        out.key("name");
        out.value(op.name);
        out.key("previous");
        // A missing previous value is written as null. Otherwise each byte is written as a
        // separate number, matching the bytes array the readers expect.
        if (op.previous) {
            out.begin_object();
            out.key("vtype");
            out.value(std::uint64_t{op.previous->vtype});
            out.key("bytes");
            out.begin_array();
            for (const auto byte : op.previous->bytes) {
                out.value(std::uint64_t{byte});
            }
            out.end_array();
            out.end_object();
        } else {
            out.null();
        }
        out.end_object();
        out.end_object();
    }
    void operator()(const restore::PowerAc& op) const { power("PowerAc", op); }
    void operator()(const restore::PowerDc& op) const { power("PowerDc", op); }
    void operator()(const restore::Scheme& op) const {
        out.begin_object();
        out.key("Scheme");
        out.begin_object();
        out.key("previous");
        out.value(op.previous);
        out.end_object();
        out.end_object();
    }
    void operator()(const restore::FileMove& op) const {
        out.begin_object();
        out.key("FileMove");
        out.begin_object();
        out.key("from");
        out.value(op.from);
        out.key("to");
        out.value(op.to);
        out.end_object();
        out.end_object();
    }
};

// Every reading error goes through here as a store::FormatError, so the event methods never return
// false to stop the parser.
[[noreturn]] void fail(const std::string& what) { throw store::FormatError(what); }

// Where the reader stands: which part of the journal each open container is.
enum class Part : std::uint8_t {
    document,
    entries,
    entry,
    restore_list,
    operation,
    reg,
    power_ac,
    power_dc,
    scheme,
    file_move,
    reg_data,
    bytes,
    skipped, // a member the journal does not know: read, checked and dropped
};

// A value as the reader reports it, for the checks of the strict readers.
struct Scalar {
    // Integers arrive as negative for signed values and unsigned_number for non-negative ones;
    // only unsigned_number passes unsigned_of.
    enum class Kind : std::uint8_t { null, boolean, negative, unsigned_number, fraction, string };
    Kind kind;
    std::uint64_t number = 0;
    std::int64_t negative = 0;
    double fraction = 0;
    // Points at the parser's string for the length of one event only; text_of moves the text out
    // of it.
    std::string* text = nullptr;
};

// Every numeric kind is reported as "number" here; found_text adds the value for negatives and
// fractions.
std::string kind_text(Scalar::Kind kind) {
    switch (kind) {
    case Scalar::Kind::null:
        return "null";
    case Scalar::Kind::boolean:
        return "boolean";
    case Scalar::Kind::string:
        return "string";
    default:
        return "number";
    }
}

// Reads journal.json from the reader's events straight into a Journal: the same checks and
// messages as journal_from_json over parse_strict, without a document in between.
class JournalReader {
  public:
    // Built in place while reading: entries and operations are appended when their containers
    // open, and scalars then fill in the last of each.
    Journal journal;

    // The event methods follow nlohmann's SAX interface. Every scalar goes through scalar(), every
    // container through open(), and errors are thrown rather than returned as false.
    bool null() { return scalar({Scalar::Kind::null}); }
    bool boolean(bool) { return scalar({Scalar::Kind::boolean}); }
    bool number_integer(std::int64_t value) {
        Scalar s{Scalar::Kind::negative};
        s.negative = value;
        return scalar(s);
    }
    bool number_unsigned(std::uint64_t value) {
        Scalar s{Scalar::Kind::unsigned_number};
        s.number = value;
        return scalar(s);
    }
    bool number_float(double value, const std::string&) {
        Scalar s{Scalar::Kind::fraction};
        s.fraction = value;
        return scalar(s);
    }
    bool string(std::string& value) {
        Scalar s{Scalar::Kind::string};
        s.text = &value;
        return scalar(s);
    }
    bool binary(store::Json::binary_t&) { fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    // Arrays are popped without checks, since no array part has required members.
    bool end_array() {
        frames_.pop_back();
        return true;
    }
    // Required members are checked when an object closes, before its frame is popped, so a missing
    // field is reported at that object's end.
    bool end_object() {
        const Frame& frame = frames_.back();
        check_complete(frame);
        frames_.pop_back();
        return true;
    }

    // Duplicate keys are rejected within one object. An operation object fails as soon as a second
    // key appears, and an empty one fails later in check_complete.
    bool key(std::string& name) {
        Frame& frame = frames_.back();
        if (std::find(frame.keys.begin(), frame.keys.end(), name) != frame.keys.end()) {
            fail("duplicate field `" + name + "`");
        }
        if (frame.part == Part::operation && !frame.keys.empty()) {
            fail("a restore operation must be an object with one member");
        }
        frame.keys.push_back(name);
        return true;
    }

    // Parser errors become FormatError with the parser's own message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        fail(error.what());
    }

  private:
    // open refuses a new container once 512 frames are open, so the 513th level fails. Skipped
    // members count towards this too, which bounds even deeply nested unknown data.
    static constexpr std::size_t max_nesting = 512;

    struct Frame {
        Part part;
        bool object;
        // Only object frames collect keys; array frames leave the list empty.
        std::vector<std::string> keys; // members so far, in order; the last is the current one
    };

    // Only valid in an object frame after key() has recorded a member; the array parts never call
    // it.
    const std::string& current_key() const { return frames_.back().keys.back(); }

    // These reach the last entry and the last operation, which part_for_container appended when
    // their containers opened. The Part of the frame guarantees that op() asks for the variant
    // that was appended.
    JournalEntry& entry() { return journal.entries.back(); }
    RestoreOp& operation() { return entry().restore.back(); }
    template <class Op> Op& op() { return std::get<Op>(operation()); }

    // For example, -3 reports "-3", 1.5 reports "1.5", and a string reports "string".
    static std::string found_text(const Scalar& value) {
        if (value.kind == Scalar::Kind::negative) {
            return std::to_string(value.negative);
        }
        if (value.kind == Scalar::Kind::fraction) {
            return store::Json(value.fraction).dump();
        }
        return kind_text(value.kind);
    }

    static std::string text_of(const Scalar& value) {
        if (value.kind != Scalar::Kind::string) {
            fail("expected a string, found " + kind_text(value.kind));
        }
        // Moves the parser's text out, so each scalar must be read at most once.
        return std::move(*value.text);
    }

    // The maximum sets the range for each field. For bytes it is 0xFF, so 256 fails with "number
    // 256 out of range" and -1 fails with "expected an unsigned integer, found -1".
    static std::uint64_t unsigned_of(const Scalar& value, std::uint64_t maximum) {
        if (value.kind != Scalar::Kind::unsigned_number) {
            fail("expected an unsigned integer, found " + found_text(value));
        }
        if (value.number > maximum) {
            fail("number " + std::to_string(value.number) + " out of range");
        }
        return value.number;
    }

    // Where a container value goes in the current frame; skipped when the member is unknown.
    Part part_for_container(bool object) {
        // The top-level value must be an object; an array fails here, and a scalar fails in
        // scalar().
        if (frames_.empty()) {
            if (!object) {
                fail("expected an object, found array");
            }
            return Part::document;
        }
        Frame& frame = frames_.back();
        const auto expect = [&](bool want_object, Part part) {
            if (object != want_object) {
                fail(std::string("expected ") + (want_object ? "an object" : "an array") +
                     ", found " + (object ? "object" : "array"));
            }
            return part;
        };
        switch (frame.part) {
        case Part::document:
            // At the document level only "entries" matters; every other container member is
            // skipped whole.
            return current_key() == "entries" ? expect(false, Part::entries) : Part::skipped;
        case Part::entries:
            // The entry is appended before any of its members arrive, so scalar() can write
            // straight into entry().
            journal.entries.emplace_back();
            return expect(true, Part::entry);
        case Part::entry:
            return current_key() == "restore" ? expect(false, Part::restore_list) : known(frame);
        case Part::restore_list:
            // Every element of a restore list must be an object; a scalar element fails in
            // scalar() with the same message.
            if (!object) {
                fail("a restore operation must be an object with one member");
            }
            return Part::operation;
        case Part::operation:
            return start_operation(object);
        case Part::reg:
            if (current_key() == "previous") {
                // The registry data is created as soon as the previous object opens, so vtype and
                // bytes have somewhere to go.
                op<restore::Reg>().previous.emplace();
                return expect(true, Part::reg_data);
            }
            return known(frame);
        case Part::reg_data:
            return current_key() == "bytes" ? expect(false, Part::bytes) : known(frame);
        case Part::power_ac:
        case Part::power_dc:
        case Part::scheme:
        case Part::file_move:
            return known(frame);
        // A bytes array may hold only numbers; a nested container fails here.
        case Part::bytes:
            fail(std::string("expected an unsigned integer, found ") +
                 (object ? "object" : "array"));
        // Everything inside a skipped member is skipped as well, whatever its keys.
        case Part::skipped:
            return Part::skipped;
        }
        return Part::skipped;
    }

    // A container where a known member wants a scalar is a type fault; an unknown member is
    // skipped.
    Part known(const Frame& frame) {
        // A container given for a member the reader expects as a scalar fails; any other unknown
        // member is dropped.
        if (expects_scalar(frame.part, current_key())) {
            fail("expected a scalar for `" + current_key() + "`, found a container");
        }
        return Part::skipped;
    }

    // Lists, for each part, the members that scalar() reads. Keys that take containers, such as
    // restore, previous in a Reg and bytes, are handled in part_for_container instead.
    static bool expects_scalar(Part part, const std::string& key) {
        switch (part) {
        case Part::entry:
            return key == "id" || key == "name" || key == "at" || key == "origin";
        case Part::reg:
            return key == "hive" || key == "path" || key == "name";
        case Part::reg_data:
            return key == "vtype";
        case Part::power_ac:
        case Part::power_dc:
            return key == "subgroup" || key == "setting" || key == "previous" || key == "scheme";
        case Part::scheme:
            return key == "previous";
        case Part::file_move:
            return key == "from" || key == "to";
        default:
            return false;
        }
    }

    Part start_operation(bool object) {
        // In an operation frame the current key is the variant name.
        const std::string& variant = current_key();
        // An array for a known variant and an unknown variant name get different messages, so the
        // variant name is checked first.
        if (!object) {
            if (variant == "Reg" || variant == "PowerAc" || variant == "PowerDc" ||
                variant == "Scheme" || variant == "FileMove") {
                fail("expected an object, found array");
            }
            fail("unknown variant `" + variant + "`");
        }
        if (variant == "Reg") {
            entry().restore.emplace_back(restore::Reg{});
            return Part::reg;
        }
        if (variant == "PowerAc") {
            entry().restore.emplace_back(restore::PowerAc{});
            return Part::power_ac;
        }
        if (variant == "PowerDc") {
            entry().restore.emplace_back(restore::PowerDc{});
            return Part::power_dc;
        }
        if (variant == "Scheme") {
            entry().restore.emplace_back(restore::Scheme{});
            return Part::scheme;
        }
        if (variant == "FileMove") {
            entry().restore.emplace_back(restore::FileMove{});
            return Part::file_move;
        }
        fail("unknown variant `" + variant + "`");
    }

    bool open(bool object) {
        // The depth is checked before the container is classified, so nothing is appended for a
        // container that is too deep.
        if (frames_.size() >= max_nesting) {
            fail("nested deeper than " + std::to_string(max_nesting) + " levels");
        }
        const Part part = part_for_container(object);
        frames_.push_back(Frame{part, object, {}});
        return true;
    }

    template <class Power> void power_member(Power& power, const Scalar& value) {
        const std::string& key = current_key();
        if (key == "subgroup") {
            power.subgroup = text_of(value);
        } else if (key == "setting") {
            power.setting = text_of(value);
        } else if (key == "previous") {
            // previous must fit 32 bits; 4294967296 fails as out of range.
            power.previous = static_cast<std::uint32_t>(unsigned_of(value, 0xFFFFFFFFu));
        } else if (key == "scheme" && value.kind != Scalar::Kind::null) {
            power.scheme = text_of(value);
        }
    }

    bool scalar(const Scalar& value) {
        if (frames_.empty()) {
            fail("expected an object, found " + kind_text(value.kind));
        }
        Frame& frame = frames_.back();
        switch (frame.part) {
        case Part::document:
            // Only a scalar under "entries" is an error at the document level; other scalar
            // members are ignored.
            if (current_key() == "entries") {
                fail("expected an array, found " + kind_text(value.kind));
            }
            break;
        case Part::entries:
            fail("expected an object, found " + kind_text(value.kind));
        case Part::restore_list:
            fail("a restore operation must be an object with one member");
        case Part::operation:
            // Called first so that an unknown variant fails with "unknown variant". For a known
            // variant it appends an empty operation and then fails anyway, which throws away the
            // whole read.
            start_operation(true); // unknown variants fail here first
            fail("expected an object, found " + kind_text(value.kind));
        case Part::entry: {
            const std::string& key = current_key();
            if (key == "id") {
                entry().id = text_of(value);
            } else if (key == "name") {
                entry().name = text_of(value);
            } else if (key == "origin") {
                entry().origin = text_of(value);
            } else if (key == "at") {
                // Any unsigned 64-bit value is accepted for at.
                entry().at = unsigned_of(value, ~std::uint64_t{0});
            } else if (key == "restore") {
                fail("expected an array, found " + kind_text(value.kind));
            }
            break;
        }
        case Part::reg: {
            const std::string& key = current_key();
            auto& reg = op<restore::Reg>();
            if (key == "hive") {
                const auto hive = text_of(value);
                if (hive == "Hklm") {
                    reg.hive = Hive::Hklm;
                } else if (hive == "Hkcu") {
                    reg.hive = Hive::Hkcu;
                } else {
                    fail("unknown hive `" + hive + "`");
                }
            } else if (key == "path") {
                reg.path = text_of(value);
            } else if (key == "name") {
                reg.name = text_of(value);
            } else if (key == "previous" && value.kind != Scalar::Kind::null) {
                fail("expected an object, found " + kind_text(value.kind));
            }
            break;
        }
        case Part::reg_data:
            if (current_key() == "vtype") {
                // previous holds a value here because part_for_container created it when this
                // object opened.
                op<restore::Reg>().previous->vtype =
                    static_cast<std::uint32_t>(unsigned_of(value, 0xFFFFFFFFu));
            } else if (current_key() == "bytes") {
                fail("expected an array, found " + kind_text(value.kind));
            }
            break;
        case Part::bytes:
            // Each array element becomes one byte in the range 0 to 255.
            op<restore::Reg>().previous->bytes.push_back(
                static_cast<std::uint8_t>(unsigned_of(value, 0xFF)));
            break;
        case Part::power_ac:
            power_member(op<restore::PowerAc>(), value);
            break;
        case Part::power_dc:
            power_member(op<restore::PowerDc>(), value);
            break;
        case Part::scheme:
            if (current_key() == "previous") {
                // Unknown members of a scheme or file-move object are ignored.
                op<restore::Scheme>().previous = text_of(value);
            }
            break;
        case Part::file_move:
            if (current_key() == "from") {
                op<restore::FileMove>().from = text_of(value);
            } else if (current_key() == "to") {
                op<restore::FileMove>().to = text_of(value);
            }
            break;
        case Part::skipped:
            break;
        }
        return true;
    }

    // Checks the names in the order given and reports only the first one missing. For example, an
    // entry lacking both at and origin reports "missing field `at`".
    static void require(const Frame& frame, std::initializer_list<std::string_view> names) {
        for (const auto name : names) {
            if (std::find(frame.keys.begin(), frame.keys.end(), name) == frame.keys.end()) {
                fail("missing field `" + std::string(name) + "`");
            }
        }
    }

    // Optional members are left out of these lists: previous in a Reg and scheme in a power
    // operation.
    static void check_complete(const Frame& frame) {
        switch (frame.part) {
        case Part::document:
            return require(frame, {"entries"});
        case Part::entry:
            return require(frame, {"id", "name", "at", "origin", "restore"});
        case Part::operation:
            // This catches an operation with no members; key() has already rejected more than one.
            if (frame.keys.size() != 1) {
                fail("a restore operation must be an object with one member");
            }
            return;
        case Part::reg:
            return require(frame, {"hive", "path", "name"});
        case Part::reg_data:
            return require(frame, {"vtype", "bytes"});
        case Part::power_ac:
        case Part::power_dc:
            return require(frame, {"subgroup", "setting", "previous"});
        case Part::scheme:
            return require(frame, {"previous"});
        case Part::file_move:
            return require(frame, {"from", "to"});
        default:
            return;
        }
    }

    // The stack of open containers, innermost last; it is empty before the top-level object and
    // again after it closes.
    std::vector<Frame> frames_;
};

} // namespace

// Writes members in a fixed order (id, name, at, origin, restore), with RestoreWriter handling
// each operation.
std::expected<std::string, std::string> journal_text(const Journal& journal) {
    store::JsonWriter out;
    out.begin_object();
    out.key("entries");
    out.begin_array();
    for (const auto& entry : journal.entries) {
        out.begin_object();
        out.key("id");
        out.value(entry.id);
        out.key("name");
        out.value(entry.name);
        out.key("at");
        out.value(entry.at);
        out.key("origin");
        out.value(entry.origin);
        out.key("restore");
        out.begin_array();
        for (const auto& op : entry.restore) {
            std::visit(RestoreWriter{out}, op);
        }
        out.end_array();
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return out.take();
}

Journal journal_from_text(std::string_view text) {
    // Any parse or format error throws out of here, and the partly built journal is dropped.
    JournalReader reader;
    store::FastReader(text).read(reader);
    return std::move(reader.journal);
}

store::Json journal_to_json(const Journal& journal) {
    // Builds the whole document as a store::Json tree, the form the streaming journal_text path
    // avoids.
    return Json{{"entries", store::from_list(journal.entries, entry_to_json)}};
}

Journal journal_from_json(const store::Json& json) {
    return Journal{store::to_list(store::member(json, "entries"), entry_from_json)};
}

std::filesystem::path journal_path() { return data_file("journal.json"); }

Journal load_journal() {
    Journal journal;
    // The journal is filled in only when the text is handed over. Whenever load_text returns
    // false, an empty journal is returned, discarding anything the callback may already have set.
    if (!store::load_text(journal_path(),
                          [&](std::string_view text) { journal = journal_from_text(text); })) {
        return Journal{};
    }
    return journal;
}

OsResult<void> save_journal(const Journal& journal) {
    auto text = journal_text(journal);
    if (!text) {
        // A failure to produce the text becomes an invalid_data OsError, so callers see one error
        // type for both steps.
        return std::unexpected(OsError{os_code::invalid_data, text.error()});
    }
    return store::save_text(journal_path(), *text);
}

} // namespace varnowlet
