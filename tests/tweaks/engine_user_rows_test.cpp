// The rows that need no administrator, applied and reverted against the registry of the machine
// the tests run on (the simulated one, or the real one under Windows).
#include "support/support.h"
#include "tweaks/catalogue.h"
#include "tweaks/engine.h"

namespace varnowlet {
namespace {

using Snapshot = std::vector<std::optional<RegData>>;

Snapshot read_targets(const Tweak& tweak) {
    Snapshot values;
    for (const auto& step : tweak.actions) {
        const auto& set = std::get<action::RegSet>(step);
        const auto read = reg_read_value(set.hive, set.path, set.name);
        EXPECT_TRUE(read.has_value());
        values.push_back(read ? *read : std::nullopt);
    }
    return values;
}

bool user_level(const Tweak& tweak) {
    return !needs_elevation(tweak) &&
           std::all_of(tweak.actions.begin(), tweak.actions.end(), [](const TweakAction& step) {
               return std::holds_alternative<action::RegSet>(step);
           });
}

class UserRowsTest : public testing::DataFolderTest {};

TEST_F(UserRowsTest, UserLevelRowsApplyAndRevertInPlace) {
    int rows = 0;
    for (const auto& tweak : tweak_catalog()) {
        if (!user_level(tweak)) {
            continue;
        }
        SCOPED_TRACE(std::string(tweak.id));
        ++rows;
        const Snapshot before = read_targets(tweak);
        Journal journal;
        const auto applied = apply_tweak(tweak, journal, "gui", false);
        ASSERT_TRUE(applied.has_value()) << applied.error();
        EXPECT_EQ(check_tweak(tweak).state, TweakState::Applied) << check_tweak(tweak).message;
        ASSERT_TRUE(save_journal(journal));
        Journal reloaded = load_journal();
        const auto reverted = revert_tweak(tweak.id, reloaded, false);
        ASSERT_TRUE(reverted.has_value()) << reverted.error();
        EXPECT_TRUE(reloaded.entries.empty());
        EXPECT_EQ(read_targets(tweak), before);
    }
    EXPECT_EQ(rows, 7); // the HKCU rows: game mode, recording, fullscreen, mouse and shell
}

} // namespace
} // namespace varnowlet
