/*
 * Rasterises the application icon, a flat-topped hexagon with a rim and a needle, into straight
 * RGBA pixels using 4 x 4 supersampling. It then packs the images into BMP files or into one ICO
 * file holding several sizes. Both formats share info_header and bgra_rows, which write a 40-byte
 * bitmap header and bottom-up BGRA rows; each ICO image also gets an all-zero AND mask. dump_icons
 * renders, encodes and writes each size through write_all, printing every path it writes.
 */
#include "kit/icon_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace varnowlet::gui {
namespace {

// Channels are floats in 0..255, so samples can be averaged before rounding.
struct Colour {
    float r, g, b;
};
constexpr Colour body{16, 18, 21};
constexpr Colour rim{194, 242, 74};
constexpr Colour needle{232, 235, 238};

std::uint8_t round_channel(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

// Values are written little-endian, as both file formats require.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// height is passed apart from n because an ICO entry stores twice the height to cover its mask.
// The size field is n * n * 4, which matches the square images render_icon makes.
void info_header(std::vector<std::uint8_t>& out, std::uint32_t n, std::uint32_t height) {
    put32(out, 40);
    put32(out, n);
    put32(out, height);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, n * n * 4);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
}

// BMP rows run bottom-up, so the last image row is written first, and R and B are swapped into
// BGRA order.
void bgra_rows(std::vector<std::uint8_t>& out, const RgbaImage& image) {
    for (std::uint32_t row = image.height; row-- > 0;)
        for (std::uint32_t col = 0; col < image.width; ++col) {
            const auto* p = &image.pixels[(static_cast<std::size_t>(row) * image.width + col) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
}

std::vector<std::uint8_t> ico_image(const RgbaImage& image) {
    std::vector<std::uint8_t> out;
    info_header(out, image.width, image.height * 2);
    bgra_rows(out, image);
    // Mask rows are padded to 4 bytes: a width of 16 or 24 gives 4 bytes and 48 gives 8. All mask
    // bits are zero, which leaves transparency to the alpha channel.
    const std::size_t mask_row = (image.width + 31) / 32 * 4;
    out.insert(out.end(), mask_row * image.height, 0);
    return out;
}

bool write_all(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    // The stream is checked after close, so a failed write or flush returns false.
    return static_cast<bool>(file);
}

} // namespace

RgbaImage render_icon(std::uint32_t size) {
    RgbaImage image{std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4), size,
                    size};
    const float n = static_cast<float>(size);
    const float c = 0.5f * n;
    const float radius = 0.46f * n;
    // apothem is the distance from the centre to each flat side: the radius times the cosine of 30
    // degrees.
    const float apothem = radius * 0.8660254f;
    // The floors keep the rim and the needle visible at the smallest sizes.
    const float rim_width = std::max(0.11f * radius, 1.0f);
    const float half_thick = std::max(0.24f * radius, 1.6f) * 0.5f;
    // The needle runs from p0, 0.24 radius behind the centre, to p1, 0.62 radius toward the upper
    // right; its direction vector has unit length.
    const float p0x = c - 0.724836f * 0.24f * radius;
    const float p0y = c + 0.68892145f * 0.24f * radius;
    const float p1x = c + 0.724836f * 0.62f * radius;
    const float p1y = c - 0.68892145f * 0.62f * radius;
    const float sx = p1x - p0x;
    const float sy = p1y - p0y;
    const float length2 = sx * sx + sy * sy;
    // The offsets are the centres of a 4 x 4 subgrid, giving 16 samples per pixel.
    constexpr float offsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};

    for (std::uint32_t i = 0; i < size; ++i)
        for (std::uint32_t j = 0; j < size; ++j) {
            float r = 0, g = 0, b = 0;
            int inside = 0;
            for (const float oy : offsets)
                for (const float ox : offsets) {
                    const float x = static_cast<float>(j) + ox;
                    const float y = static_cast<float>(i) + oy;
                    const float dx = x - c;
                    const float dy = y - c;
                    // depth is how far a sample lies inside the hexagon: the apothem minus the
                    // largest distance along its three side normals. It is positive only inside
                    // and shrinks toward the edges.
                    const float depth =
                        apothem - std::max({std::fabs(dy), std::fabs(dy / 2 - 0.8660254f * dx),
                                            std::fabs(dy / 2 + 0.8660254f * dx)});
                    if (depth <= 0) continue;
                    // t is the clamped projection onto the segment, so e is the offset to the
                    // nearest point on it, which makes the needle a round-capped stroke.
                    const float t =
                        std::clamp(((x - p0x) * sx + (y - p0y) * sy) / length2, 0.0f, 1.0f);
                    const float ex = x - (p0x + t * sx);
                    const float ey = y - (p0y + t * sy);
                    // The needle takes priority over the rim, and the rim over the body.
                    const Colour& colour = std::sqrt(ex * ex + ey * ey) <= half_thick ? needle
                                           : depth <= rim_width                       ? rim
                                                                                      : body;
                    r += colour.r;
                    g += colour.g;
                    b += colour.b;
                    ++inside;
                }
            // Pixels with no sample inside stay zero from the allocation, which leaves them fully
            // transparent.
            if (inside == 0) continue;
            auto* p = &image.pixels[(static_cast<std::size_t>(i) * size + j) * 4];
            const float m = static_cast<float>(inside);
            p[0] = round_channel(r / m);
            p[1] = round_channel(g / m);
            p[2] = round_channel(b / m);
            // The colour averages only the samples that fell inside, so it is not premultiplied.
            // Alpha is coverage: 8 of 16 samples gives 127.5, stored as 128.
            p[3] = round_channel(m * 0.0625f * 255.0f);
        }
    return image;
}

std::vector<std::uint8_t> bmp_file(const RgbaImage& image) {
    const std::uint32_t pixel_bytes = image.width * image.height * 4;
    // A 14-byte file header plus the 40-byte info header puts the pixel data at offset 54. The
    // positive height marks the rows as bottom-up, matching bgra_rows.
    std::vector<std::uint8_t> out{'B', 'M'};
    put32(out, 54 + pixel_bytes);
    put32(out, 0);
    put32(out, 54);
    info_header(out, image.width, image.height);
    bgra_rows(out, image);
    return out;
}

std::vector<std::uint8_t> ico_file(const std::vector<RgbaImage>& images) {
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    // The header is reserved 0, type 1 for an icon, then the image count.
    put16(out, static_cast<std::uint32_t>(images.size()));
    std::vector<std::vector<std::uint8_t>> bodies;
    for (const auto& image : images)
        bodies.push_back(ico_image(image));
    // The bodies follow the 6-byte header and one 16-byte directory entry per image; with seven
    // images the first body starts at 118.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t k = 0; k < images.size(); ++k) {
        // A width byte holds at most 255, and 0 stands for 256.
        const auto side = static_cast<std::uint8_t>(images[k].width >= 256 ? 0 : images[k].width);
        out.insert(out.end(), {side, side, 0, 0});
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(bodies[k].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(bodies[k].size());
    }
    for (const auto& body_bytes : bodies)
        out.insert(out.end(), body_bytes.begin(), body_bytes.end());
    return out;
}

void dump_icons(const std::filesystem::path& folder) {
    std::error_code error;
    // On an error nothing is written. Any later failed write also stops quietly, after the paths
    // already printed.
    std::filesystem::create_directories(folder, error);
    if (error) return;
    for (const std::uint32_t n : bmp_sizes) {
        // The platform's own separator: a backslash inside a Linux file name would be wrong.
        const auto path = folder / ("icon-" + std::to_string(n) + ".bmp");
        if (!write_all(path, bmp_file(render_icon(n)))) return;
        std::printf("%s\n", path.string().c_str());
    }
    std::vector<RgbaImage> images;
    for (const std::uint32_t n : ico_sizes)
        images.push_back(render_icon(n));
    const auto path = folder / "varnowlet.ico";
    if (!write_all(path, ico_file(images))) return;
    std::printf("%s\n", path.string().c_str());
    std::fflush(stdout);
}

} // namespace varnowlet::gui
