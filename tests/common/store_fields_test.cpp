// Every store's reader against null: a nullable field reads null as absent, every other field
// (one with a default included) is a value of the wrong type, so the document is refused and
// moved aside.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/autopilot.h"
#include "automation/probalance.h"
#include "automation/rules.h"
#include "automation/watcher.h"
#include "common/util.h"
#include "games/profiles.h"
#include "measure/bench.h"
#include "measure/proof.h"
#include "measure/recorder.h"
#include "platform/store.h"
#include "shell/app.h"
#include "support/support.h"
#include "tweaks/journal.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;
using store::Json;

// Pairs a JSON pointer into the saved document with a check that reloads the store. The check must
// return false right after save_full, and true once the value at that pointer has been replaced by
// null.
struct NullableField {
    std::string pointer;
    std::function<bool()> reads_absent; // loads the store and looks at the field
};

// One document in the data folder, named relative to data_folder(). save_full writes it with every
// listed nullable field holding a value. load reads it and drops the result, so the test sees only
// what the read leaves behind: a line on stderr and a moved file.
struct StoreCase {
    std::string file;
    std::function<void()> save_full; // saves a value with every nullable field set
    std::function<void()> load;
    std::vector<NullableField> nullable;
};

// Every object member and array element of the document, the root included.
void collect_pointers(const Json& value, const std::string& at, std::vector<std::string>& out) {
    // The root goes in as the empty string, the pointer to the whole document, so nulling the root
    // is tried too. Each container comes before its children.
    out.push_back(at);
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // Object members are addressed by key, e.g. the autopilot's "/settings/idle_mode".
            collect_pointers(member, at + "/" + key, out);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Array elements are addressed by index, e.g. the first session's ended member is
            // "/0/ended".
            collect_pointers(value[i], at + "/" + std::to_string(i), out);
        }
    }
}

// A refused document is recognised by a moved-aside copy whose name contains ".corrupt-".
// directory_iterator throws if the folder does not exist, so callers must have created it.
bool has_corrupt_sibling(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (path_to_utf8(entry.path().filename()).find(".corrupt-") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One case per store file. Each save_full fills in enough data (one session, one rule, one log
// entry, and so on) that every pointer in its nullable list exists in the saved document. A case
// with an empty list is one where null is refused everywhere.
std::vector<StoreCase> every_store() {
    std::vector<StoreCase> cases;
    cases.push_back(
        {"sessions.json",
         [] {
             Session session{"game", 7, 100, 200, {"note"}, "profile", {{1, 0.5f, 0.25f, 3000, 9}}};
             // A fatal assertion inside the lambda returns from the lambda only. The test goes on,
             // and the later parse of the document then fails on its own.
             ASSERT_TRUE(save_sessions({session}));
         },
         [] { (void)load_sessions(); },
         {{"/0/ended", [] { return !load_sessions().at(0).ended; }},
          {"/0/profile", [] { return !load_sessions().at(0).profile; }}}});
    cases.push_back(
        {"benchmark.json",
         [] {
             BenchRun run;
             run.at = 5;
             run.label = "stock";
             run.disk_write_mbs = 1.5;
             run.disk_read_mbs = 2.5;
             run.disk_cached = true;
             ASSERT_TRUE(append_bench_run(run));
         },
         [] { (void)load_bench_history(); },
         {{"/0/disk_write_mbs", [] { return !load_bench_history().at(0).disk_write_mbs; }},
          {"/0/disk_read_mbs", [] { return !load_bench_history().at(0).disk_read_mbs; }}}});
    cases.push_back({"proofs.json",
                     [] {
                         Proof proof;
                         proof.applied = {"a"};
                         proof.skipped = {"b"};
                         proof.metrics = {Metric{"m", "ms", 1, 2, 0.5, 3, false}};
                         ASSERT_TRUE(record_proof(proof));
                     },
                     [] { (void)load_proofs(); },
                     {}});
    cases.push_back({"watch.json",
                     [] {
                         // Loaded from an empty folder and saved back, so the document carries
                         // every field the watcher writes, with only enabled changed.
                         auto watcher = Watcher::load(MachineFacts{}, {});
                         watcher.enabled = true;
                         ASSERT_TRUE(watcher.save());
                     },
                     [] { (void)Watcher::load(MachineFacts{}, {}); },
                     {}});
    cases.push_back({"probalance.json",
                     [] {
                         // Loaded before saving for the same reason: the saved document holds the
                         // loader's defaults alongside the fields set here.
                         auto balancer = ProBalance::load(4);
                         balancer.enabled = true;
                         balancer.boost_foreground = true;
                         balancer.log = {Entry{1, 2, "a.exe", Tilt::Demoted, 30, "detail"}};
                         balancer.exclusions = {"b.exe"};
                         ASSERT_TRUE(balancer.save());
                     },
                     [] { (void)ProBalance::load(4); },
                     {}});
    cases.push_back(
        {"autopilot.json",
         [] {
             auto autopilot = Autopilot::load();
             autopilot.settings.enabled = true;
             autopilot.log = {Event{1, Scene::Game, "mode.super", "detail"}};
             ASSERT_TRUE(autopilot.save());
         },
         [] { (void)Autopilot::load(); },
         {{"/settings/idle_mode", [] { return !Autopilot::load().settings.idle_mode; }},
          {"/settings/game_mode", [] { return !Autopilot::load().settings.game_mode; }},
          {"/settings/desktop_mode", [] { return !Autopilot::load().settings.desktop_mode; }},
          {"/log/0/mode", [] { return !Autopilot::load().log.at(0).mode; }}}});
    cases.push_back({"rules.json",
                     [] {
                         Rule rule{"game.exe", RuleLevel::High, CoreSet::Performance, false, 9};
                         ASSERT_TRUE(save_rules({rule}));
                     },
                     [] { (void)load_rules(); },
                     {{"/0/level", [] { return !load_rules().at(0).level; }},
                      {"/0/cores", [] { return !load_rules().at(0).cores; }}}});
    cases.push_back({"profiles.json",
                     [] {
                         Profile profile;
                         profile.key = "steam:1";
                         profile.gpu_preference = true;
                         ASSERT_FALSE(save_profile(profile));
                     },
                     [] { (void)load_profiles(); },
                     {}});
    cases.push_back(
        {"journal.json",
         [] {
             // Each op's index in this list fixes the pointers below: Reg at 0, PowerAc at 1,
             // PowerDc at 2. Each pointer expects the op to be saved under its alternative's name.
             const std::vector<RestoreOp> ops{
                 restore::Reg{Hive::Hklm, "Software\\A", "v", reg_sz_data("old")},
                 restore::PowerAc{"sub", "set", 3, "plan"},
                 restore::PowerDc{"sub", "set", 4, "plan"}, restore::Scheme{"plan"},
                 restore::FileMove{"from", "to"}};
             ASSERT_TRUE(save_journal(Journal{{JournalEntry{"id", "name", 5, "origin", ops}}}));
         },
         [] { (void)load_journal(); },
         {{"/entries/0/restore/0/Reg/previous",
           [] {
               // std::get throws bad_variant_access if the op at that index is of another
               // alternative, so the order above must be kept.
               return !std::get<restore::Reg>(load_journal().entries.at(0).restore.at(0)).previous;
           }},
          {"/entries/0/restore/1/PowerAc/scheme",
           [] {
               return !std::get<restore::PowerAc>(load_journal().entries.at(0).restore.at(1))
                           .scheme;
           }},
          {"/entries/0/restore/2/PowerDc/scheme", [] {
               return !std::get<restore::PowerDc>(load_journal().entries.at(0).restore.at(2))
                           .scheme;
           }}}});
    cases.push_back({"ui-ambient.json",
                     [] { ASSERT_TRUE(gui::save_ambient_setting(false)); },
                     [] { (void)gui::load_ambient_setting(); },
                     {}});
    return cases;
}

class StoreFields : public testing::DataFolderTest {};

TEST_F(StoreFields, NullIsAbsentInANullableFieldAndRefusesTheDocumentAnywhereElse) {
    for (const auto& store_case : every_store()) {
        SCOPED_TRACE(store_case.file);
        // Computed before the folder is wiped, since data_folder() only names the path.
        const fs::path document = data_folder() / store_case.file;
        // Clears whatever the previous store case or pointer left, so save_full starts from an
        // empty folder.
        fs::remove_all(data_folder());
        store_case.save_full();
        // The pointers come from the file as actually written, so they follow the real layout
        // rather than the in-memory types.
        const Json full = Json::parse(testing::read_text(document));
        for (const auto& field : store_case.nullable) {
            // A field already absent would make reads_absent pass no matter what the loader does
            // with null.
            EXPECT_FALSE(field.reads_absent()) << field.pointer << " must be set to start with";
        }
        std::vector<std::string> pointers;
        collect_pointers(full, "", pointers);
        // Nullable pointers not yet met among the document's pointers. The set must end empty, or
        // a nullable check was never exercised.
        std::set<std::string> unseen;
        for (const auto& field : store_case.nullable) {
            unseen.insert(field.pointer);
        }
        for (const auto& pointer : pointers) {
            SCOPED_TRACE(pointer.empty() ? "the root" : pointer);
            Json changed = full;
            // For the root pointer "" this replaces the whole document with null, which every
            // store must refuse.
            changed[Json::json_pointer(pointer)] = nullptr;
            fs::remove_all(data_folder());
            // Rebuilt for each pointer, so a corrupt sibling left by the previous pointer cannot
            // satisfy or break this one.
            fs::create_directories(data_folder());
            testing::write_text(document, changed.dump(2));
            const auto field = std::find_if(
                store_case.nullable.begin(), store_case.nullable.end(),
                [&](const NullableField& nullable) { return nullable.pointer == pointer; });
            ::testing::internal::CaptureStderr();
            if (field == store_case.nullable.end()) {
                // Not nullable, including fields that have a default and containers higher up. The
                // load must refuse the document: the file is moved aside, a .corrupt- sibling
                // exists, and the one stderr line names this store's file.
                store_case.load();
                const std::string said = ::testing::internal::GetCapturedStderr();
                EXPECT_FALSE(fs::exists(document)) << "read although a value was null";
                EXPECT_TRUE(has_corrupt_sibling(data_folder()));
                EXPECT_TRUE(said.starts_with("varnowlet: could not read " + store_case.file))
                    << said;
            } else {
                // Nullable: the value reads as absent with nothing printed, and the document stays
                // where it was. GetCapturedStderr ends the capture in both branches before the
                // next pointer starts one.
                unseen.erase(pointer);
                EXPECT_TRUE(field->reads_absent());
                EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
                EXPECT_TRUE(fs::exists(document));
                EXPECT_FALSE(has_corrupt_sibling(data_folder()));
            }
        }
        EXPECT_TRUE(unseen.empty()) << "a nullable field is not in the saved document";
    }
}

} // namespace
} // namespace varnowlet
