// The benchmark's system calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "measure/bench_platform.h"
#include "platform/posix_fd.h"

namespace varnowlet::bench_os {

namespace {

using posix::errno_error;
using posix::FileDescriptor;

constexpr std::size_t direct_alignment = 4096;

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
using AlignedBlock = std::unique_ptr<std::uint8_t[], FreeDeleter>;

AlignedBlock aligned_block(std::uint64_t bytes) {
    void* block = nullptr;
    if (posix_memalign(&block, direct_alignment, static_cast<std::size_t>(bytes)) != 0) {
        return nullptr;
    }
    return AlignedBlock(static_cast<std::uint8_t*>(block));
}

// O_DIRECT bypasses the page cache; file systems that refuse it get a plain descriptor whose
// cached pages are dropped before reading instead.
int open_direct(const std::filesystem::path& file, int flags, bool& direct) {
    direct = true;
    int fd = ::open(file.c_str(), flags | O_DIRECT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EINVAL) {
        direct = false;
        fd = ::open(file.c_str(), flags | O_CLOEXEC, 0644);
    }
    return fd;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

MillisecondSleeper::MillisecondSleeper() = default;
MillisecondSleeper::~MillisecondSleeper() = default;

void MillisecondSleeper::sleep() {
    timespec due{0, 1'000'000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &due, &due) == EINTR) {
    }
}

OsResult<void> write_scratch_file(const std::filesystem::path& file, std::uint64_t blocks,
                                  std::uint64_t block_bytes, std::uint8_t fill) {
    auto block = aligned_block(block_bytes);
    if (!block) {
        return std::unexpected(errno_error(ENOMEM));
    }
    std::memset(block.get(), fill, static_cast<std::size_t>(block_bytes));
    bool direct = false;
    FileDescriptor fd(open_direct(file, O_WRONLY | O_CREAT | O_TRUNC, direct));
    if (fd.get() < 0) {
        return std::unexpected(errno_error(errno));
    }
    for (std::uint64_t i = 0; i < blocks; ++i) {
        if (!write_all(fd.get(), block.get(), static_cast<std::size_t>(block_bytes))) {
            return std::unexpected(errno_error(errno));
        }
    }
    if (::fsync(fd.get()) != 0) {
        return std::unexpected(errno_error(errno));
    }
    if (!direct) {
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    if (!fd.close()) {
        return std::unexpected(errno_error(errno));
    }
    return {};
}

OsResult<std::uint64_t> read_scratch_file(const std::filesystem::path& file,
                                          std::uint64_t block_bytes) {
    auto block = aligned_block(block_bytes);
    if (!block) {
        return std::unexpected(errno_error(ENOMEM));
    }
    bool direct = false;
    FileDescriptor fd(open_direct(file, O_RDONLY, direct));
    if (fd.get() < 0) {
        return std::unexpected(errno_error(errno));
    }
    if (!direct) {
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), block.get(), static_cast<std::size_t>(block_bytes));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::unexpected(errno_error(errno));
        }
        if (got == 0) {
            return total;
        }
        total += static_cast<std::uint64_t>(got);
    }
}

} // namespace varnowlet::bench_os
