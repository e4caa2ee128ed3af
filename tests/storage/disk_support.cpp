/*
 * Writes a file of exactly size bytes: head's bytes first, then resize_file extends the file so
 * the rest reads as zero.
 */
#include <fstream>

#include "storage/disk_support.h"

namespace varnowlet::testing {

void make_file(const std::filesystem::path& file, std::uint64_t size, std::string_view head) {
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // At most size bytes of head are written, so a long head never makes the file bigger than
        // asked.
        out.write(head.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(head.size(), size)));
    }
    std::filesystem::resize_file(file, size);
}

} // namespace varnowlet::testing
