// Profiles in profiles.json and the built-in presets.
#include <filesystem>

#include <gtest/gtest.h>

#include "games/profiles.h"
#include "support/support.h"

namespace varnowlet {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Only the id takes part in profile lookup here; the name is fixed.
GameEntry game(std::string id) {
    GameEntry entry;
    entry.id = std::move(id);
    entry.name = "Some Game";
    return entry;
}

// DataFolderTest supplies a data folder for each test, and profiles.json sits directly in it.
class Profiles : public testing::DataFolderTest {
  protected:
    fs::path file() const { return data_folder() / "profiles.json"; }
    // True once an unreadable profiles.json has been moved aside under a name starting
    // profiles.corrupt-. The suffix varies, so the folder is scanned.
    bool corrupt_sibling_exists() const {
        for (const auto& entry : fs::directory_iterator(data_folder())) {
            if (entry.path().filename().string().starts_with("profiles.corrupt-")) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(Profiles, AnUnknownGameGetsTheDefaultProfileAndNothingIsWritten) {
    const Profile profile = profile_for_game(game("steam:1"));
    EXPECT_EQ(profile, default_profile("steam:1"));
    EXPECT_EQ(profile.priority, Priority::AboveNormal);
    EXPECT_TRUE(profile.switch_power_plan);
    EXPECT_FALSE(profile.gpu_preference);
    // Looking up an unknown game must not create the file.
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(profile_summary(profile), "prio above, all cores, fso off, timer, power high");
}

TEST_F(Profiles, SaveAppendsNewAndReplacesInPlace) {
    Profile first = default_profile("steam:1");
    Profile second = default_profile("epic:two");
    // save_profile returns an error text on failure, so an empty result means success.
    ASSERT_FALSE(save_profile(first));
    ASSERT_FALSE(save_profile(second));
    first.priority = Priority::High;
    first.affinity = Affinity::PerformanceCores;
    first.gpu_preference = true;
    ASSERT_FALSE(save_profile(first));
    // Saving a known key again replaces it in place, so first stays ahead of second.
    EXPECT_EQ(load_profiles(), (std::vector<Profile>{first, second}));
    EXPECT_EQ(profile_for_game(game("steam:1")), first);
    // Keys match with case, so STEAM:1 falls back to its default.
    EXPECT_EQ(profile_for_game(game("STEAM:1")), default_profile("STEAM:1"));
    // The file is written as two-space-indented JSON with fields in a fixed order: key first,
    // gpu_preference last, and no trailing newline.
    const std::string text = read_text(file());
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"key\": \"steam:1\",\n    \"priority\": \"High\",\n"
                                 "    \"affinity\": \"PerformanceCores\",\n"
                                 "    \"disable_fullscreen_optimizations\": true,\n"))
        << text;
    EXPECT_TRUE(text.ends_with("    \"gpu_preference\": false\n  }\n]")) << text;
}

TEST_F(Profiles, OlderFilesWithoutGpuPreferenceAndExtraKeysRead) {
    // The first object lacks gpu_preference and carries an unknown colour key. Both objects share
    // key a.
    write_text(file(), R"([{"key":"a","priority":"Default","affinity":"AllCores",
        "disable_fullscreen_optimizations":false,"precision_timer":false,"close_background":true,
        "switch_power_plan":true,"colour":"red"},
        {"key":"a","priority":"High","affinity":"AllCores","disable_fullscreen_optimizations":true,
        "precision_timer":true,"close_background":true,"switch_power_plan":true,
        "gpu_preference":true}])");
    const auto profiles = load_profiles();
    ASSERT_EQ(profiles.size(), 2u);
    // A missing gpu_preference reads as false.
    EXPECT_FALSE(profiles[0].gpu_preference);
    EXPECT_EQ(profile_for_game(game("a")).priority, Priority::Default); // the first one wins
    Profile changed = profiles[0];
    changed.precision_timer = true;
    // Saving replaces only the first of the two a entries. The rewrite drops the unknown key.
    ASSERT_FALSE(save_profile(changed));
    const auto after = load_profiles();
    EXPECT_EQ(after, (std::vector<Profile>{changed, profiles[1]}));
    EXPECT_EQ(read_text(file()).find("colour"), std::string::npos);
}

TEST_F(Profiles, UnreadableFilesAreMovedAsideAndEveryGameFallsBack) {
    const std::string complete =
        R"({"key":"a","priority":"High","affinity":"AllCores",)"
        R"("disable_fullscreen_optimizations":true,"precision_timer":true,)"
        R"("close_background":true,"switch_power_plan":true})";
    const std::string without_close =
        R"([{"key":"a","priority":"High","affinity":"AllCores",)"
        R"("disable_fullscreen_optimizations":true,"precision_timer":true,)"
        R"("switch_power_plan":true}])";
    // Each text is unreadable: empty, whitespace only, a byte order mark, an object instead of an
    // array, trailing text, a missing field, a lower-case enum value, a repeated key, or a number
    // where a bool belongs.
    const std::vector<std::string> unreadable = {
        std::string(),
        std::string(" \n"),
        "\xEF\xBB\xBF[]",
        "{}",
        "[" + complete + "] x",
        without_close,
        R"([{"key":"a","priority":"high","affinity":"AllCores","disable_fullscreen_optimizations":true,"precision_timer":true,"close_background":true,"switch_power_plan":true}])",
        R"([{"key":"a","key":"b","priority":"High","affinity":"AllCores","disable_fullscreen_optimizations":true,"precision_timer":true,"close_background":true,"switch_power_plan":true}])",
        "[" + complete + "," +
            R"({"key":"b","priority":"High","affinity":"AllCores","disable_fullscreen_optimizations":1,"precision_timer":true,"close_background":true,"switch_power_plan":true})" +
            "]"};
    for (const std::string& text : unreadable) {
        // The folder is cleared each round, so a corrupt file left by an earlier case cannot
        // satisfy the check.
        fs::remove_all(data_folder());
        write_text(file(), text);
        EXPECT_EQ(profile_for_game(game("a")), default_profile("a")) << text;
        EXPECT_FALSE(fs::exists(file())) << text;
        EXPECT_TRUE(corrupt_sibling_exists()) << text;
    }
    fs::remove_all(data_folder());
    // An empty array is valid: it yields no profiles and the file stays where it is.
    write_text(file(), "[]");
    EXPECT_TRUE(load_profiles().empty());
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(Profiles, SaveFailsWithTheSystemsTextWhenTheFolderCannotBeMade) {
    // The data folder's place is taken by a file.
    write_text(temp_.path() / "Varnowlet", "not a folder");
    // Creating the data folder fails, and the returned error carries non-empty text.
    const auto error = save_profile(default_profile("a"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
}

TEST(Presets, ApplyKeepsKeyAndGpuPreference) {
    Profile profile = default_profile("k");
    profile.gpu_preference = true;
    // Preset ids match with case. Balanced is not found, and the profile is left as it was.
    EXPECT_FALSE(apply_preset(profile, "Balanced"));
    EXPECT_EQ(profile, [] {
        Profile p = default_profile("k");
        p.gpu_preference = true;
        return p;
    }());
    // Applying a preset changes the tuning fields but keeps key and gpu_preference.
    ASSERT_TRUE(apply_preset(profile, "competitive"));
    EXPECT_EQ(profile.key, "k");
    EXPECT_TRUE(profile.gpu_preference);
    EXPECT_EQ(profile.priority, Priority::High);
    EXPECT_TRUE(profile.close_background);
    ASSERT_NE(matching_preset(profile), nullptr);
    EXPECT_EQ(matching_preset(profile)->id, "competitive");
    EXPECT_EQ(preset_by_id("veteran")->name, "Older hardware");
}

TEST(Presets, MatchingFollowsTableOrder) {
    struct Case {
        Priority priority;
        bool fso_off, timer, close, power;
        std::string_view expected;
    };
    // Rows follow the preset table's order. The first row equals the default profile's settings
    // and also fits streaming, but balanced comes first.
    const Case cases[] = {
        {Priority::AboveNormal, true, true, false, true, "balanced"}, // streaming too
        {Priority::Default, true, false, true, true, "veteran"},
        {Priority::Default, false, false, true, true, "laptop"},
        {Priority::Default, false, false, false, true, "cinematic"},
        {Priority::High, true, true, true, true, "competitive"},
        {Priority::High, false, false, false, false, ""},
    };
    for (const auto& c : cases) {
        Profile profile = default_profile("k");
        profile.priority = c.priority;
        profile.disable_fullscreen_optimizations = c.fso_off;
        profile.precision_timer = c.timer;
        profile.close_background = c.close;
        profile.switch_power_plan = c.power;
        const Preset* preset = matching_preset(profile);
        EXPECT_EQ(preset ? preset->id : "", c.expected);
        // With affinity set to performance cores, no row matches any preset.
        profile.affinity = Affinity::PerformanceCores;
        EXPECT_EQ(matching_preset(profile), nullptr);
    }
    Profile streaming = default_profile("k");
    ASSERT_TRUE(apply_preset(streaming, "streaming"));
    // gpu_preference plays no part in matching.
    streaming.gpu_preference = true;
    EXPECT_EQ(matching_preset(streaming)->id, "balanced");
}

TEST(Presets, SummaryOfEverything) {
    // With every flag on, each flag adds its part to the summary in a fixed order.
    Profile profile{"k", Priority::High, Affinity::PerformanceCores, true, true, true, true, true};
    EXPECT_EQ(profile_summary(profile),
              "prio high, p-cores, fso off, timer, power high, close bg, gpu high");
    profile =
        Profile{"k", Priority::Default, Affinity::AllCores, false, false, false, false, false};
    // With every flag off, only priority and affinity are shown.
    EXPECT_EQ(profile_summary(profile), "prio default, all cores");
}

} // namespace
} // namespace varnowlet
