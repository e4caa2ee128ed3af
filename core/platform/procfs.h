// Reading /proc for the stand-in: processes and the whole system. Linux only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnowlet::procfs {

// A small file read whole in one go (files in /proc have no size to ask for).
std::optional<std::string> read_text(const std::string& path);

// A file that fits the buffer, read with one call (enough for these generated files); none
// when it cannot be read or does not fit.
std::optional<std::string_view> read_small(const char* path, std::span<char> buffer);

// The fields of /proc/<pid>/stat that the platform layer uses.
struct Stat {
    std::string comm;
    std::uint32_t ppid = 0;
    std::uint64_t utime = 0; // clock ticks
    std::uint64_t stime = 0;
    long nice = 0;
    std::uint64_t start_time = 0; // clock ticks since boot
    std::uint32_t policy = 0;
};
std::optional<Stat> parse_stat(std::string_view text);
std::optional<Stat> read_stat(std::uint32_t pid);
std::optional<std::string> exe_path(std::uint32_t pid);
// Calls f(pid, stat) for every process that /proc lists and that is still there when read.
void for_each_process(const std::function<void(std::uint32_t, const Stat&)>& f);
// The number of processes /proc lists, none of them read.
std::size_t count_processes();
// The executable's file name, else the kernel's short name of the process.
std::string process_name(const Stat& stat, const std::optional<std::string>& path);
std::uint64_t ticks_to_100ns(std::uint64_t ticks);

// Windows priority classes over nice values.
std::uint32_t priority_class_of(long nice, std::uint32_t policy);
// None for a value that is not a priority class.
std::optional<long> nice_of(std::uint32_t priority_class);

} // namespace varnowlet::procfs
