// Build-time tool: writes the seven-size icon file that the Windows executable carries as its
// icon resource. It is built for the build machine, so a cross build can run it.
#include <cstdio>
#include <fstream>

#include "kit/icon_image.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon_tool OUTPUT.ico\n");
        return 2;
    }
    std::vector<varnowlet::gui::RgbaImage> images;
    for (const auto n : varnowlet::gui::ico_sizes)
        images.push_back(varnowlet::gui::render_icon(n));
    const auto bytes = varnowlet::gui::ico_file(images);
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    return file ? 0 : 1;
}
