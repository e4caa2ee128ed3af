// Times the usage scan against gdu and du, and the duplicate finder against jdupes, on a tree it
// generates itself in the shape of a real drive: thousands of top-level folders, one of them
// holding most of the files, and some large files. Every tool, ours included, runs as its own
// process (start-up and exit count), in interleaved pairs so that both sides of a pair meet the
// same load; warm and, when the system lets caches be dropped, cold. Reports the machine's load,
// the scan's peak memory, and checks that the duplicate groups above the size limit are exactly
// those jdupes finds. Not a test: run by scripts/bench-storage.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "storage/finders.h"
#include "storage/usage_scan.h"
#include "storage/walk.h"

namespace fs = std::filesystem;
using varnowlet::find_duplicates;
using varnowlet::scan_volume;
using varnowlet::ScanProgress;
using varnowlet::StopFlag;

namespace {

constexpr std::uint64_t dup_limit = 1024 * 1024;

void write_file(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string random_bytes(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = random();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
            bytes[i + j] = static_cast<char>(value >> (8 * j));
        }
    }
    return bytes;
}

void make_sparse(const fs::path& file, std::uint64_t size) {
    write_file(file, "head");
    fs::resize_file(file, size);
}

// A tree shaped like a system drive: 6,000 top-level folders, 5,999 of a few small files each
// (most with a "sub" folder of more), and one "Games" folder with half of all files down to eight
// levels; large sparse files here and there, and groups of identical files of 1 to 3 MiB among
// decoys of equal size. 200,008 files in 20,000 folders.
std::vector<fs::path> generate(const fs::path& root, std::mt19937_64& random) {
    constexpr int small_tops = 5999;
    constexpr int with_sub = 4890;
    constexpr int small_files = 99930;
    std::vector<fs::path> leaves;
    std::uniform_int_distribution<std::size_t> small(0, 1024);
    auto fill = [&](const fs::path& folder, int files) {
        fs::create_directories(folder);
        for (int f = 0; f < files; ++f) {
            write_file(folder / ("file" + std::to_string(f) + ".dat"),
                       random_bytes(random, small(random)));
        }
        leaves.push_back(folder);
    };
    // Exactly small_files over the small folders, nine or ten each in random places.
    std::vector<int> counts(small_tops + with_sub, small_files / (small_tops + with_sub));
    std::fill_n(counts.begin(), small_files % (small_tops + with_sub), counts.front() + 1);
    std::shuffle(counts.begin(), counts.end(), random);
    std::size_t next_count = 0;
    for (int top = 0; top < small_tops; ++top) {
        const fs::path folder = root / ("folder" + std::to_string(top));
        fill(folder, counts[next_count++]);
        if (top < with_sub) {
            fill(folder / "sub", counts[next_count++]);
        }
    }
    // The dominant folder: 10 games x 10 x 10 x 5 leaves of 20 files, two levels deeper in
    // every fourth game.
    for (int game = 0; game < 10; ++game) {
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                for (int c = 0; c < 5; ++c) {
                    fs::path leaf = root / "Games" / ("game" + std::to_string(game)) /
                                    ("pak" + std::to_string(a)) / ("dir" + std::to_string(b)) /
                                    ("leaf" + std::to_string(c));
                    if (game % 4 == 0) {
                        leaf = leaf / "deeper" / "still";
                    }
                    fill(leaf, 20);
                }
            }
        }
    }
    std::uniform_int_distribution<std::size_t> pick(0, leaves.size() - 1);
    std::uniform_int_distribution<std::uint64_t> huge(1ull << 30, 4ull << 30);
    for (int big = 0; big < 30; ++big) {
        make_sparse(leaves[pick(random)] / ("large" + std::to_string(big) + ".pak"), huge(random));
    }
    std::uniform_int_distribution<std::size_t> sized(dup_limit, 3 * dup_limit);
    // Twelve groups of two to four identical large files, in random folders.
    for (int group = 0; group < 12; ++group) {
        const std::string content = random_bytes(random, sized(random));
        for (int copy = 0; copy < 2 + group % 3; ++copy) {
            write_file(leaves[pick(random)] /
                           ("copy" + std::to_string(group) + "-" + std::to_string(copy) + ".bin"),
                       content);
        }
        // A decoy of the same size with other contents.
        write_file(leaves[pick(random)] / ("decoy" + std::to_string(group) + ".bin"),
                   random_bytes(random, content.size()));
    }
    return leaves;
}

// The generated trees stay for the next run: a file beside each says it was finished, and by
// which version of the generator.
constexpr const char* tree_version = "200008 files in 20000 folders, seed 20261212";

bool is_finished(const fs::path& tree) {
    std::ifstream in(tree.native() + ".done");
    std::string line;
    return std::getline(in, line) && line == tree_version && fs::is_directory(tree);
}

void mark_finished(const fs::path& tree) {
    std::ofstream(tree.native() + ".done") << tree_version << "\n";
}

// A chain of nested folders "d", each holding one file "f" of one byte, made and removed a
// level at a time relative to the folder above: its paths are far longer than the system takes.
void make_chain(const fs::path& top, int levels) {
    fs::create_directories(top);
    int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; folder >= 0 && level < levels; ++level) {
        if (::mkdirat(folder, "d", 0755) != 0) {
            break;
        }
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int file = next >= 0 ? ::openat(next, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
        if (file >= 0) {
            (void)!::write(file, "x", 1);
            ::close(file);
        }
        ::close(folder);
        folder = next;
    }
    if (folder >= 0) {
        ::close(folder);
    }
}

// Removes a chain made by make_chain (or a part of one): each level's child is moved up beside
// it before the level goes, so no path ever gets long.
void remove_chain(const fs::path& top) {
    const int base = ::open(top.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) {
        return;
    }
    std::string current = top.filename().native();
    const std::string spare[2] = {current + ".up0", current + ".up1"};
    for (int step = 0;; ++step) {
        const int folder = ::openat(base, current.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            break;
        }
        ::unlinkat(folder, "f", 0);
        const std::string& up = spare[step % 2];
        const bool deeper = ::renameat(folder, "d", base, up.c_str()) == 0;
        ::close(folder);
        ::unlinkat(base, current.c_str(), AT_REMOVEDIR);
        if (!deeper) {
            break;
        }
        current = up;
    }
    ::close(base);
}

std::string quoted(const fs::path& path) { return "'" + path.native() + "'"; }

// Empties the system's caches; false when this system does not let us.
bool drop_caches() {
    ::sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3" << std::flush;
    return static_cast<bool>(out);
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One run of a tool as its own process: wall time and the processor time it and its children
// used, both in seconds.
struct Run {
    double wall = 0;
    double cpu = 0;
};

Run run_process(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Run run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
        std::exit(2);
    }
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs two tools in interleaved pairs (A B, then B A, ...), each pair under the same load, and
// prints the medians and the median of the pairs' ratios. Cold: caches dropped before each run.
void compare(const char* label, const std::vector<std::string>& ours,
             const std::vector<std::string>& theirs, const char* their_name, int pairs, bool cold) {
    std::vector<double> our_wall, their_wall, our_cpu, their_cpu, ratio;
    const std::string load_before = load_average();
    // One unmeasured run each, so that warm means warm.
    if (!cold) {
        run_process(ours);
        run_process(theirs);
    }
    for (int pair = 0; pair < pairs; ++pair) {
        Run a, b;
        auto measure = [&](const std::vector<std::string>& argv) {
            if (cold) {
                drop_caches();
            }
            return run_process(argv);
        };
        if (pair % 2 == 0) {
            a = measure(ours);
            b = measure(theirs);
        } else {
            b = measure(theirs);
            a = measure(ours);
        }
        our_wall.push_back(a.wall);
        their_wall.push_back(b.wall);
        our_cpu.push_back(a.cpu);
        their_cpu.push_back(b.cpu);
        ratio.push_back(a.wall / b.wall);
    }
    std::printf("%-34s ours %6.3f s (cpu %6.3f s)  %-8s %6.3f s (cpu %6.3f s)  wall ratio %.2f "
                "[%.2f..%.2f]  cpu ratio %.2f  load %s -> %s\n",
                label, median(our_wall), median(our_cpu), their_name, median(their_wall),
                median(their_cpu), median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()), median(our_cpu) / median(their_cpu),
                load_before.c_str(), load_average().c_str());
    std::fflush(stdout);
}

constexpr const char* usage_text =
    "usage: storage_bench [SCRATCH-FOLDER] [PAIRS]\n"
    "Times the usage scan against gdu and du and the duplicate finder against jdupes, each tool\n"
    "as its own process in interleaved pairs (PAIRS, 7 when not given), on a tree of 200,008\n"
    "files in 20,000 folders below SCRATCH-FOLDER (an existing folder; the system's temporary\n"
    "folder when none is given). The tree is made on the first run and kept for the next ones.\n"
    "       storage_bench --depth [SCRATCH-FOLDER]   (the scan of chains of 2,000, 4,000 and\n"
    "                                                  10,000 nested folders, kept likewise)\n"
    "       storage_bench --scan FOLDER | --duplicates FOLDER   (one run, as the timed process)\n";

// A "Vm..." line of this process's status, in KiB.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field)) {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return -1;
}

// How far one scan raises the resident memory above where it started, in KiB: measured in a
// child process, whose peak is reset to its current size first.
long scan_peak_growth_kib(const fs::path& root) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        { std::ofstream("/proc/self/clear_refs") << "5" << std::flush; }
        const long before = status_kib("VmRSS:");
        auto stop = std::make_shared<std::atomic<bool>>(false);
        const auto scan = scan_volume(root, stop, ScanProgress::create());
        const long growth = scan.files > 0 ? status_kib("VmHWM:") - before : -1;
        (void)!::write(pipe_ends[1], &growth, sizeof growth);
        std::_Exit(0);
    }
    ::close(pipe_ends[1]);
    long growth = -1;
    if (child < 0 || ::read(pipe_ends[0], &growth, sizeof growth) != sizeof growth) {
        growth = -1;
    }
    ::close(pipe_ends[0]);
    int status = 0;
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    return growth;
}

using Groups = std::set<std::vector<std::string>>;

Groups jdupes_groups(const fs::path& root) {
    Groups groups;
    FILE* pipe = ::popen(("jdupes -r -q " + quoted(root)).c_str(), "r");
    if (!pipe) {
        return groups;
    }
    std::vector<std::string> group;
    char line[8192];
    auto flush = [&] {
        if (group.size() >= 2 && fs::file_size(group.front()) >= dup_limit) {
            std::sort(group.begin(), group.end());
            groups.insert(group);
        }
        group.clear();
    };
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        if (text.empty()) {
            flush();
        } else {
            group.push_back(text);
        }
    }
    flush();
    ::pclose(pipe);
    return groups;
}

constexpr std::uint64_t dup_limit_for_runs = dup_limit;

// The timed process: one scan or one duplicate search, with what it found on standard output.
int run_once(std::string_view mode, const fs::path& root) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    if (mode == "--scan") {
        const auto scan = scan_volume(root, stop, ScanProgress::create());
        std::printf("%llu files %llu bytes\n", static_cast<unsigned long long>(scan.files),
                    static_cast<unsigned long long>(scan.bytes));
    } else {
        const auto groups = find_duplicates(root, dup_limit_for_runs, stop);
        std::printf("%zu groups\n", groups.size());
    }
    // Like gdu and jdupes, the process ends without taking its heap apart.
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

namespace {

// Times the scan, as its own process, of chains of nested folders: the time per level must not
// grow with the depth.
int run_depth(const fs::path& base, const std::string& self) {
    const fs::path folder = base / "varnowlet-storage-bench-depth";
    if (!is_finished(folder)) {
        for (const int levels : {2000, 4000, 10000}) {
            remove_chain(folder / ("chain" + std::to_string(levels)));
        }
        fs::remove_all(folder);
        for (const int levels : {2000, 4000, 10000}) {
            make_chain(folder / ("chain" + std::to_string(levels)), levels);
        }
        mark_finished(folder);
    }
    std::printf("chains of nested folders in %s, one file each level, median of 5 runs\n",
                folder.c_str());
    for (const int levels : {2000, 4000, 10000}) {
        const fs::path chain = folder / ("chain" + std::to_string(levels));
        const std::vector<std::string> scan = {self, "--scan", chain.native()};
        run_process(scan);
        std::vector<double> wall, cpu;
        for (int run = 0; run < 5; ++run) {
            const Run once = run_process(scan);
            wall.push_back(once.wall);
            cpu.push_back(once.cpu);
        }
        std::printf("%6d levels: %7.2f ms (cpu %7.2f ms), %5.2f us a level  load %s\n", levels,
                    1e3 * median(wall), 1e3 * median(cpu), 1e6 * median(wall) / levels,
                    load_average().c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 &&
        (std::string_view(argv[1]) == "--scan" || std::string_view(argv[1]) == "--duplicates")) {
        return run_once(argv[1], argv[2]);
    }
    const bool depth = argc >= 2 && std::string_view(argv[1]) == "--depth";
    if (depth) {
        --argc;
        ++argv;
    }
    // An existing folder and a number of pairs, both optional: anything else (an option such as
    // --help or a test runner's --gtest_list_tests) must not make it write a tree here.
    fs::path base = fs::temp_directory_path();
    int pairs = 7;
    if (argc > (depth ? 2 : 3)) {
        std::fprintf(stderr, "%s", usage_text);
        return 2;
    }
    if (argc >= 2) {
        const std::string_view given(argv[1]);
        if (given == "--help" || given == "-h") {
            std::printf("%s", usage_text);
            return 0;
        }
        std::error_code error;
        if (given.empty() || given.starts_with('-') || !fs::is_directory(given, error)) {
            std::fprintf(stderr, "not an existing folder: %s\n%s", argv[1], usage_text);
            return 2;
        }
        base = fs::path(given);
    }
    if (argc == 3) {
        pairs = std::atoi(argv[2]);
        if (pairs < 1 || pairs > 100) {
            std::fprintf(stderr, "not a number of pairs: %s\n%s", argv[2], usage_text);
            return 2;
        }
    }
    const std::string self = fs::read_symlink("/proc/self/exe").native();
    if (depth) {
        return run_depth(base, self);
    }
    const fs::path root = base / "varnowlet-storage-bench-tree";
    if (is_finished(root)) {
        std::printf("reusing the tree in %s\n", root.c_str());
    } else {
        fs::remove_all(root);
        std::mt19937_64 random(20261212);
        std::printf("generating the tree in %s\n", root.c_str());
        const auto made_start = std::chrono::steady_clock::now();
        generate(root, random);
        mark_finished(root);
        std::printf(
            "generated in %.1f s\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - made_start).count());
    }

    auto stop = std::make_shared<std::atomic<bool>>(false);
    const varnowlet::DiskScan scan = scan_volume(root, stop, ScanProgress::create());
    std::size_t folders = 0;
    std::uint64_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entry.is_directory() ? ++folders : ++files;
    }
    std::printf("tree: %llu files (%llu on disk) in %zu folders, %llu bytes, %llu top-level "
                "folders, largest %s with %llu files\n",
                static_cast<unsigned long long>(scan.files), static_cast<unsigned long long>(files),
                folders, static_cast<unsigned long long>(scan.bytes),
                static_cast<unsigned long long>(scan.folders), scan.entries.front().name.c_str(),
                static_cast<unsigned long long>(scan.entries.front().files));
    std::printf("processors: %u, load average at start: %s\n", std::thread::hardware_concurrency(),
                load_average().c_str());

    const std::vector<std::string> our_scan = {self, "--scan", root.native()};
    const std::vector<std::string> gdu = {"gdu", "-n", "-p", "-s", "-a", root.native()};
    const std::vector<std::string> du = {"du", "-s", "--apparent-size", root.native()};
    const std::vector<std::string> our_dups = {self, "--duplicates", root.native()};
    const std::vector<std::string> jdupes = {"jdupes", "-r", "-q", root.native()};
    const bool cold = drop_caches();

    compare("usage scan vs gdu, warm", our_scan, gdu, "gdu", pairs, false);
    compare("usage scan vs du, warm", our_scan, du, "du", pairs, false);
    compare("find_duplicates vs jdupes -r, warm", our_dups, jdupes, "jdupes", pairs, false);
    if (cold) {
        compare("usage scan vs gdu, cold", our_scan, gdu, "gdu", pairs, true);
        compare("usage scan vs du, cold", our_scan, du, "du", pairs, true);
        compare("find_duplicates vs jdupes -r, cold", our_dups, jdupes, "jdupes", pairs, true);
    } else {
        std::printf("cold: not measured, this system does not let the caches be dropped "
                    "(/proc/sys/vm/drop_caches)\n");
    }
    std::printf("scan peak memory growth: %ld KiB\n", scan_peak_growth_kib(root));

    const auto ours = find_duplicates(root, dup_limit, stop);
    const Groups theirs = jdupes_groups(root);
    Groups found;
    for (const auto& group : ours) {
        std::vector<std::string> paths;
        for (const auto& path : group.real_paths) {
            paths.push_back(path.native());
        }
        std::sort(paths.begin(), paths.end());
        found.insert(paths);
    }
    const bool same = found == theirs;
    std::printf("duplicate groups of %llu bytes or more: ours %zu, jdupes %zu, %s\n",
                static_cast<unsigned long long>(dup_limit), found.size(), theirs.size(),
                same ? "identical" : "DIFFERENT");
    return same ? 0 : 1;
}
