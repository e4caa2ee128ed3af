/*
 * Reads Linux /proc to list processes and describe each one. for_each_process walks the numeric
 * folders, reads each stat file with one bounded read, parses it with parse_stat, and skips any
 * process whose stat cannot be read or parsed. The remaining helpers turn those fields into the
 * table's terms: a display name from the exe link, clock ticks converted to 100-ns units, and nice
 * values with scheduling policy mapped to and from priority classes.
 */
#include "platform/procfs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "platform/api.h"

namespace varnowlet::procfs {

std::optional<std::string> read_text(const std::string& path) {
    // Reads until end of file, because /proc files report no size. Any read error closes the
    // descriptor and gives nullopt.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::optional<std::string_view> read_small(const char* path, std::span<char> buffer) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    // A full buffer may have cut the file short.
    if (got < 0 || static_cast<std::size_t>(got) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string_view(buffer.data(), static_cast<std::size_t>(got));
}

std::optional<Stat> parse_stat(std::string_view text) {
    // The name sits in parentheses and may itself hold blanks and parentheses.
    const auto open = text.find('(');
    // The last ')' is used, so a name such as "a) b" stays whole. Example: "12 (a b) S 1 ..."
    // gives comm "a b", field 3 "S" and field 4 "1".
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    Stat stat;
    stat.comm = text.substr(open + 1, close - open - 1);
    // Fields from the state (field 3) on, numbered as in proc(5); they are separated by one
    // blank each. Only the numeric fields read below must parse.
    std::array<std::string_view, 42> fields{};
    std::string_view rest = text.substr(close + 1);
    // Fields 3 through 41 are filled. A missing blank, for example a line that ends before field
    // 41, rejects the whole line.
    for (std::size_t field = 3; field < fields.size(); ++field) {
        if (rest.empty() || rest.front() != ' ') {
            return std::nullopt;
        }
        rest.remove_prefix(1);
        const auto end = std::min(rest.find_first_of(" \n"), rest.size());
        fields[field] = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    const auto number = [&](std::size_t field) -> std::optional<long long> {
        long long value = 0;
        const auto token = fields[field];
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        // The whole token must be an integer, so "12x" or an empty token fails.
        if (error != std::errc() || end != token.data() + token.size()) {
            return std::nullopt;
        }
        return value;
    };
    const auto ppid = number(4);
    const auto utime = number(14);
    const auto stime = number(15);
    const auto nice = number(19);
    const auto start_time = number(22);
    const auto policy = number(41);
    if (!ppid || !utime || !stime || !nice || !start_time || !policy) {
        return std::nullopt;
    }
    stat.ppid = static_cast<std::uint32_t>(*ppid);
    stat.utime = static_cast<std::uint64_t>(*utime);
    stat.stime = static_cast<std::uint64_t>(*stime);
    stat.nice = static_cast<long>(*nice);
    stat.start_time = static_cast<std::uint64_t>(*start_time);
    stat.policy = static_cast<std::uint32_t>(*policy);
    return stat;
}

std::optional<Stat> read_stat(std::uint32_t pid) {
    char path[32];
    std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
    char buffer[1024];
    const auto text = read_small(path, buffer);
    return text ? parse_stat(*text) : std::nullopt;
}

std::optional<std::string> exe_path(std::uint32_t pid) {
    char link[32];
    std::snprintf(link, sizeof(link), "/proc/%u/exe", pid);
    char buffer[4096];
    const ssize_t got = ::readlink(link, buffer, sizeof(buffer));
    // A link as long as the buffer may be cut short, so it is rejected like a failed readlink.
    if (got <= 0 || static_cast<std::size_t>(got) >= sizeof(buffer)) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(got));
}

namespace {

// Calls f(pid) for every process folder of /proc.
template <typename F> void for_each_pid(F&& f) {
    DIR* dir = ::opendir("/proc");
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        // Entries such as "self" or "." consume no digits and are skipped, as are 0 and values
        // above 32 bits.
        if (end != entry->d_name && *end == '\0' && pid != 0 && pid <= 0xFFFFFFFFul) {
            f(static_cast<std::uint32_t>(pid));
        }
    }
    ::closedir(dir);
}

} // namespace

void for_each_process(const std::function<void(std::uint32_t, const Stat&)>& f) {
    for_each_pid([&](std::uint32_t pid) {
        // A process that ended since the folder was read is simply not listed.
        if (const auto stat = read_stat(pid)) {
            f(pid, *stat);
        }
    });
}

std::size_t count_processes() {
    std::size_t count = 0;
    // Counts folders without reading them, so processes that ended meanwhile are still counted.
    for_each_pid([&](std::uint32_t) { ++count; });
    return count;
}

std::string process_name(const Stat& stat, const std::optional<std::string>& path) {
    if (path) {
        const auto slash = path->rfind('/');
        // Example: "/usr/bin/foo (deleted)" gives "foo". An empty result falls back to comm.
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
    return stat.comm;
}

std::uint64_t ticks_to_100ns(std::uint64_t ticks) {
    // The tick rate is read once on first call. If sysconf fails, 100 is assumed.
    static const long per_second = ::sysconf(_SC_CLK_TCK);
    const auto hz = static_cast<std::uint64_t>(per_second > 0 ? per_second : 100);
    // The per-tick factor is a whole-number division. At 100 Hz it is 100,000, so 250 ticks give
    // 25,000,000 (2.5 s).
    return ticks * (10'000'000 / hz);
}

std::uint32_t priority_class_of(long nice, std::uint32_t policy) {
    // FIFO and RR policies count as real-time whatever the nice value.
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        return priority_class::realtime;
    }
    if (nice >= 15) {
        return priority_class::idle;
    }
    if (nice >= 5) {
        return priority_class::below_normal;
    }
    // The bands are: nice -4 to 4 is normal, -9 to -5 is above normal, and -10 or lower is high.
    if (nice > -5) {
        return priority_class::normal;
    }
    if (nice > -10) {
        return priority_class::above_normal;
    }
    return priority_class::high;
}

// Every value maps back to its own class through priority_class_of, except realtime. Its -20 under
// a normal policy reads back as high.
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
