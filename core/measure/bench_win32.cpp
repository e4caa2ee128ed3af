// The benchmark's system calls on Windows.
#include <windows.h>

#include <chrono>
#include <memory>

#include "measure/bench_platform.h"
#include "platform/win32_handle.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace varnowlet::bench_os {

namespace {

OsError last_error() { return os_error(GetLastError()); }

// Unbuffered I/O needs sector-aligned buffers; VirtualAlloc hands out whole pages.
struct PageDeleter {
    void operator()(void* block) const { VirtualFree(block, 0, MEM_RELEASE); }
};
using AlignedBlock = std::unique_ptr<std::uint8_t, PageDeleter>;

AlignedBlock aligned_block(std::uint64_t bytes) {
    return AlignedBlock(static_cast<std::uint8_t*>(VirtualAlloc(
        nullptr, static_cast<SIZE_T>(bytes), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
}

void plain_sleep() {
    const auto start = std::chrono::steady_clock::now();
    Sleep(1);
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1)) {
        Sleep(1);
    }
}

} // namespace

MillisecondSleeper::MillisecondSleeper()
    : timer_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS)) {}

MillisecondSleeper::~MillisecondSleeper() {
    if (timer_) {
        CloseHandle(timer_);
    }
}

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

OsResult<void> write_scratch_file(const std::filesystem::path& file, std::uint64_t blocks,
                                  std::uint64_t block_bytes, std::uint8_t fill) {
    auto block = aligned_block(block_bytes);
    if (!block) {
        return std::unexpected(last_error());
    }
    FillMemory(block.get(), static_cast<SIZE_T>(block_bytes), fill);
    win32::Handle handle(CreateFileW(
        file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!handle.valid()) {
        return std::unexpected(last_error());
    }
    for (std::uint64_t i = 0; i < blocks; ++i) {
        std::uint64_t done = 0;
        while (done < block_bytes) {
            DWORD written = 0;
            if (!WriteFile(handle.get(), block.get() + done, static_cast<DWORD>(block_bytes - done),
                           &written, nullptr)) {
                return std::unexpected(last_error());
            }
            if (written == 0) {
                return std::unexpected(os_error(ERROR_WRITE_FAULT));
            }
            done += written;
        }
    }
    if (!FlushFileBuffers(handle.get())) {
        return std::unexpected(last_error());
    }
    if (!CloseHandle(handle.release())) {
        return std::unexpected(last_error());
    }
    return {};
}

OsResult<std::uint64_t> read_scratch_file(const std::filesystem::path& file,
                                          std::uint64_t block_bytes) {
    auto block = aligned_block(block_bytes);
    if (!block) {
        return std::unexpected(last_error());
    }
    win32::Handle handle(CreateFileW(
        file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle.valid()) {
        return std::unexpected(last_error());
    }
    std::uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle.get(), block.get(), static_cast<DWORD>(block_bytes), &got, nullptr)) {
            return std::unexpected(last_error());
        }
        if (got == 0) {
            return total;
        }
        total += got;
    }
}

} // namespace varnowlet::bench_os
