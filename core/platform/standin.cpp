/*
 * Holds the simulated machine's state (two registry trees, injected failures, tasks and system
 * state) behind one mutex that each public method takes. Key paths are split on backslashes and
 * walked through case-insensitive maps: lookups go through find_key, while writes create missing
 * keys along the way. A write or delete checks the failures registered by fail_registry before the
 * countdown set by fail_write_number, and each successful change is saved by persist when
 * attach_state_file has named a file. The running-program path sits outside that lock under its
 * own mutex.
 */
#include "platform/standin.h"

#include <algorithm>

#include "platform/store.h"

namespace varnowlet::standin {

namespace {

// Folding is ASCII-only: bytes outside A-Z, including UTF-8 multibyte sequences, compare as they
// are.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    // Differing lengths fail at once; otherwise "SOFTWARE" equals "software".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

// Key path components; empty ones (doubled or trailing backslashes) are skipped.
std::vector<std::string> split_key_path(std::string_view key_path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Tracing "A\\\\B\\": start 0 finds 1 and gives "A"; start 2 finds 2, which is empty and
    // skipped; start 3 finds 4 and gives "B"; start 5 finds nothing, so end is 5, which is empty,
    // and start becomes 6, which ends the loop. An empty path gives no parts, meaning the hive
    // root.
    while (start <= key_path.size()) {
        auto end = key_path.find('\\', start);
        if (end == std::string_view::npos) {
            end = key_path.size();
        }
        if (end > start) {
            parts.emplace_back(key_path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// True when base is a prefix of path, compared component by component and ignoring case, so a
// failure on software\\x covers Software\\X\\Y. An empty base covers the whole hive.
bool is_below_or_same(const std::vector<std::string>& path, const std::vector<std::string>& base) {
    if (path.size() < base.size()) {
        return false;
    }
    return std::equal(base.begin(), base.end(), path.begin(),
                      [](const std::string& a, const std::string& b) { return same_name(a, b); });
}

OsError not_found() { return os_error(os_code::file_not_found); }

// The state file: one object per hive, each key with its values and subkeys.
store::Json key_to_json(const RegKey& key) {
    // Values stay an array to keep their creation order; subkeys become an object keyed by name.
    store::Json values = store::Json::array();
    for (const auto& value : key.values) {
        values.push_back({{"name", value.name}, {"vtype", value.vtype}, {"data", value.data}});
    }
    store::Json subkeys = store::Json::object();
    for (const auto& [name, subkey] : key.subkeys) {
        subkeys[name] = key_to_json(subkey);
    }
    return {{"values", values}, {"subkeys", subkeys}};
}

RegKey key_from_json(const store::Json& json) {
    RegKey key;
    // Each value needs a name, a byte list for data and a vtype. A subkeys member that is not an
    // object throws FormatError.
    key.values = store::to_list(store::member(json, "values"), [](const store::Json& value) {
        return RegValue{store::to_string(store::member(value, "name")),
                        store::to_list(store::member(value, "data"), store::to_u8),
                        store::to_u32(store::member(value, "vtype"))};
    });
    const auto& subkeys = store::member(json, "subkeys");
    if (!subkeys.is_object()) {
        throw store::FormatError("subkeys must be an object");
    }
    for (const auto& [name, subkey] : subkeys.items()) {
        // emplace skips a name that matches an earlier one regardless of case, so the first one
        // read is kept.
        key.subkeys.emplace(name, key_from_json(subkey));
    }
    return key;
}

} // namespace

// Uses the same ASCII folding as same_name, giving an order in which "Software" and "SOFTWARE" are
// the same key. is_transparent lets find take a string_view directly.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return fold(x) < fold(y); });
}

RegKey& Machine::root(Hive hive) { return hive == Hive::Hklm ? hklm_ : hkcu_; }

// Failures are tried in registration order and the first match wins. The access bits are ANDed, so
// a failure registered as all (3) hits both reads (1) and writes (2).
std::optional<std::uint32_t> Machine::failure_for(Hive hive, std::string_view key_path,
                                                  RegAccess access) const {
    const auto path = split_key_path(key_path);
    for (const auto& failure : failures_) {
        const bool applies =
            (static_cast<std::uint8_t>(failure.access) & static_cast<std::uint8_t>(access)) != 0;
        if (failure.hive == hive && applies &&
            is_below_or_same(path, split_key_path(failure.key_path))) {
            return failure.code;
        }
    }
    return std::nullopt;
}

// Nothing is created here: any missing component returns nullptr, and an empty path yields the
// root.
RegKey* Machine::find_key(Hive hive, std::string_view key_path) {
    RegKey* key = &root(hive);
    for (const auto& part : split_key_path(key_path)) {
        const auto it = key->subkeys.find(part);
        if (it == key->subkeys.end()) {
            return nullptr;
        }
        key = &it->second;
    }
    return key;
}

OsResult<std::optional<RegData>> Machine::reg_read(Hive hive, std::string_view key_path,
                                                   std::string_view value_name) {
    const std::lock_guard guard(mutex_);
    // The injected failure is checked before the lookup, so it hits even keys that do not exist.
    if (auto code = failure_for(hive, key_path, RegAccess::read)) {
        return std::unexpected(os_error(*code));
    }
    const RegKey* key = find_key(hive, key_path);
    if (!key) {
        return std::unexpected(not_found());
    }
    for (const auto& value : key->values) {
        if (same_name(value.name, value_name)) {
            // Returns a copy. The type is not checked here; odd seeded types are refused by
            // reg_read_value.
            return RegData{value.vtype, value.data};
        }
    }
    return std::unexpected(not_found());
}

OsResult<void> Machine::reg_write(Hive hive, std::string_view key_path, std::string_view value_name,
                                  const RegData& data) {
    {
        const std::lock_guard guard(mutex_);
        if (auto code = failure_for(hive, key_path, RegAccess::write)) {
            return std::unexpected(os_error(*code));
        }
        // The countdown is consumed only after the per-key check passes, so a write refused by
        // fail_registry does not count towards the n-th write.
        if (auto code = planned_failure()) {
            return std::unexpected(os_error(*code));
        }
        RegKey* key = &root(hive);
        for (const auto& part : split_key_path(key_path)) {
            // operator[] creates each missing key. This happens only after both failure checks, so
            // a refused write leaves the tree as it was.
            key = &key->subkeys[part];
        }
        auto existing =
            std::find_if(key->values.begin(), key->values.end(),
                         [&](const RegValue& v) { return same_name(v.name, value_name); });
        if (existing == key->values.end()) {
            // A new name is appended, keeping creation order. An existing value keeps its slot and
            // the case of its stored name; only its data and type change.
            key->values.push_back(RegValue{std::string(value_name), data.bytes, data.vtype});
        } else {
            existing->data = data.bytes;
            existing->vtype = data.vtype;
        }
        persist();
    }
    return {};
}

OsResult<void> Machine::reg_delete(Hive hive, std::string_view key_path,
                                   std::string_view value_name) {
    {
        const std::lock_guard guard(mutex_);
        if (auto code = failure_for(hive, key_path, RegAccess::write)) {
            return std::unexpected(os_error(*code));
        }
        if (auto code = planned_failure()) {
            return std::unexpected(os_error(*code));
        }
        // Unlike a write, a delete never creates keys. A missing key or value reports not-found
        // even though the countdown has already counted this call.
        RegKey* key = find_key(hive, key_path);
        if (!key) {
            return std::unexpected(not_found());
        }
        auto existing =
            std::find_if(key->values.begin(), key->values.end(),
                         [&](const RegValue& v) { return same_name(v.name, value_name); });
        if (existing == key->values.end()) {
            return std::unexpected(not_found());
        }
        // Removing the last value leaves an empty key in memory; registry_text leaves it out.
        key->values.erase(existing);
        persist();
    }
    return {};
}

std::optional<std::vector<RegValue>> Machine::reg_values(Hive hive, std::string_view key_path) {
    const std::lock_guard guard(mutex_);
    // An injected read failure and a missing key both give nullopt, so the caller cannot tell them
    // apart.
    if (failure_for(hive, key_path, RegAccess::read)) {
        return std::nullopt;
    }
    const RegKey* key = find_key(hive, key_path);
    return key ? std::optional(key->values) : std::nullopt;
}

std::optional<std::vector<std::string>> Machine::reg_subkeys(Hive hive, std::string_view key_path) {
    const std::lock_guard guard(mutex_);
    if (failure_for(hive, key_path, RegAccess::read)) {
        return std::nullopt;
    }
    const RegKey* key = find_key(hive, key_path);
    if (!key) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    // Names come out in the map's case-insensitive order, not in creation order.
    for (const auto& [name, subkey] : key->subkeys) {
        names.push_back(name);
    }
    return names;
}

void Machine::fail_registry(Hive hive, std::string_view key_path, RegAccess access,
                            std::uint32_t code) {
    const std::lock_guard guard(mutex_);
    // Failures accumulate; only reset clears them.
    failures_.push_back(Failure{hive, std::string(key_path), access, code});
}

void Machine::fail_write_number(std::size_t n, std::uint32_t code) {
    const std::lock_guard guard(mutex_);
    // Passing n = 0 cancels any planned failure, since 0 means none planned.
    writes_until_failure_ = n;
    planned_failure_code_ = code;
}

// With n = 2, the first write takes the count to 1 and passes; the second takes it to 0 and gets
// the code. The count then stays at 0 and nothing further fails. The caller holds the mutex.
std::optional<std::uint32_t> Machine::planned_failure() {
    if (writes_until_failure_ == 0) {
        return std::nullopt;
    }
    if (--writes_until_failure_ == 0) {
        return planned_failure_code_;
    }
    return std::nullopt;
}

void Machine::seed_raw_value(Hive hive, std::string_view key_path, const RegValue& value) {
    {
        const std::lock_guard guard(mutex_);
        RegKey* key = &root(hive);
        for (const auto& part : split_key_path(key_path)) {
            key = &key->subkeys[part];
        }
        // This skips every failure check and type check. The old value is erased and the new one
        // appended, so a replaced value moves to the end of the listing.
        std::erase_if(key->values,
                      [&](const RegValue& v) { return same_name(v.name, value.name); });
        key->values.push_back(value);
        persist();
    }
}

namespace {

// Drops, depth first, every subkey left with no values and no subkeys, and reports whether this
// key is itself empty. The callers ignore that answer, so both hive roots stay in the output.
bool prune_empty(store::Json& key) {
    auto& subkeys = key["subkeys"];
    for (auto it = subkeys.begin(); it != subkeys.end();) {
        if (prune_empty(it.value())) {
            it = subkeys.erase(it);
        } else {
            ++it;
        }
    }
    return key["values"].empty() && subkeys.empty();
}

} // namespace

std::string Machine::registry_text() {
    const std::lock_guard guard(mutex_);
    store::Json hklm = key_to_json(hklm_);
    store::Json hkcu = key_to_json(hkcu_);
    prune_empty(hklm);
    prune_empty(hkcu);
    // dump(1) indents by one space, giving one line per item for comparing two moments.
    return store::Json{{"HKLM", hklm}, {"HKCU", hkcu}}.dump(1);
}

void Machine::set_power_available(bool available) {
    const std::lock_guard guard(mutex_);
    power_available_ = available;
}

bool Machine::power_available() {
    const std::lock_guard guard(mutex_);
    return power_available_;
}

void Machine::set_user_sid(std::optional<std::string> sid) {
    const std::lock_guard guard(mutex_);
    user_sid_ = std::move(sid);
}

std::optional<std::string> Machine::user_sid() {
    const std::lock_guard guard(mutex_);
    return user_sid_;
}

void Machine::put_task(std::string_view name, std::string definition) {
    const std::lock_guard guard(mutex_);
    tasks_.insert_or_assign(std::string(name), std::move(definition));
}

bool Machine::delete_task(std::string_view name) {
    const std::lock_guard guard(mutex_);
    const auto it = tasks_.find(name);
    if (it == tasks_.end()) {
        return false;
    }
    tasks_.erase(it);
    return true;
}

std::optional<std::string> Machine::task(std::string_view name) {
    const std::lock_guard guard(mutex_);
    const auto it = tasks_.find(name);
    return it == tasks_.end() ? std::nullopt : std::optional(it->second);
}

void Machine::reset() {
    const std::lock_guard guard(mutex_);
    hklm_ = {};
    hkcu_ = {};
    failures_.clear();
    writes_until_failure_ = 0;
    // Only detaches the file; the file stays on disk, and later changes are no longer saved.
    state_file_.reset();
    power_available_ = true;
    user_sid_.reset();
    tasks_.clear();
    system_ = {};
    // Only running_program_mutex is taken here, so calling this while holding mutex_ cannot
    // deadlock.
    set_running_program(std::nullopt);
}

// The file is recorded before loading, so later changes are saved there even when nothing was
// loaded.
void Machine::attach_state_file(const std::filesystem::path& file) {
    const std::lock_guard guard(mutex_);
    state_file_ = file;
    store::load_document(file, [&](const store::Json& json) {
        const auto& registry = store::member(json, "registry");
        // Both hives are parsed into locals and moved in only together, so a malformed file leaves
        // the current trees as they were. Failures, tasks and system state are never touched by a
        // load.
        RegKey hklm = key_from_json(store::member(registry, "HKLM"));
        RegKey hkcu = key_from_json(store::member(registry, "HKCU"));
        hklm_ = std::move(hklm);
        hkcu_ = std::move(hkcu);
    });
}

// Only the two registry trees are written, and the whole tree is rewritten on each change. Tasks,
// power, the SID and the system state are not saved.
void Machine::persist() {
    if (!state_file_) {
        return;
    }
    const store::Json state = {
        {"registry", {{"HKLM", key_to_json(hklm_)}, {"HKCU", key_to_json(hkcu_)}}}};
    // A failed save only costs persistence across restarts; the running machine is intact.
    (void)store::save_document(*state_file_, state);
}

Machine& machine() {
    // A function-local static is built on first use, and C++ makes that initialisation
    // thread-safe.
    static Machine the_machine;
    return the_machine;
}

namespace {
std::mutex running_program_mutex;
std::optional<std::filesystem::path> simulated_program;
} // namespace

void set_running_program(std::optional<std::filesystem::path> file) {
    const std::lock_guard guard(running_program_mutex);
    simulated_program = std::move(file);
}

std::optional<std::filesystem::path> running_program() {
    const std::lock_guard guard(running_program_mutex);
    return simulated_program;
}

bool is_running_program(const std::filesystem::path& file) {
    const auto running = running_program();
    std::error_code error;
    // The error_code overload returns false instead of throwing when either file is missing or
    // cannot be compared.
    return running && std::filesystem::equivalent(*running, file, error);
}

} // namespace varnowlet::standin
