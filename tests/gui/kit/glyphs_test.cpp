/*
 * Tests the kit's glyph handling against a Dear ImGui context whose only font is the atlas
 * default. GlyphMisses collects non-ASCII code points a font lacks, and kit drawing calls feed
 * whichever record set_glyph_record installed. TextStyleScope pushes a font size and restores it,
 * and glyph_ranges and script_ranges build the zero-terminated range lists used when loading
 * faces. Drawing tests must open and close a frame and window around their calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include <imgui.h>

#include "kit/glyphs.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "shell/fonts.h"

namespace varnowlet::gui {
namespace {

using platform::FontScript;

// A toolkit context holding only the toolkit's own font (Latin-1), built.
class ToolkitFont : public ::testing::Test {
  protected:
    // Asking for the atlas pixels builds it, so the default font's glyphs can be looked up.
    // IniFilename is cleared so nothing is written to disk.
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {800, 600};
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }
    // The first font in the atlas is the default one added while building.
    const ImFont& font() const { return *ImGui::GetIO().Fonts->Fonts[0]; }

    ImGuiContext* context_ = nullptr;
};

TEST_F(ToolkitFont, MissesAreTheNonAsciiCodePointsTheFontLacks) {
    GlyphMisses misses;
    misses.note(font(), "plain ascii ?");
    EXPECT_TRUE(misses.empty());
    // é is in the toolkit font; Ō, 原 and 神 are not; the invalid byte and the emoji (beyond
    // what the atlas can hold) are not recorded; a repeat is recorded once.
    misses.note(font(), "caf\u00e9 \u014Ckami \u539f\u795e \xff \U0001F600 \u539f");
    // take returns the misses in ascending order and empties the record, so a second take is
    // empty.
    EXPECT_EQ(misses.take(), (std::vector<ImWchar>{0x014C, 0x539F, 0x795E}));
    EXPECT_TRUE(misses.empty());
    EXPECT_TRUE(misses.take().empty());
}

TEST_F(ToolkitFont, KitTextIsNotedIntoTheContextsRecordOnly) {
    ImGui::NewFrame();
    ImGui::Begin("w");
    GlyphMisses record;
    paint_text(ImGui::GetWindowDrawList(), Family::Body, 12, {0, 0}, theme::TEXT, "\u03a9 before");
    set_glyph_record(&record);
    EXPECT_EQ(glyph_record(), &record);
    // Three kit calls feed the record in the order 0x0416, 0xD55C, 0x3042, and take hands them
    // back sorted.
    paint_text(ImGui::GetWindowDrawList(), Family::Body, 12, {0, 0}, theme::TEXT, "\u0416 painted");
    label(Family::Mono, 10, theme::TEXT, "\uD55C label");
    wrapped_text("\u3042 wrapped", theme::TEXT, 12);
    set_glyph_record(nullptr);
    ImGui::End();
    ImGui::EndFrame();
    // U+03A9 was drawn before a record existed.
    EXPECT_EQ(record.take(), (std::vector<ImWchar>{0x0416, 0x3042, 0xD55C}));
}

TEST_F(ToolkitFont, TextStyleScopeDrawsTheToolkitsWidgetsAtTheStylesSize) {
    ImGui::NewFrame();
    ImGui::Begin("w");
    const float before = ImGui::GetFontSize();
    {
        // Scopes nest: each restores the size in force when it was made, ending with the frame's
        // own size.
        const TextStyleScope mono(TextStyle::Monospace);
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 12.0f);
        {
            const TextStyleScope big(Family::Mono, 15);
            EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 15.0f);
        }
        EXPECT_FLOAT_EQ(ImGui::GetFontSize(), 12.0f);
    }
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), before);
    ImGui::End();
    ImGui::EndFrame();
}

TEST(TextStyles, TheFiveNamedStyles) {
    struct Case {
        TextStyle style;
        Family family;
        float size;
    };
    // Each named style maps to a fixed family and pixel size.
    for (const Case& c :
         {Case{TextStyle::Heading, Family::Display, 22.0f},
          Case{TextStyle::Body, Family::Body, 13.5f}, Case{TextStyle::Button, Family::Body, 13.0f},
          Case{TextStyle::Small, Family::Body, 11.0f},
          Case{TextStyle::Monospace, Family::Mono, 12.0f}}) {
        EXPECT_EQ(text_style(c.style).family, c.family);
        EXPECT_FLOAT_EQ(text_style(c.style).size, c.size);
    }
}

TEST(GlyphRanges, ExtraCodePointsJoinTheBaseSetAsMergedRanges) {
    const std::vector<ImWchar> extra{0x03B2, 0x03B1, 0x03B3, 0x539F, 0x0041};
    // The result is pairs of first and last code point ended by a 0, so its size is odd.
    const std::vector<ImWchar> ranges = glyph_ranges(extra);
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.back(), 0);
    ASSERT_EQ(ranges.size() % 2, 1u);
    const auto holds = [&](ImWchar c) {
        for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
            if (c >= ranges[i] && c <= ranges[i + 1]) return true;
        return false;
    };
    // The base set already covers the first four points. The extra points are added even from
    // unsorted input, while neighbours just outside them stay absent.
    for (const ImWchar c : {0x0041, 0x014C, 0x26A0, 0xFFFD, 0x03B1, 0x03B2, 0x03B3, 0x539F})
        EXPECT_TRUE(holds(c)) << c;
    for (const ImWchar c : {0x03B0, 0x03B4, 0x539E, 0x0416})
        EXPECT_FALSE(holds(c)) << c;
    // Neighbours form one range: α to γ.
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), 0x03B1), ranges.end());
    // 0x03B2 lies inside the merged range, so it is no bound of any pair.
    EXPECT_EQ(std::find(ranges.begin(), ranges.end(), 0x03B2), ranges.end());
}

TEST(GlyphRanges, AScriptFaceIsAskedOnlyForItsOwnBlocks) {
    const std::vector<ImWchar> ranges =
        glyph_ranges(std::vector<ImWchar>{0x03B1, 0x3042, 0x539F, 0xAC00, 0xFF21, 0x1100});
    // Each point here becomes a single-point pair. A pair is kept only if it lies in the script's
    // blocks, and pairs come in ascending order.
    EXPECT_EQ(script_ranges(FontScript::Cjk, ranges),
              (std::vector<ImWchar>{0x3042, 0x3042, 0x539F, 0x539F, 0xFF21, 0xFF21, 0}));
    EXPECT_EQ(script_ranges(FontScript::Hangul, ranges),
              (std::vector<ImWchar>{0x1100, 0x1100, 0xAC00, 0xAC00, 0}));
    EXPECT_EQ(script_ranges(FontScript::Any, ranges), ranges);
    // Nothing of the script: no ranges at all, so the face is not loaded.
    EXPECT_TRUE(script_ranges(FontScript::Cjk, glyph_ranges({})).empty());
}

} // namespace
} // namespace varnowlet::gui
