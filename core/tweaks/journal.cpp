#include "tweaks/journal.h"

#include "common/util.h"

namespace varnowlet {

namespace {

using store::Json;

Json hive_to_json(Hive hive) { return hive == Hive::Hklm ? "Hklm" : "Hkcu"; }

Hive hive_from_json(const Json& json) {
    const auto text = store::to_string(json);
    if (text == "Hklm") return Hive::Hklm;
    if (text == "Hkcu") return Hive::Hkcu;
    throw store::FormatError("unknown hive `" + text + "`");
}

Json reg_data_to_json(const RegData& data) {
    return Json{{"vtype", data.vtype}, {"bytes", data.bytes}};
}

RegData reg_data_from_json(const Json& json) {
    return RegData{store::to_u32(store::member(json, "vtype")),
                   store::to_list(store::member(json, "bytes"), store::to_u8)};
}

// The plan is written only when known, so operations without it keep their old form.
template <class Power> Json power_to_json(const Power& op) {
    Json json{{"subgroup", op.subgroup}, {"setting", op.setting}, {"previous", op.previous}};
    if (op.scheme) {
        json["scheme"] = *op.scheme;
    }
    return json;
}

template <class Power> Power power_from_json(const Json& json) {
    const Json* scheme = store::optional_member(json, "scheme");
    return Power{store::to_string(store::member(json, "subgroup")),
                 store::to_string(store::member(json, "setting")),
                 store::to_u32(store::member(json, "previous")),
                 scheme ? std::optional(store::to_string(*scheme)) : std::nullopt};
}

struct RestoreEncoder {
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
    if (!json.is_object() || json.size() != 1) {
        throw store::FormatError("a restore operation must be an object with one member");
    }
    const auto only = json.begin();
    const std::string& variant = only.key();
    const Json& fields = only.value();
    if (variant == "Reg") {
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
    return JournalEntry{
        store::to_string(store::member(json, "id")), store::to_string(store::member(json, "name")),
        store::to_u64(store::member(json, "at")), store::to_string(store::member(json, "origin")),
        store::to_list(store::member(json, "restore"), restore_from_json)};
}

} // namespace

store::Json journal_to_json(const Journal& journal) {
    return Json{{"entries", store::from_list(journal.entries, entry_to_json)}};
}

Journal journal_from_json(const store::Json& json) {
    return Journal{store::to_list(store::member(json, "entries"), entry_from_json)};
}

std::filesystem::path journal_path() { return data_file("journal.json"); }

Journal load_journal() { return store::load_value(journal_path(), Journal{}, journal_from_json); }

OsResult<void> save_journal(const Journal& journal) {
    return store::save_document(journal_path(), journal_to_json(journal));
}

} // namespace varnowlet
