// What the benchmark needs of the operating system; bench_win32.cpp and bench_standin.cpp.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/api.h"

namespace varnowlet::bench_os {

// Sleeps about one millisecond with the finest timer the system offers; holds that timer for
// as long as it lives, so its creation stays outside the timed sleeps.
class MillisecondSleeper {
  public:
    MillisecondSleeper();
    MillisecondSleeper(const MillisecondSleeper&) = delete;
    MillisecondSleeper& operator=(const MillisecondSleeper&) = delete;
    ~MillisecondSleeper();
    void sleep();

  private:
    void* timer_ = nullptr;
};

// Creates or truncates the file and writes `blocks` blocks of `block_bytes` bytes of `fill`,
// bypassing the file cache where the file system allows it, then flushes it to the disk.
OsResult<void> write_scratch_file(const std::filesystem::path& file, std::uint64_t blocks,
                                  std::uint64_t block_bytes, std::uint8_t fill);

// Reads the whole file past the file cache in blocks of `block_bytes`; the number of bytes read.
OsResult<std::uint64_t> read_scratch_file(const std::filesystem::path& file,
                                          std::uint64_t block_bytes);

} // namespace varnowlet::bench_os
