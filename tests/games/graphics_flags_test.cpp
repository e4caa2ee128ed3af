// Per-executable graphics flags: merged into what is there, undone exactly.
#include <gtest/gtest.h>

#include "games/graphics_flags.h"
#include "platform/registry.h"
#include "support/journal_writers.h"
#include "support/support.h"

namespace varnowlet {
namespace {

// The journal ids use this path lowercased, as the expected ids show.
constexpr std::string_view exe = "C:\\Games\\Varnowlet Test\\Game.EXE";

// Each test starts and ends on a reset machine, and both registry values for exe are removed
// afterwards.
class GraphicsFlags : public ::testing::Test {
  protected:
    void SetUp() override { testing::reset_machine(); }
    void TearDown() override {
        (void)reg_delete_value(Hive::Hkcu, gpu_preferences_key, exe);
        (void)reg_delete_value(Hive::Hkcu, compat_layers_key, exe);
        testing::reset_machine();
    }
    // Reads the value under HKCU for exe. nullopt means the value is absent, and a failed read
    // also counts as a test failure.
    static std::optional<RegData> value(std::string_view key) {
        auto read = reg_read_value(Hive::Hkcu, key, exe);
        EXPECT_TRUE(read);
        return read ? *read : std::nullopt;
    }
    // Brings the registry to a case's starting state by writing the data or, when there is none,
    // deleting the value.
    static void seed(std::string_view key, const std::optional<RegData>& data) {
        if (data) {
            ASSERT_TRUE(reg_write_value(Hive::Hkcu, key, exe, *data));
        } else {
            ASSERT_TRUE(reg_delete_value(Hive::Hkcu, key, exe));
        }
    }
};

// One row of cases: the value before, whether the flag is turned on or off, and the string
// expected afterwards.
struct FlagCase {
    std::optional<RegData> before;
    bool on;
    std::optional<std::string> after; // none: the value is gone
};

std::optional<RegData> sz(std::string_view text) { return reg_sz_data(text); }

// Turning the flag on appends the layer to what is there, keeping the leading "~" or its absence
// and moving an existing copy to the end. A non-string value is replaced. Turning it off removes
// only that layer, and the value goes once nothing but "~" is left. Restoring brings back the
// exact original, DWORD or absence included.
TEST_F(GraphicsFlags, LayersAreMergedAndUndoneExactly) {
    const FlagCase cases[] = {
        {std::nullopt, true, "~ DISABLEDXMAXIMIZEDWINDOWEDMODE"},
        {sz(""), true, "~ DISABLEDXMAXIMIZEDWINDOWEDMODE"},
        {sz("~ RUNASADMIN HIGHDPIAWARE"), true,
         "~ RUNASADMIN HIGHDPIAWARE DISABLEDXMAXIMIZEDWINDOWEDMODE"},
        {sz("~ DISABLEDXMAXIMIZEDWINDOWEDMODE RUNASADMIN"), true,
         "~ RUNASADMIN DISABLEDXMAXIMIZEDWINDOWEDMODE"},
        {sz("WIN7RTM"), true, "WIN7RTM DISABLEDXMAXIMIZEDWINDOWEDMODE"},
        {RegData{reg_type::dword, {1, 0, 0, 0}}, true, "~ DISABLEDXMAXIMIZEDWINDOWEDMODE"},
        {sz("~ RUNASADMIN DISABLEDXMAXIMIZEDWINDOWEDMODE"), false, "~ RUNASADMIN"},
        {sz("~ DISABLEDXMAXIMIZEDWINDOWEDMODE"), false, std::nullopt},
        {std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        seed(compat_layers_key, c.before);
        Journal journal;
        ASSERT_TRUE(set_fullscreen_optimizations(exe, c.on, journal, {}));
        ASSERT_EQ(journal.entries.size(), 1u);
        const JournalEntry& entry = journal.entries[0];
        // The id is "fso:" plus the lowercased path, so repeated calls for the same exe share it.
        EXPECT_EQ(entry.id, "fso:c:\\games\\varnowlet test\\game.exe");
        EXPECT_EQ(entry.origin, "game");
        EXPECT_EQ(entry.name,
                  c.on ? "Fullscreen optimizations off" : "Fullscreen optimizations on");
        const auto now = value(compat_layers_key);
        EXPECT_EQ(now ? reg_sz_to_string(*now) : std::nullopt, c.after);
        EXPECT_EQ(fullscreen_optimizations_off(exe), c.on);
        ASSERT_TRUE(restore_entry(entry));
        EXPECT_EQ(value(compat_layers_key), c.before);
    }
}

// GpuPreference=2 replaces an existing GpuPreference pair in place, or is put first. Text without
// pairs is kept and closed with ';', and a binary value is replaced. Turning the flag off removes
// the pair and drops the value when nothing is left.
TEST_F(GraphicsFlags, PreferencePairIsReplacedOrInsertedAndUndoneExactly) {
    const FlagCase cases[] = {
        {std::nullopt, true, "GpuPreference=2;"},
        {sz("GpuPreference=1;"), true, "GpuPreference=2;"},
        {sz("SwapEffectUpgradeEnable=1;"), true, "GpuPreference=2;SwapEffectUpgradeEnable=1;"},
        {sz("SwapEffectUpgradeEnable=1;GpuPreference=0;AutoHDREnable=1;"), true,
         "SwapEffectUpgradeEnable=1;GpuPreference=2;AutoHDREnable=1;"},
        {sz("GpuPreference=2;"), true, "GpuPreference=2;"},
        {sz("garbage without pairs"), true, "GpuPreference=2;garbage without pairs;"},
        {RegData{reg_type::binary, {1, 2, 3}}, true, "GpuPreference=2;"},
        {sz("SwapEffectUpgradeEnable=1;GpuPreference=2;"), false, "SwapEffectUpgradeEnable=1;"},
        {sz("GpuPreference=2;"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        seed(gpu_preferences_key, c.before);
        Journal journal;
        ASSERT_TRUE(set_gpu_preference(exe, c.on, journal, {}));
        ASSERT_EQ(journal.entries.size(), 1u);
        EXPECT_EQ(journal.entries[0].id, "gpu-pref:c:\\games\\varnowlet test\\game.exe");
        const auto now = value(gpu_preferences_key);
        EXPECT_EQ(now ? reg_sz_to_string(*now) : std::nullopt, c.after);
        EXPECT_EQ(gpu_preference_is_high(exe), c.on);
        ASSERT_TRUE(restore_entry(journal.entries[0]));
        EXPECT_EQ(value(gpu_preferences_key), c.before);
    }
}

// Each call adds its own entry that holds the value it found. Restoring the newer entry brings
// back the first call's result, so the flag stays off, and only restoring the older one gets back
// the original.
TEST_F(GraphicsFlags, TwoCallsAreTwoChangeSetsUndoneNewestFirst) {
    seed(compat_layers_key, sz("~ HIGHDPIAWARE"));
    Journal journal;
    ASSERT_TRUE(set_fullscreen_optimizations(exe, true, journal, {}));
    ASSERT_TRUE(set_fullscreen_optimizations(exe, true, journal, {}));
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[1].id, journal.entries[0].id);
    ASSERT_TRUE(restore_entry(journal.entries[1]));
    EXPECT_TRUE(fullscreen_optimizations_off(exe));
    ASSERT_TRUE(restore_entry(journal.entries[0]));
    EXPECT_EQ(value(compat_layers_key), sz("~ HIGHDPIAWARE"));
}

using FlagSetter = Outcome<void> (*)(std::string_view, bool, Journal&, const JournalWriter&);
// Both setters share this signature, so the journal-order tests run once for each registry value.
constexpr std::pair<std::string_view, FlagSetter> both_flags[] = {
    {compat_layers_key, set_fullscreen_optimizations},
    {gpu_preferences_key, set_gpu_preference},
};

// The writer must see the journal before the registry changes, so that a record exists before the
// change is made.
TEST_F(GraphicsFlags, TheRecordIsWrittenWhileTheValueIsStillTheOldOne) {
    for (const auto& [key, set] : both_flags) {
        seed(key, sz("~ HIGHDPIAWARE"));
        std::vector<Journal> written;
        std::vector<std::optional<RegData>> value_at_write;
        // Keeps each journal handed to the writer and the registry value at that moment. Returning
        // {} reports success.
        const JournalWriter writer = [&](const Journal& journal) -> OsResult<void> {
            written.push_back(journal);
            value_at_write.push_back(value(key));
            return {};
        };
        Journal journal;
        ASSERT_TRUE(set(exe, true, journal, writer));
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(value_at_write[0], sz("~ HIGHDPIAWARE"));
        EXPECT_EQ(written[0], journal);
        EXPECT_NE(value(key), sz("~ HIGHDPIAWARE"));
    }
}

// When the writer fails, the setter returns its error, adds no entry to the journal and leaves the
// registry value as it was.
TEST_F(GraphicsFlags, AJournalThatCannotBeWrittenLeavesTheValueAlone) {
    for (const auto& [key, set] : both_flags) {
        seed(key, sz("~ HIGHDPIAWARE"));
        Journal journal;
        const auto refused = set(exe, true, journal, testing::full_disk_writer());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), testing::full_disk_message());
        EXPECT_TRUE(journal.entries.empty());
        EXPECT_EQ(value(key), sz("~ HIGHDPIAWARE"));
    }
}

} // namespace
} // namespace varnowlet
