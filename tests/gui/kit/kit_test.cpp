/*
 * Checks the GUI toolkit's pure helpers: colour fading, text shortening, joining and uppercasing,
 * catalogue search, gauge and meter geometry, icon rasters and files, and ambient lines. A few
 * tests also drive a real Dear ImGui context through whole frames. Those tests share
 * ToolkitContext, which must be alive before any NewFrame call and destroys the context when it
 * leaves scope. text_field_frame runs one complete frame around the text field, so a test can
 * queue keyboard input between frames.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <imgui.h>

#include "common/util.h"
#include "kit/gauges.h"
#include "kit/icon_image.h"
#include "kit/text.h"
#include "kit/text_input.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "shell/ambient.h"
#include "support/support.h"
#include "tweaks/catalogue.h"

namespace varnowlet::gui {
namespace {

// fade scales every channel, alpha included, so a factor of 0 gives transparent black. A factor
// above 1 clamps each channel at 255 on its own, which is why the third channel in the last case
// stays below it.
TEST(Theme, FadeRoundsTruncatesAndClamps) {
    EXPECT_EQ(fade(theme::LIME, 1), theme::LIME);
    EXPECT_EQ(fade(theme::LIME, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(fade(theme::LIME, 0.9f).a, 229);
    EXPECT_EQ(fade(theme::LIME, 0.85f), (Rgba{165, 206, 63, 217}));
    EXPECT_EQ(fade(theme::RED, 0.6f), (Rgba{137, 43, 46, 153}));
    EXPECT_EQ(fade(theme::LIME, 2), (Rgba{255, 255, 148, 255}));
}

TEST(Text, EllipsizeCountsCharacters) {
    const std::string sixty(60, 'a');
    EXPECT_EQ(ellipsize(sixty, 60), sixty);
    // The ellipsis takes the place of one character, so 61 characters at a limit of 60 keep 59 and
    // then get "...".
    EXPECT_EQ(ellipsize(sixty + "b", 60), std::string(59, 'a') + "...");
    std::string wide;
    for (int i = 0; i < 50; ++i)
        wide += "\u00e9";
    // Each é is two UTF-8 bytes, so 50 of them are 100 bytes but only 50 characters and fit a
    // limit of 60 untouched; a limit of 3 keeps two whole characters rather than splitting one.
    EXPECT_EQ(ellipsize(wide, 60), wide);
    EXPECT_EQ(ellipsize(wide, 3), "\u00e9\u00e9...");
}

TEST(Text, JoinPutsTheSeparatorBetweenParts) {
    struct Case {
        std::vector<std::string> parts;
        std::string joined;
    };
    // An empty first part leaves no leading separator, yet an empty part in the middle still gets
    // a separator on both sides.
    const Case cases[] = {
        {{}, ""},         {{"a"}, "a"}, {{"a", "b", "c"}, "a, b, c"}, {{"a", "", "b"}, "a, , b"},
        {{"", "b"}, "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join(c.parts, ", "), c.joined) << ::testing::PrintToString(c.parts);
    }
}

// A toolkit context with an 800 x 600 display and its default font built, for one test.
struct ToolkitContext {
    // Builds the font atlas so NewFrame finds a usable default font, turns off reading and writing
    // the ini file, and sets a positive frame time before the first frame.
    ToolkitContext() : context(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {800, 600};
        io.DeltaTime = 0.016f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    // The context is destroyed with the fixture, and copying is deleted so only one object ever
    // destroys it.
    ~ToolkitContext() { ImGui::DestroyContext(context); }
    ToolkitContext(const ToolkitContext&) = delete;
    ToolkitContext& operator=(const ToolkitContext&) = delete;
    ImGuiContext* context;
};

// One frame of a window holding the field; the first asks for the keyboard focus.
bool text_field_frame(std::string& text, bool take_focus = false) {
    // DeltaTime is set again on every frame so the toolkit always sees a positive frame time.
    ImGui::GetIO().DeltaTime = 0.016f;
    ImGui::NewFrame();
    ImGui::Begin("field");
    // SetKeyboardFocusHere applies to the next widget submitted, here the text field, and only on
    // the frame that calls it.
    if (take_focus) ImGui::SetKeyboardFocusHere();
    const bool changed = text_input_with_hint("##field", "hint", text);
    ImGui::End();
    ImGui::Render();
    return changed;
}

TEST(TextInput, TheFieldGrowsWithItsTextAndNeverCutsACharacter) {
    const ToolkitContext toolkit;
    ImGuiIO& io = ImGui::GetIO();
    std::string text;
    text_field_frame(text, true);
    text_field_frame(text); // the focus asked for arrives with the next frame
    std::string typed;
    for (int i = 0; i < 150; ++i)
        typed += "\u00e9\u20ac"; // 750 bytes, far past any small fixed buffer
    // The whole string is queued at once and taken by the next frame, which must report a change
    // and grow the string to hold every byte.
    io.AddInputCharactersUTF8(typed.c_str());
    EXPECT_TRUE(text_field_frame(text));
    EXPECT_EQ(text, typed);
    // One more euro sign of three bytes must arrive whole, so the size grows by exactly 3 and the
    // result is still valid UTF-8.
    io.AddInputCharactersUTF8("\u20ac");
    EXPECT_TRUE(text_field_frame(text));
    EXPECT_EQ(text.size(), typed.size() + 3);
    EXPECT_TRUE(is_valid_utf8(text));
}

// The sharp s has no single uppercase letter and becomes SS, so the result is longer than its
// input.
TEST(Text, UppercasingIsFullUnicode) { EXPECT_EQ(upper_text("stra\u00dfe"), "STRASSE"); }

TEST(Text, RowMatchingReadsEveryField) {
    const auto& rows = tweak_catalog();
    auto count = [&](std::string_view query) {
        return std::ranges::count_if(rows,
                                     [&](const Tweak& t) { return row_matches_query(t, query); });
    };
    // A query of spaces only matches every row, and the padded " gpu " below must match each
    // Display row, so spaces around a query are ignored; count_if returns the range's difference
    // type, hence the cast.
    EXPECT_EQ(count("   "), static_cast<long>(rows.size()));
    const auto scheme = std::ranges::find(rows, std::string_view("power.scheme-high"), &Tweak::id);
    ASSERT_NE(scheme, rows.end());
    // Part of an id is enough: power.scheme matches the row whose id is power.scheme-high.
    EXPECT_TRUE(row_matches_query(*scheme, "power.scheme"));
    for (const Tweak& row : rows) {
        if (row.category != TweakCategory::Display) continue;
        EXPECT_TRUE(row_matches_query(row, " gpu "));
    }
    EXPECT_EQ(count("no such text anywhere"), 0);
}

TEST(Gauges, AnglesAndChartSampling) {
    EXPECT_NEAR(dial_angle(0.5f), 3.0 * 3.14159265 / 2, 1e-4);
    // The expected counts trace a stride that grows with the input. 262 samples at stride 2 give
    // 0, 2, … 260, which is 131 indices, and 520 at stride 2 give 260. At stride 2, 521 samples
    // would give 261, but stride 3 gives the expected 174. 120 keeps every sample.
    EXPECT_EQ(chart_sample_indices(262).size(), 131u);
    EXPECT_EQ(chart_sample_indices(262).back(), 260u);
    EXPECT_EQ(chart_sample_indices(520).size(), 260u);
    EXPECT_EQ(chart_sample_indices(521).size(), 174u);
    EXPECT_EQ(chart_sample_indices(120).size(), 120u);
}

std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t row, std::uint32_t col) {
    // Pixels are stored row by row at four bytes each; the row is widened to size_t before
    // multiplying so the offset cannot overflow 32-bit arithmetic.
    const auto* p = &image.pixels[(static_cast<std::size_t>(row) * image.width + col) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(Gauges, MeterLabelKeepsTheBarColourOverTheFillAndTheTextColourOverTheTrack) {
    using theme::BG;
    using theme::TEXT;
    // A 150 px bar at x 0 whose right-anchored label spans x 120 to 144.
    struct Case {
        float fraction;
        std::vector<LabelSpan> spans;
    };
    // The fill ends at 2 + fraction × 146, an inset of 2 px on each side of the 150 px bar. At 0.5
    // it stops at 75, short of the label, and at 1 it reaches 148, past 144. 0.9 gives 133.4,
    // splitting the label there, and 1.7 draws like 1.
    const Case cases[] = {
        {0.0f, {{120, 144, TEXT}}},
        {0.5f, {{120, 144, TEXT}}},
        {1.0f, {{120, 144, BG}}},
        {0.9f, {{120, 2 + 0.9f * 146, BG}, {2 + 0.9f * 146, 144, TEXT}}},
        {1.7f, {{120, 144, BG}}},
    };
    for (const Case& c : cases) {
        const float fill_right = meter_fill_right(0, 150, c.fraction);
        EXPECT_EQ(meter_label_spans(120, 144, fill_right), c.spans) << c.fraction;
    }
    // Below half a pixel there is no fill at all, so the label is all over the track.
    EXPECT_EQ(meter_fill_right(10, 100, 0.001f), 10.0f);
    // Over a 100 px bar at x 10 the inner width is 96, so half a fill ends at 10 + 2 + 48 = 60.
    EXPECT_EQ(meter_fill_right(10, 100, 0.5f), 10.0f + 2 + 48);
}

TEST(Widgets, ASectionHeadingsRuleStaysInsideItsArea) {
    const ToolkitContext toolkit;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({800, 600});
    ImGui::Begin("page");
    for (const char* title : {"Positions", "Processes by load", "Session"}) {
        for (const char* subtitle : {"", "live"}) {
            ImGui::BeginChild(title, {260, 60}, false);
            // The child's right content edge in screen space, which the heading's rule must reach
            // but not cross.
            const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            ImDrawList* list = ImGui::GetWindowDrawList();
            // Only vertices added after this index belong to the heading, so earlier drawing in
            // the window cannot raise the maximum.
            const int first = list->VtxBuffer.Size;
            section_heading(title, subtitle);
            float rightmost = 0;
            for (int i = first; i < list->VtxBuffer.Size; ++i)
                rightmost = std::max(rightmost, list->VtxBuffer[i].pos.x);
            // One pixel of anti-aliasing fringe at most.
            EXPECT_LE(rightmost, right + 1) << title << " / " << subtitle;
            EXPECT_GT(rightmost, right - 2) << title << " / " << subtitle; // it still reaches it
            ImGui::EndChild();
        }
    }
    ImGui::End();
    ImGui::Render();
}

TEST(Widgets, ATooltipEndsWithTheFontItBegan) {
    const ToolkitContext toolkit;
    ImGui::NewFrame();
    ImGui::Begin("page");
    const ImFont* before = ImGui::GetFont();
    // A Response marked hovered makes tooltip open its tooltip this frame, so its push and pop
    // path actually runs.
    Response hovered;
    hovered.hovered = true;
    // A style left pushed past the tooltip's end breaks the toolkit's stack check (an abort
    // where its asserts are on) and leaves the page in the tooltip's font.
    tooltip(hovered, "Switch the active power plan");
    EXPECT_EQ(ImGui::GetFont(), before);
    ImGui::End();
    ImGui::Render();
}

TEST(Icon, RasterAndFiles) {
    const RgbaImage big = render_icon(256);
    // The corner is fully transparent, while the centre and a point lower down hold opaque
    // colours; a size of 0 yields no pixels at all.
    EXPECT_EQ(pixel(big, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(big, 128, 128), (std::array<std::uint8_t, 4>{232, 235, 238, 255}));
    EXPECT_EQ(pixel(big, 200, 128), (std::array<std::uint8_t, 4>{16, 18, 21, 255}));
    EXPECT_TRUE(render_icon(0).pixels.empty());

    // 54 bytes is the BMP file header plus its 40-byte info header, followed by 4 bytes per pixel.
    EXPECT_EQ(bmp_file(render_icon(16)).size(), 54u + 16 * 16 * 4);
    std::vector<RgbaImage> images;
    for (const auto n : ico_sizes)
        images.push_back(render_icon(n));
    const auto ico = ico_file(images);
    // 118 is the 6-byte ICO header plus seven 16-byte directory entries. Each image then adds a
    // 40-byte bitmap header, its pixels and a 1-bit mask padded to 4 bytes per row, so 16 px gives
    // 40 + 1024 + 64 = 1128.
    EXPECT_EQ(ico.size(), 118u + 1128 + 2440 + 4264 + 9640 + 16936 + 67624 + 270376);
    // ico[6 + 6 * 16] is the width byte of the seventh directory entry.
    EXPECT_EQ(ico[6 + 6 * 16], 0); // 256 is written as 0
    // Writing the same images twice must give identical bytes.
    EXPECT_EQ(ico_file(images), ico);
}

TEST(Icon, DumpWritesSixBitmapsAndTheIconFile) {
    const testing::TempFolder dir;
    const auto folder = dir.path() / "nested" / "icons";
    // Neither the nested folder nor its parent exists yet, so dump_icons must create the whole
    // path.
    dump_icons(folder);
    for (const auto n : bmp_sizes)
        EXPECT_TRUE(std::filesystem::exists(folder / ("icon-" + std::to_string(n) + ".bmp")));
    EXPECT_TRUE(std::filesystem::exists(folder / "varnowlet.ico"));
}

TEST(Ambient, LineCountsAndBand) {
    const auto still = ambient_lines({0, 0, 53, 200}, 0, false);
    // No wall line fits 53 px; 3 wall rows, 15 floor lines, 23 rays, 2 horizon lines.
    EXPECT_EQ(still.size(), 2u + 15 + 23 + 2);
    const auto moving = ambient_lines({0, 0, 53, 200}, 3, true);
    EXPECT_EQ(moving.size(), still.size() + 33);
    EXPECT_EQ(moving[still.size() + 16].colour, (Rgba{6, 7, 2, 8}));
}

} // namespace
} // namespace varnowlet::gui
