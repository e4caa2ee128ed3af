/*
 * Reads process information from the /proc file system. read_text fetches a generated file whole,
 * parse_stat turns /proc/<pid>/stat into a Stat, and for_each_process walks the numeric folders of
 * /proc, passing each pid with its parsed stat to a callback. process_name prefers the file name
 * of the executable link over the stat name. The remaining helpers convert clock ticks to 100-ns
 * units and map nice values and scheduling policies to and from priority classes.
 */
#include "procfs.h"

#include <array>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "api.h"

namespace varnowlet::procfs {

// Gives nullopt when the file cannot be opened or any read fails; an empty file gives an empty
// string.
std::optional<std::string> read_text(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        // For a file of exactly 8192 bytes, two full reads are followed by a third that returns 0,
        // which counts as short and ends the loop.
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
        // A short read is the end of these generated files; it saves a read per file.
        if (static_cast<std::size_t>(got) < buffer.size()) {
            break;
        }
    }
    ::close(fd);
    return text;
}

std::optional<Stat> parse_stat(const std::string &text) {
    // The name sits in parentheses and may itself hold blanks and parentheses.
    const auto open = text.find('(');
    // rfind makes the last ')' close the name, so "12 (a) b) S 1 ..." yields comm "a) b".
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    Stat stat;
    stat.comm = text.substr(open + 1, close - open - 1);
    // Fields from the state (field 3) on, numbered as in proc(5).
    const char *cursor = text.c_str() + close + 1;
    // The array has 42 slots so that each index equals its proc(5) field number; slots 0 to 2 stay
    // unused and the loop stops after field 41.
    std::array<unsigned long long, 42> fields{};
    for (std::size_t field = 3; field < fields.size(); ++field) {
        while (*cursor == ' ') {
            ++cursor;
        }
        // A line that ends before field 41 fails the whole parse.
        if (*cursor == '\0') {
            return std::nullopt;
        }
        char *end = nullptr;
        if (field == 3) {
            ++cursor; // the state letter
            continue;
        }
        // A negative field such as nice -5 comes back from strtoull wrapped around, and the cast
        // through long long on the nice line turns it back into -5.
        fields[field] = std::strtoull(cursor, &end, 10);
        if (end == cursor) {
            return std::nullopt;
        }
        cursor = end;
    }
    // By field number: 4 is the parent pid, 14 and 15 the user and system ticks, 19 the nice
    // value, 22 the start time and 41 the scheduling policy.
    stat.ppid = static_cast<std::uint32_t>(fields[4]);
    stat.utime = fields[14];
    stat.stime = fields[15];
    stat.nice = static_cast<long>(static_cast<long long>(fields[19]));
    stat.start_time = fields[22];
    stat.policy = static_cast<std::uint32_t>(fields[41]);
    return stat;
}

std::optional<Stat> read_stat(std::uint32_t pid) {
    const auto text = read_text("/proc/" + std::to_string(pid) + "/stat");
    return text ? parse_stat(*text) : std::nullopt;
}

std::optional<std::string> exe_path(std::uint32_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> buffer{};
    // readlink writes no terminator, and a result that fills the whole buffer may be cut short, so
    // it is refused.
    const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (got <= 0 || static_cast<std::size_t>(got) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(got));
}

void for_each_process(const std::function<void(std::uint32_t, const Stat &)> &f) {
    DIR *dir = ::opendir("/proc");
    if (!dir) {
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        // Entries that are not whole numbers, such as "self", are skipped, and so are 0 and values
        // above 32 bits.
        if (end == entry->d_name || *end != '\0' || pid == 0 || pid > 0xFFFFFFFFul) {
            continue;
        }
        // A process that ended since the folder was read is simply not listed.
        if (const auto stat = read_stat(static_cast<std::uint32_t>(pid))) {
            f(static_cast<std::uint32_t>(pid), *stat);
        }
    }
    ::closedir(dir);
}

std::string process_name(const Stat &stat, const std::optional<std::string> &path) {
    if (path) {
        // Takes the part after the last slash: "/usr/bin/foo (deleted)" becomes "foo".
        const auto slash = path->rfind('/');
        std::string name = path->substr(slash == std::string::npos ? 0 : slash + 1);
        // An executable replaced while running reads "name (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (name.ends_with(deleted)) {
            name.resize(name.size() - deleted.size());
        }
        if (!name.empty()) {
            return name;
        }
    }
    // Used when the link could not be read or left an empty name.
    return stat.comm;
}

std::uint64_t ticks_to_100ns(std::uint64_t ticks) {
    // Read once per process; 100 is used when sysconf fails. At 100 Hz one tick is 100,000 units,
    // so 250 ticks give 25,000,000, which is 2.5 seconds.
    static const long per_second = ::sysconf(_SC_CLK_TCK);
    const auto hz = static_cast<std::uint64_t>(per_second > 0 ? per_second : 100);
    return ticks * (10'000'000 / hz);
}

// FIFO and round-robin policies are real-time whatever the nice value. Otherwise nice 15 to 19 is
// idle, 5 to 14 below normal, -4 to 4 normal, -9 to -5 above normal, and -10 or lower high.
std::uint32_t priority_class_of(long nice, std::uint32_t policy) {
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        return priority_class::realtime;
    }
    if (nice >= 15) {
        return priority_class::idle;
    }
    if (nice >= 5) {
        return priority_class::below_normal;
    }
    if (nice > -5) {
        return priority_class::normal;
    }
    if (nice > -10) {
        return priority_class::above_normal;
    }
    return priority_class::high;
}

// Each value lands back in its own class in priority_class_of, except real-time: -20 reads back as
// high. An unknown class gives nullopt.
std::optional<long> nice_of(std::uint32_t priority) {
    switch (priority) {
    case priority_class::idle:
        return 19;
    case priority_class::below_normal:
        return 10;
    case priority_class::above_normal:
        return -5;
    case priority_class::high:
        return -10;
    case priority_class::realtime:
        // Real-time scheduling could starve the machine; the highest nice is as far as we go.
        return -20;
    case priority_class::normal:
        return 0;
    default:
        return std::nullopt;
    }
}

} // namespace varnowlet::procfs
