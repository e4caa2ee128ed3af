// A built frame reaches the screen only when its picture changed or the window needs it again.
#include <imgui.h>

#include "gui/shell/headless_app.h"
#include "shell/present.h"

namespace varnowlet::gui {
namespace {

class PresentTest : public HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        app_->ambient_motion = false;
        app_->live_at = now_ + std::chrono::hours(1); // no new live sample during the test
        app_->live.cpu_busy = 0.25f;
        for (int i = 0; i < 400; ++i)
            frame(16ms, {}, false, false); // the gauges settle
        presented(false);
    }

    // Builds one frame and tells whether the gate lets it through.
    bool presented(bool focused, bool forced = false, std::chrono::milliseconds later = 300ms) {
        frame(later, {}, false, focused);
        return gate_.should_present(draw_data_hash(*ImGui::GetDrawData()), forced);
    }

    PresentGate gate_;
};

TEST_F(PresentTest, AnUnchangedFrameIsNotPresented) {
    EXPECT_FALSE(presented(false));
    EXPECT_FALSE(presented(false, false, 1000ms));
}

TEST_F(PresentTest, AnExposedWindowIsPresentedAgain) {
    EXPECT_TRUE(presented(false, true));
    EXPECT_FALSE(presented(false));
}

TEST_F(PresentTest, AChangedFigureIsPresented) {
    app_->live.cpu_current_mhz += 100; // the top bar's clock figure
    EXPECT_TRUE(presented(false));
    EXPECT_FALSE(presented(false));
}

TEST_F(PresentTest, ANoticeIsPresentedAndSoIsItsDeparture) {
    app_->notify_str("Boosted game.exe", NoticeLevel::Success);
    EXPECT_TRUE(presented(false));
    EXPECT_TRUE(presented(false, false, 8000ms)); // aged out: the card is gone
    EXPECT_FALSE(presented(false));
}

TEST_F(PresentTest, TheAmbientBandMovesInAFocusedWindow) {
    app_->ambient_motion = true;
    presented(true);
    EXPECT_TRUE(presented(true, false, 110ms));
    EXPECT_TRUE(presented(true, false, 110ms));
    // The band stands still in the background.
    presented(false);
    EXPECT_FALSE(presented(false));
}

TEST(DrawDataHash, FollowsVerticesIndicesAndCommands) {
    ImDrawListSharedData shared;
    ImDrawList list(&shared);
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.AddRectFilled({0, 0}, {10, 10}, IM_COL32(255, 0, 0, 255));
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.DisplaySize = {100, 100};
    const std::uint64_t first = draw_data_hash(data);
    EXPECT_EQ(draw_data_hash(data), first);

    list.VtxBuffer[0].col = IM_COL32(0, 255, 0, 255);
    const std::uint64_t recoloured = draw_data_hash(data);
    EXPECT_NE(recoloured, first);
    list.IdxBuffer[0] = 1;
    const std::uint64_t reindexed = draw_data_hash(data);
    EXPECT_NE(reindexed, recoloured);
    list.CmdBuffer[0].ClipRect.z = 50;
    const std::uint64_t clipped = draw_data_hash(data);
    EXPECT_NE(clipped, reindexed);
    data.FramebufferScale = {1.5f, 1.5f};
    EXPECT_NE(draw_data_hash(data), clipped);
}

TEST(DrawDataHash, AChangeAnywhereInALongVertexBufferIsSeen) {
    ImDrawListSharedData shared;
    ImDrawList list(&shared);
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    for (int n = 0; n < 37; ++n) // an odd count: the buffer does not end on a whole block
        list.AddRectFilled({float(n), 0}, {float(n) + 1, 1}, IM_COL32(255, 0, 0, 255));
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    const std::uint64_t original = draw_data_hash(data);
    const int last = list.VtxBuffer.Size - 1;
    for (const int vertex : {0, 1, 2, 3, last / 2, last - 1, last}) {
        SCOPED_TRACE(vertex);
        ImDrawVert& changed = list.VtxBuffer[vertex];
        changed.pos.y += 0.5f;
        EXPECT_NE(draw_data_hash(data), original);
        changed.pos.y -= 0.5f;
        EXPECT_EQ(draw_data_hash(data), original);
    }
}

} // namespace
} // namespace varnowlet::gui
