// The program's font atlas: the three families from the system's files, each backed per code
// point by fallback faces, holding the base glyphs plus those the drawn texts asked for.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "kit/glyphs.h"
#include "platform/shell_support.h"

namespace varnowlet::gui {

struct FontSources {
    std::vector<platform::FontFile> families;
    std::vector<platform::FallbackFont> fallbacks;
};
FontSources system_font_sources();

// Whether a fallback face of that script is asked for the code point.
bool in_script(platform::FontScript script, ImWchar code_point);
// The toolkit's range list (inclusive pairs, zero-terminated) of the base glyphs and extra.
std::vector<ImWchar> glyph_ranges(std::span<const ImWchar> extra);
// The same list cut to the code points a face of the script is asked for.
std::vector<ImWchar> script_ranges(platform::FontScript script, std::span<const ImWchar> ranges);

class FontBook {
  public:
    // Registers its miss record with the current toolkit context.
    explicit FontBook(FontSources sources);
    ~FontBook();
    FontBook(const FontBook&) = delete;
    FontBook& operator=(const FontBook&) = delete;

    // Builds the toolkit's atlas anew, rasterised at scale (1: the logical sizes), with every
    // code point asked for so far. The renderer's font texture must be made again after it.
    void build(float scale);
    // Between frames: takes the misses noted since the last call and builds again at the same
    // scale when one was never asked for before. True when the atlas was rebuilt.
    bool refresh();
    // Whether the misses noted since the last refresh hold a code point never asked for.
    bool wants_rebuild() const;

    float scale() const { return scale_; }
    // Every code point beyond the base set that was asked for, found in a face or not.
    const std::set<ImWchar>& asked() const { return asked_; }
    // Whether the bytes of that file are held (a face is read only once it is needed).
    bool holds(const std::filesystem::path& file) const;

  private:
    const std::string* face_bytes(const std::filesystem::path& file);
    void merge_fallbacks(ImFontAtlas& atlas, float size_pixels, std::span<const ImWchar> ranges);
    const ImWchar* keep(std::vector<ImWchar> ranges);

    FontSources sources_;
    GlyphMisses misses_;
    std::set<ImWchar> asked_;
    float scale_ = 1;
    std::map<std::filesystem::path, std::optional<std::string>> bytes_;
    // The atlas keeps pointers into these until it is cleared.
    std::deque<std::vector<ImWchar>> ranges_;
};

} // namespace varnowlet::gui
