// The executable's icon resource holds exactly the seven images of the exported icon file.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/icon_image.h"

namespace varnowlet::gui {
namespace {

std::wstring program_path() {
    std::string path = VARNOWLET_PROGRAM_PATH;
    // Under Wine the build's own path is a Unix path: drive Z: maps the Unix root.
    if (!path.empty() && path.front() == '/') path = "Z:" + path;
    return std::wstring(path.begin(), path.end());
}

std::vector<std::uint8_t> resource_bytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const std::uint8_t*>(LockResource(loaded));
    return {data, data + SizeofResource(module, found)};
}

std::uint32_t read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

TEST(IconResource, EqualsTheIconFileImages) {
    HMODULE module = LoadLibraryExW(program_path().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "cannot open " << VARNOWLET_PROGRAM_PATH;

    std::vector<RgbaImage> images;
    for (const auto n : ico_sizes)
        images.push_back(render_icon(n));
    const auto ico = ico_file(images);

    // The group directory lists the icon images by resource id, in the file's order.
    const auto group = resource_bytes(module, RT_GROUP_ICON, MAKEINTRESOURCEW(1));
    ASSERT_EQ(group.size(), 6u + 14 * images.size());
    for (std::size_t k = 0; k < images.size(); ++k) {
        const std::size_t entry = 6 + 14 * k;
        const std::uint16_t id =
            static_cast<std::uint16_t>(group[entry + 12] | group[entry + 13] << 8);
        const auto image = resource_bytes(module, RT_ICON, MAKEINTRESOURCEW(id));
        const std::size_t dir = 6 + 16 * k;
        const std::uint32_t length = read32(ico, dir + 8);
        const std::uint32_t offset = read32(ico, dir + 12);
        ASSERT_EQ(image.size(), length) << "image " << k;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), ico.begin() + offset)) << "image " << k;
    }
    FreeLibrary(module);
}

} // namespace
} // namespace varnowlet::gui
