// The benchmark's system calls on Windows.
#include <windows.h>

#include <chrono>
#include <memory>

#include "measure/bench_platform.h"
#include "platform/win32_handle.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Lets older headers build. When CreateWaitableTimerExW rejects the flag, timer_ stays null and
// sleep() falls back to plain_sleep.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace varnowlet::bench_os {

namespace {

// What the last failed call means for a pass that tried to bypass the file cache: volumes that
// do not allow it answer with one of these codes, at opening or at the first transfer.
ScratchFailure failure(FileCache cache) {
    // Read first, before any other call can replace the thread's last error code.
    const DWORD code = GetLastError();
    const bool refusal = code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
                         code == ERROR_INVALID_FUNCTION;
    return cache == FileCache::Bypass && refusal ? ScratchFailure::BypassRefused
                                                 : ScratchFailure::Failed;
}

// Unbuffered I/O needs sector-aligned buffers; VirtualAlloc hands out whole pages.
struct PageDeleter {
    // MEM_RELEASE requires a size of 0 and frees the whole region that VirtualAlloc reserved.
    void operator()(void* block) const { VirtualFree(block, 0, MEM_RELEASE); }
};
using AlignedBlock = std::unique_ptr<std::uint8_t, PageDeleter>;

// Returns null when VirtualAlloc fails; the region starts on a page boundary.
AlignedBlock aligned_block(std::uint64_t bytes) {
    return AlignedBlock(static_cast<std::uint8_t*>(VirtualAlloc(
        nullptr, static_cast<SIZE_T>(bytes), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
}

// Sleep(1) can return in under a millisecond, so a second Sleep(1) follows whenever the clock
// shows less than 1 ms; a return after 0.6 ms sleeps once more.
void plain_sleep() {
    const auto start = std::chrono::steady_clock::now();
    Sleep(1);
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1)) {
        Sleep(1);
    }
}

} // namespace

// The timer is made once per sleeper, so creating it costs nothing inside any timed sleep; the
// handle is null if creation fails.
MillisecondSleeper::MillisecondSleeper()
    : timer_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS)) {}

MillisecondSleeper::~MillisecondSleeper() {
    if (timer_) {
        CloseHandle(timer_);
    }
}

// A due time of -10'000 is 10,000 units of 100 ns, which is 1 ms from now. If setting the timer or
// waiting on it fails, the call falls back to plain_sleep instead of returning early.
void MillisecondSleeper::sleep() {
    if (timer_) {
        LARGE_INTEGER due{};
        due.QuadPart = -10'000; // relative, in 100 ns units
        if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
            return;
        }
    }
    plain_sleep();
}

std::expected<void, ScratchFailure> write_scratch_file(const std::filesystem::path& file,
                                                       std::uint64_t blocks,
                                                       std::uint64_t block_bytes, std::uint8_t fill,
                                                       FileCache cache) {
    auto block = aligned_block(block_bytes);
    if (!block) {
        return std::unexpected(ScratchFailure::Failed);
    }
    FillMemory(block.get(), static_cast<SIZE_T>(block_bytes), fill);
    // With Bypass, FILE_FLAG_NO_BUFFERING skips the file cache and FILE_FLAG_WRITE_THROUGH sends
    // each write on to the disk. A volume that rejects these flags shows up through failure().
    const DWORD flags =
        cache == FileCache::Bypass
            ? FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH
            : FILE_ATTRIBUTE_NORMAL;
    // Share mode 0 keeps other openers out while the file is written, and CREATE_ALWAYS truncates
    // an existing file.
    win32::Handle handle(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, flags, nullptr));
    if (!handle.valid()) {
        return std::unexpected(failure(cache));
    }
    for (std::uint64_t i = 0; i < blocks; ++i) {
        std::uint64_t done = 0;
        while (done < block_bytes) {
            DWORD written = 0;
            // WriteFile may write less than asked, so the inner loop carries on from `done`. A
            // success that writes nothing would loop forever, so it ends the pass as Failed.
            if (!WriteFile(handle.get(), block.get() + done, static_cast<DWORD>(block_bytes - done),
                           &written, nullptr)) {
                return std::unexpected(failure(cache));
            }
            if (written == 0) {
                return std::unexpected(ScratchFailure::Failed);
            }
            done += written;
        }
    }
    // If FlushFileBuffers fails, the handle is never released and the Handle closes it. Otherwise
    // release() passes it to CloseHandle, so the result can be checked and the handle is not
    // closed twice.
    if (!FlushFileBuffers(handle.get()) || !CloseHandle(handle.release())) {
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
    // FILE_FLAG_SEQUENTIAL_SCAN asks for read-ahead in both modes, so the two read passes differ
    // only in the cache bypass.
    const DWORD flags =
        cache == FileCache::Bypass
            ? FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN
            : FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    win32::Handle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, flags, nullptr));
    if (!handle.valid()) {
        return std::unexpected(failure(cache));
    }
    std::uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        // A successful ReadFile that returns 0 bytes marks the end of the file; until then each
        // read's count is added to the total.
        if (!ReadFile(handle.get(), block.get(), static_cast<DWORD>(block_bytes), &got, nullptr)) {
            return std::unexpected(failure(cache));
        }
        if (got == 0) {
            return total;
        }
        total += got;
    }
}

} // namespace varnowlet::bench_os
