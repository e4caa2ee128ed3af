#include "shell/fonts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "kit/theme.h"
#include "platform/api.h"

namespace varnowlet::gui {
namespace {

using platform::FontScript;

// Latin, the dashes and middle dot, arrows, the warning sign and the replacement character.
constexpr ImWchar base_ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2010, 0x2027, 0x2190,
                                   0x2193, 0x26A0, 0x26A0, 0xFFFD, 0xFFFD, 0};

constexpr std::array<std::pair<ImWchar, ImWchar>, 11> cjk_blocks{{
    {0x2E80, 0x2FDF}, // radicals
    {0x3000, 0x30FF}, // punctuation, hiragana, katakana
    {0x3100, 0x312F}, // bopomofo
    {0x31A0, 0x31FF}, // bopomofo extended, strokes, katakana extensions
    {0x3200, 0x33FF}, // enclosed letters, compatibility
    {0x3400, 0x4DBF}, // extension A
    {0x4E00, 0x9FFF}, // unified ideographs
    {0xF900, 0xFAFF}, // compatibility ideographs
    {0xFE30, 0xFE4F}, // compatibility forms
    {0xFF00, 0xFFEF}, // half and full width forms
    {0x3190, 0x319F}, // kanbun
}};
constexpr std::array<std::pair<ImWchar, ImWchar>, 4> hangul_blocks{{
    {0x1100, 0x11FF},
    {0x3130, 0x318F},
    {0xA960, 0xA97F},
    {0xAC00, 0xD7FF},
}};

template <std::size_t N>
bool in_blocks(const std::array<std::pair<ImWchar, ImWchar>, N>& blocks, ImWchar c) {
    return std::any_of(blocks.begin(), blocks.end(),
                       [c](const auto& block) { return c >= block.first && c <= block.second; });
}

struct FamilySize {
    float baked; // rasterised size at scale 1; drawing scales it to the kit's sizes
    TextStyle style;
};

// Baked once per family, large enough that the kit's sizes scale down from it.
FamilySize family_size(std::string_view family) {
    if (family == "display") return {34, TextStyle::Heading};
    if (family == "body") return {18, TextStyle::Body};
    return {16, TextStyle::Monospace};
}

constexpr float toolkit_default_size = 13;

// The toolkit copies font bytes it does not own on every add (a CJK collection is 20 MB, added
// once per family): it is told it owns them for the add, which then copies nothing, and that
// it does not afterwards, so it never frees them. The bytes stay shared in the FontBook.
ImFont* add_shared_face(ImFontAtlas& atlas, const std::string& bytes, ImFontConfig config,
                        float size_pixels, const ImWchar* ranges) {
    config.FontDataOwnedByAtlas = true;
    ImFont* font =
        atlas.AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()),
                                   size_pixels, &config, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

} // namespace

FontSources system_font_sources() {
    return {platform::font_files(), platform::fallback_font_files()};
}

bool in_script(FontScript script, ImWchar code_point) {
    switch (script) {
    case FontScript::Any:
        return true;
    case FontScript::Cjk:
        return in_blocks(cjk_blocks, code_point);
    case FontScript::Hangul:
        return in_blocks(hangul_blocks, code_point);
    }
    return false;
}

std::vector<ImWchar> glyph_ranges(std::span<const ImWchar> extra) {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(base_ranges);
    for (const ImWchar c : extra)
        builder.AddChar(c);
    ImVector<ImWchar> built;
    builder.BuildRanges(&built);
    return {built.begin(), built.end()};
}

std::vector<ImWchar> script_ranges(FontScript script, std::span<const ImWchar> ranges) {
    if (script == FontScript::Any) return {ranges.begin(), ranges.end()};
    ImFontGlyphRangesBuilder builder;
    for (std::size_t i = 0; i + 1 < ranges.size() && ranges[i] != 0; i += 2)
        for (unsigned c = ranges[i]; c <= ranges[i + 1]; ++c)
            if (in_script(script, static_cast<ImWchar>(c)))
                builder.AddChar(static_cast<ImWchar>(c));
    ImVector<ImWchar> built;
    builder.BuildRanges(&built);
    if (built.Size <= 1) return {};
    return {built.begin(), built.end()};
}

FontBook::FontBook(FontSources sources) : sources_(std::move(sources)) {
    set_glyph_record(&misses_);
}

FontBook::~FontBook() {
    if (glyph_record() == &misses_) set_glyph_record(nullptr);
}

bool FontBook::holds(const std::filesystem::path& file) const {
    const auto found = bytes_.find(file);
    return found != bytes_.end() && found->second.has_value();
}

const std::string* FontBook::face_bytes(const std::filesystem::path& file) {
    auto found = bytes_.find(file);
    if (found == bytes_.end()) {
        std::optional<std::string> bytes;
        if (auto read = platform::read_file(file); read && !read->empty()) bytes = std::move(*read);
        found = bytes_.emplace(file, std::move(bytes)).first;
    }
    return found->second ? &*found->second : nullptr;
}

const ImWchar* FontBook::keep(std::vector<ImWchar> ranges) {
    return ranges_.emplace_back(std::move(ranges)).data();
}

void FontBook::merge_fallbacks(ImFontAtlas& atlas, float size_pixels,
                               std::span<const ImWchar> ranges) {
    for (const auto& face : sources_.fallbacks) {
        auto wanted = script_ranges(face.script, ranges);
        if (wanted.empty()) continue; // its file is not even read
        const std::string* bytes = face_bytes(face.path);
        if (!bytes) continue;
        ImFontConfig config;
        config.MergeMode = true;
        config.FontNo = face.face;
        config.OversampleH = 2;
        std::strncpy(config.Name, "fallback", sizeof config.Name - 1);
        add_shared_face(atlas, *bytes, config, size_pixels, keep(std::move(wanted)));
    }
}

void FontBook::build(float scale) {
    scale_ = scale;
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    ranges_.clear();
    io.FontDefault = nullptr;
    const std::vector<ImWchar> extra(asked_.begin(), asked_.end());
    const std::vector<ImWchar> ranges = glyph_ranges(extra);

    // The toolkit's own font stays first, behind the loaded families.
    ImFontConfig toolkit;
    toolkit.SizePixels = toolkit_default_size * scale;
    atlas.AddFontDefault(&toolkit);
    merge_fallbacks(atlas, toolkit.SizePixels, ranges);

    std::vector<std::pair<ImFont*, float>> styled;
    for (const auto& file : sources_.families) {
        const std::string* bytes = face_bytes(file.path);
        if (!bytes) continue;
        const FamilySize size = family_size(file.family);
        ImFontConfig config;
        std::strncpy(config.Name, file.family, sizeof config.Name - 1);
        config.OversampleH = 2;
        ImFont* font = add_shared_face(atlas, *bytes, config, size.baked * scale, keep(ranges));
        merge_fallbacks(atlas, size.baked * scale, ranges);
        if (!font) continue;
        styled.emplace_back(font, text_style(size.style).size / size.baked);
        if (std::string_view(file.family) == "body") io.FontDefault = font;
    }
    atlas.Build();
    // Rasterised at the scaled size, drawn back at the size in toolkit points.
    io.FontGlobalScale = 1.0f / scale;
    // The toolkit's own widgets draw a family in its text style's size.
    for (const auto& [font, font_scale] : styled)
        font->Scale = font_scale;
}

bool FontBook::wants_rebuild() const {
    return std::any_of(misses_.recorded().begin(), misses_.recorded().end(),
                       [this](ImWchar c) { return !asked_.contains(c); });
}

bool FontBook::refresh() {
    if (misses_.empty()) return false;
    bool grown = false;
    for (const ImWchar c : misses_.take())
        grown = asked_.insert(c).second || grown;
    if (grown) build(scale_);
    return grown;
}

} // namespace varnowlet::gui
