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

using posix::FileDescriptor;

// Every transfer buffer is aligned to this boundary, so one buffer serves both cache modes;
// O_DIRECT transfers need aligned memory.
constexpr std::size_t direct_alignment = 4096;

// Memory from posix_memalign must be released with free, not delete[], so the unique_ptr carries
// this deleter.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
using AlignedBlock = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Returns null when posix_memalign fails, and callers report that as ScratchFailure::Failed. The
// size is used as given and not rounded up.
AlignedBlock aligned_block(std::uint64_t bytes) {
    void* block = nullptr;
    if (posix_memalign(&block, direct_alignment, static_cast<std::size_t>(bytes)) != 0) {
        return nullptr;
    }
    return AlignedBlock(static_cast<std::uint8_t*>(block));
}

// O_DIRECT bypasses the page cache. Without it the cached pages are dropped where the system
// allows, which is only a hint.
int open_scratch(const std::filesystem::path& file, int flags, FileCache cache) {
    // O_CLOEXEC keeps the descriptor out of any child process; the 0644 mode matters only when
    // O_CREAT makes a new file.
    const int direct = cache == FileCache::Bypass ? O_DIRECT : 0;
    return ::open(file.c_str(), flags | direct | O_CLOEXEC, 0644);
}

// File systems that do not allow O_DIRECT refuse it with EINVAL, at opening or at the first
// transfer.
ScratchFailure failure(FileCache cache) {
    // Reads errno, so it must be called straight after the failing open, write or read, before
    // another call can overwrite errno.
    return cache == FileCache::Bypass && errno == EINVAL ? ScratchFailure::BypassRefused
                                                         : ScratchFailure::Failed;
}

// write may accept fewer bytes than asked, so the loop carries on from where it stopped. EINTR is
// retried. A zero-byte write sets errno to EIO, so failure() reports Failed rather than a bypass
// refusal.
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
    // clock_nanosleep returns the error number instead of setting errno. With a relative wait it
    // stores the time left in due, so an interrupted sleep resumes with only the remainder and the
    // total stays near 1 ms.
    timespec due{0, 1'000'000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &due, &due) == EINTR) {
    }
}

std::expected<void, ScratchFailure> write_scratch_file(const std::filesystem::path& file,
                                                       std::uint64_t blocks,
                                                       std::uint64_t block_bytes, std::uint8_t fill,
                                                       FileCache cache) {
    auto block = aligned_block(block_bytes);
    if (!block) {
        return std::unexpected(ScratchFailure::Failed);
    }
    // One block is filled once and written `blocks` times; for example, 256 blocks of 1 MiB make a
    // 256 MiB file.
    std::memset(block.get(), fill, static_cast<std::size_t>(block_bytes));
    FileDescriptor fd(open_scratch(file, O_WRONLY | O_CREAT | O_TRUNC, cache));
    if (fd.get() < 0) {
        return std::unexpected(failure(cache));
    }
    for (std::uint64_t i = 0; i < blocks; ++i) {
        if (!write_all(fd.get(), block.get(), static_cast<std::size_t>(block_bytes))) {
            return std::unexpected(failure(cache));
        }
    }
    // Flushing inside the write pass makes its timing include the trip to the disk.
    if (::fsync(fd.get()) != 0) {
        return std::unexpected(ScratchFailure::Failed);
    }
    // The pages are clean only after fsync, so only then can the hint drop them and force a later
    // cached read back to the disk. The hint's result is ignored.
    if (cache == FileCache::Use) {
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    // close can report a write error that the kernel deferred, so its result counts as well.
    if (!fd.close()) {
        return std::unexpected(ScratchFailure::Failed);
    }
    return {};
}

std::expected<std::uint64_t, ScratchFailure>
read_scratch_file(const std::filesystem::path& file, std::uint64_t block_bytes, FileCache cache) {
    auto block = aligned_block(block_bytes);
    if (!block) {
        return std::unexpected(ScratchFailure::Failed);
    }
    FileDescriptor fd(open_scratch(file, O_RDONLY, cache));
    if (fd.get() < 0) {
        return std::unexpected(failure(cache));
    }
    // Drops whatever the write pass left cached, so even a cached read starts from the disk where
    // the system honours the hint.
    if (cache == FileCache::Use) {
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    std::uint64_t total = 0;
    for (;;) {
        // Reads until read returns 0 at end of file and adds up short reads as they come: a 3 MiB
        // file read in 1 MiB blocks takes three reads and totals 3145728 bytes.
        const ssize_t got = ::read(fd.get(), block.get(), static_cast<std::size_t>(block_bytes));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::unexpected(failure(cache));
        }
        if (got == 0) {
            return total;
        }
        total += static_cast<std::uint64_t>(got);
    }
}

} // namespace varnowlet::bench_os
