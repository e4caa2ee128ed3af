// The font atlas over the Debian faces the stand-in names (installed by install-deps.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string_view>

#include <imgui.h>

#include "kit/theme.h"
#include "shell/app.h"
#include "shell/fonts.h"
#include "support/support.h"

namespace varnowlet::gui {
namespace {

using platform::FontScript;

// Text for note(): one line that mixes several scripts, and ends with a sign every family already
// holds before any refresh.
constexpr std::string_view every_script =
    "\u014Ckami \u0395\u03bb\u03bb\u03ac\u03b4\u03b1 \u041c\u043e\u0441\u043a\u0432\u0430 "
    "\u539f\u795e \u3042\u30a2 \ud55c\uad6d\uc5b4 \u26a0";
// One code point from each script in every_script except that final sign; after a refresh each
// family must hold all of them.
constexpr ImWchar samples[] = {0x014C, 0x03BB, 0x041C, 0x539F, 0x3042, 0x30A2, 0xD55C};
// Unassigned in Unicode: no face has it.
constexpr std::string_view nowhere = "\u0378";

// Each test gets a fresh toolkit context, so one test's atlas never reaches the next.
class FontBookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override {
        // The book is dropped before the context it built fonts into is destroyed.
        book_.reset();
        ImGui::DestroyContext(context_);
    }
    // Builds the atlas once at scale 1 and keeps the book alive in book_ until TearDown.
    FontBook& make(FontSources sources) {
        book_ = std::make_unique<FontBook>(std::move(sources));
        book_->build(1);
        return *book_;
    }
    // Finds a loaded font by the name in its config, or null when no font has that name.
    static ImFont* loaded(std::string_view name) {
        for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
            if (font->ConfigData && std::string_view(font->ConfigData->Name) == name) return font;
        return nullptr;
    }
    // Records text as drawn with the atlas's first font, the way a frame would before refresh()
    // runs.
    static void note(std::string_view text) {
        glyph_record()->note(*ImGui::GetIO().Fonts->Fonts[0], text);
    }

    ImGuiContext* context_ = nullptr;
    std::unique_ptr<FontBook> book_;
};

// Before anything is noted, refresh() has nothing to add; after one noted text it grows all three
// families.
TEST_F(FontBookTest, GrowsEveryFamilyByTheMissedGlyphsFromTheFallbackFaces) {
    FontBook& book = make(system_font_sources());
    for (const char* family : {"display", "body", "mono"}) {
        ASSERT_NE(loaded(family), nullptr) << family;
        EXPECT_EQ(loaded(family)->FindGlyphNoFallback(0x539F), nullptr);
        // Never "?": the replacement character exists in every family, display included.
        EXPECT_EQ(loaded(family)->FallbackChar, 0xFFFD) << family;
        EXPECT_NE(loaded(family)->FindGlyphNoFallback(0x26A0), nullptr) << family;
    }
    EXPECT_FALSE(book.refresh());

    note(every_script);
    EXPECT_TRUE(book.refresh());
    for (const char* family : {"display", "body", "mono"})
        for (const ImWchar c : samples)
            EXPECT_NE(loaded(family)->FindGlyphNoFallback(c), nullptr) << family << " " << c;
    // The body family stays the toolkit's default font after the rebuild.
    EXPECT_EQ(ImGui::GetIO().FontDefault, loaded("body"));

    // The same texts on the next frames cost no rebuild.
    note(every_script);
    EXPECT_FALSE(book.refresh());
}

// A code point that no face holds is still recorded in asked(), so noting it again costs no second
// rebuild.
TEST_F(FontBookTest, ACodePointNoFaceHasIsTriedOnceNotEveryFrame) {
    FontBook& book = make(system_font_sources());
    note(nowhere);
    EXPECT_TRUE(book.refresh());
    EXPECT_EQ(loaded("body")->FindGlyphNoFallback(0x0378), nullptr);
    EXPECT_TRUE(book.asked().contains(0x0378));
    note(nowhere);
    EXPECT_FALSE(book.refresh());
}

// Text in two scripts other than CJK leaves the CJK fallback face unread; only a noted CJK
// character makes the book hold its file.
TEST_F(FontBookTest, AScriptFaceIsReadOnlyOnceItsScriptIsShown) {
    const FontSources sources = system_font_sources();
    const auto cjk = std::find_if(sources.fallbacks.begin(), sources.fallbacks.end(),
                                  [](const auto& f) { return f.script == FontScript::Cjk; });
    ASSERT_NE(cjk, sources.fallbacks.end());
    FontBook& book = make(sources);
    note("\u0416 \u03a9");
    book.refresh();
    EXPECT_FALSE(book.holds(cjk->path));
    note("\u539f");
    book.refresh();
    EXPECT_TRUE(book.holds(cjk->path));
}

// Only a face of ten million bytes or more counts here, which this test takes as the CJK face.
TEST_F(FontBookTest, EveryFamilyReadsTheOneCopyOfAFallbackFace) {
    FontBook& book = make(system_font_sources());
    note("\u539f");
    ASSERT_TRUE(book.refresh());
    std::set<const void*> cjk_data;
    int cjk_configs = 0;
    for (const ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData) {
        if (config.FontDataSize < 10'000'000) continue;
        ++cjk_configs;
        cjk_data.insert(config.FontData);
        // The toolkit frees only what it owns; the book keeps the bytes.
        EXPECT_FALSE(config.FontDataOwnedByAtlas);
    }
    EXPECT_EQ(cjk_configs, 4); // the toolkit's font and the three families
    // Four configs but one pointer: all of them read the same bytes, loaded once.
    EXPECT_EQ(cjk_data.size(), 1u);
}

// With every family path pointing at no file, no family loads and the fallbacks go to the
// toolkit's own font instead.
TEST_F(FontBookTest, WithoutTheFamilyFilesTheToolkitFontGetsTheFallbacks) {
    FontSources sources = system_font_sources();
    for (auto& family : sources.families)
        family.path = "/nonexistent/face.ttf";
    FontBook& book = make(sources);
    EXPECT_EQ(loaded("body"), nullptr);
    // Only the toolkit's default font is left in the atlas.
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    note("\u539f\u795e");
    EXPECT_TRUE(book.refresh());
    EXPECT_NE(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(0x539F), nullptr);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FallbackChar, 0xFFFD);
}

// At scale 1 each family's drawn size (FontSize times Scale) equals its text style's size.
TEST_F(FontBookTest, TheFamiliesDrawTheToolkitsWidgetsInTheirTextStyles) {
    make(system_font_sources());
    EXPECT_FLOAT_EQ(loaded("body")->FontSize * loaded("body")->Scale, 13.5f);
    EXPECT_FLOAT_EQ(loaded("mono")->FontSize * loaded("mono")->Scale, 12.0f);
    EXPECT_FLOAT_EQ(loaded("display")->FontSize * loaded("display")->Scale, 22.0f);
    // A scale rasterises larger and keeps the styles' proportions.
    book_->build(1.5f);
    // At scale 1.5, body is rasterised at 27, so its Scale must be 0.75 for a drawn size of 20.25,
    // which is 13.5 times 1.5.
    EXPECT_FLOAT_EQ(loaded("body")->FontSize, 27.0f);
    EXPECT_FLOAT_EQ(loaded("body")->FontSize * loaded("body")->Scale, 13.5f * 1.5f);
}

} // namespace
} // namespace varnowlet::gui

namespace varnowlet::gui {
namespace {

// The App with its own fonts in a toolkit context without a renderer.
class AppFontsTest : public testing::DataFolderTest {
  protected:
    // A real App in a toolkit context with no renderer; background scans are off, so the games
    // list is only what the test sets.
    void SetUp() override {
        DataFolderTest::SetUp();
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1380, 880};
        AppStart start;
        // The App reads time from now_, which only frame() moves forward.
        start.clock = [this] { return now_; };
        start.start_background_scans = false;
        app_ = std::make_unique<App>(std::move(start));
    }
    void TearDown() override {
        app_.reset();
        ImGui::DestroyContext(context_);
        DataFolderTest::TearDown();
    }
    // Each frame advances the clock by 16 ms and runs one full update between NewFrame and Render.
    void frame() {
        now_ += std::chrono::milliseconds(16);
        ImGui::GetIO().DeltaTime = 0.016f;
        ImGui::NewFrame();
        app_->update(FrameInput{true, -1, {}});
        ImGui::Render();
    }

    ImGuiContext* context_ = nullptr;
    Instant now_{std::chrono::hours(1)};
    std::unique_ptr<App> app_;
};

// The title's CJK glyphs are absent from the body font until the App refreshes its fonts after
// drawing the title.
TEST_F(AppFontsTest, AGameTitleShownInANewScriptGrowsTheAtlasOnTheNextFrame) {
    GameEntry game;
    game.id = "gog:1";
    game.name = "\u539f\u795e";
    game.launcher = "GOG";
    app_->games = {game};
    app_->games_scanning = false;
    app_->screen = Screen::Games;
    ImFont* body = family_font(Family::Body);
    ASSERT_EQ(body->FindGlyphNoFallback(0x539F), nullptr);

    frame();
    // A frame that met glyphs missing from the atlas asks for the next frame at once.
    EXPECT_EQ(app_->repaint_after(), std::chrono::milliseconds(0));
    ASSERT_TRUE(app_->refresh_fonts(1.0f));
    // Fetched again, since the rebuild replaces the family's font object.
    body = family_font(Family::Body);
    EXPECT_NE(body->FindGlyphNoFallback(0x539F), nullptr);
    EXPECT_NE(body->FindGlyphNoFallback(0x795E), nullptr);

    // Drawn again from the grown atlas: nothing more to add, no frame forced.
    frame();
    // After the second frame no glyph is missing, so nothing is queued and refresh_fonts reports
    // no rebuild.
    EXPECT_FALSE(app_->fonts()->wants_rebuild());
    EXPECT_FALSE(app_->refresh_fonts(1.0f));
}

} // namespace
} // namespace varnowlet::gui
