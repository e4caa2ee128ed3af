// What the benchmark needs of the operating system; bench_win32.cpp and bench_standin.cpp.
#pragma once

#include <cstdint>
#include <filesystem>

#include "measure/bench.h"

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
// then flushes it to the disk. With FileCache::Bypass the file cache is bypassed, and a volume
// that does not allow that fails with ScratchFailure::BypassRefused.
std::expected<void, ScratchFailure> write_scratch_file(const std::filesystem::path& file,
                                                       std::uint64_t blocks,
                                                       std::uint64_t block_bytes, std::uint8_t fill,
                                                       FileCache cache);

// Reads the whole file in blocks of `block_bytes`, past the file cache with FileCache::Bypass;
// the number of bytes read.
std::expected<std::uint64_t, ScratchFailure>
read_scratch_file(const std::filesystem::path& file, std::uint64_t block_bytes, FileCache cache);

} // namespace varnowlet::bench_os
