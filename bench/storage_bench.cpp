// Times the usage scan against du and gdu, and the duplicate finder against jdupes, on a tree it
// generates itself in the shape of a real drive: thousands of top-level folders, one of them
// holding most of the files, and some large files. The scan is timed warm and, when the system
// lets caches be dropped, cold; then again with the whole tree under one top-level folder, against
// du. Its peak memory is measured in a child process. Checks that the duplicate groups above the
// size limit are exactly those jdupes finds. Not a test: run by scripts/bench-storage.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <sys/wait.h>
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

// A tree shaped like a system drive: 6,000 top-level folders of a few small files each, one
// "Games" folder with about half of all files down to eight levels, large sparse files here and
// there, and groups of identical files of 1 to 3 MiB among decoys of equal size. About 200,000
// files in 20,000 folders.
std::vector<fs::path> generate(const fs::path& root, std::mt19937_64& random) {
    std::vector<fs::path> leaves;
    std::uniform_int_distribution<std::size_t> small(0, 1024);
    std::uniform_int_distribution<int> few(4, 10);
    auto fill = [&](const fs::path& folder, int files) {
        fs::create_directories(folder);
        for (int f = 0; f < files; ++f) {
            write_file(folder / ("file" + std::to_string(f) + ".dat"),
                       random_bytes(random, small(random)));
        }
        leaves.push_back(folder);
    };
    for (int top = 0; top < 6000; ++top) {
        const fs::path folder = root / ("folder" + std::to_string(top));
        fill(folder, few(random));
        fill(folder / "sub", few(random));
    }
    // The dominant folder: 10 games x 10 x 10 x 8 leaves of 12 files, two levels deeper in
    // every fourth game.
    for (int game = 0; game < 10; ++game) {
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                for (int c = 0; c < 8; ++c) {
                    fs::path leaf = root / "Games" / ("game" + std::to_string(game)) /
                                    ("pak" + std::to_string(a)) / ("dir" + std::to_string(b)) /
                                    ("leaf" + std::to_string(c));
                    if (game % 4 == 0) {
                        leaf = leaf / "deeper" / "still";
                    }
                    fill(leaf, 12);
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

std::string quoted(const fs::path& path) { return "'" + path.native() + "'"; }

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(2);
    }
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs, after one warm-up run: every tool reads from a warm cache.
double best_of(const std::function<void()>& work) {
    work();
    double best = 1e100;
    for (int run = 0; run < 3; ++run) {
        best = std::min(best, seconds(work));
    }
    return best;
}

// Empties the system's caches; false when this system does not let us.
bool drop_caches() {
    ::sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    out << "3" << std::flush;
    return static_cast<bool>(out);
}

// The best of three runs, each from dropped caches.
double best_cold(const std::function<void()>& work) {
    double best = 1e100;
    for (int run = 0; run < 3; ++run) {
        drop_caches();
        best = std::min(best, seconds(work));
    }
    return best;
}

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

struct Timings {
    double scan = 0, du = 0, gdu = 0;
};

Timings time_tools(const fs::path& root,
                   const std::function<double(const std::function<void()>&)>& measure) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Timings t;
    t.scan = measure([&] { scan_volume(root, stop, ScanProgress::create()); });
    t.du = measure([&] { run("du -s --apparent-size " + quoted(root)); });
    t.gdu = measure([&] { run("gdu -n -p -s -a " + quoted(root)); });
    return t;
}

void report(const char* label, const Timings& t) {
    std::printf("%-30s scan %7.3f s  du %7.3f s  gdu %7.3f s  scan/du %.2f  scan/gdu %.2f\n", label,
                t.scan, t.du, t.gdu, t.scan / t.du, t.scan / t.gdu);
}

constexpr const char* usage_text =
    "usage: storage_bench [SCRATCH-FOLDER]\n"
    "Builds a tree of about 200,000 files in a new folder below SCRATCH-FOLDER (an existing\n"
    "folder; the system's temporary folder when none is given), times the usage scan against\n"
    "du and gdu and the duplicate finder against jdupes, and removes the tree again.\n";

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

} // namespace

int main(int argc, char** argv) {
    // One optional argument, an existing folder: anything else (an option such as --help or a
    // test runner's --gtest_list_tests) must not make it write a tree into the current folder.
    fs::path base = fs::temp_directory_path();
    if (argc > 2) {
        std::fprintf(stderr, "%s", usage_text);
        return 2;
    }
    if (argc == 2) {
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
    const fs::path root = base / ("varnowlet-storage-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    std::mt19937_64 random(20261212);
    std::printf("generating the tree in %s\n", root.c_str());
    const double made = seconds([&] { generate(root, random); });
    std::printf("generated in %.1f s\n", made);

    auto stop = std::make_shared<std::atomic<bool>>(false);
    const varnowlet::DiskScan scan = scan_volume(root, stop, ScanProgress::create());
    std::printf("tree: %llu files, %llu bytes, %llu top-level folders, largest %s with %llu "
                "files\n",
                static_cast<unsigned long long>(scan.files),
                static_cast<unsigned long long>(scan.bytes),
                static_cast<unsigned long long>(scan.folders), scan.entries.front().name.c_str(),
                static_cast<unsigned long long>(scan.entries.front().files));

    report("drive-shaped tree, warm", time_tools(root, best_of));
    const bool cold = drop_caches();
    if (cold) {
        report("drive-shaped tree, cold", time_tools(root, best_cold));
    } else {
        std::printf("drive-shaped tree, cold: not measured, this system does not let the caches "
                    "be dropped (/proc/sys/vm/drop_caches)\n");
    }
    std::printf("scan peak memory growth: %ld KiB\n", scan_peak_growth_kib(root));

    std::vector<varnowlet::DupGroup> ours;
    const double dup_time = best_of([&] { ours = find_duplicates(root, dup_limit, stop); });
    Groups theirs;
    const double jdupes_time = best_of([&] { theirs = jdupes_groups(root); });
    Groups found;
    for (const auto& group : ours) {
        std::vector<std::string> paths;
        for (const auto& path : group.real_paths) {
            paths.push_back(path.native());
        }
        std::sort(paths.begin(), paths.end());
        found.insert(paths);
    }
    std::printf("find_duplicates  %8.3f s\n", dup_time);
    std::printf("jdupes -r        %8.3f s   ratio find/jdupes %.2f\n", jdupes_time,
                dup_time / jdupes_time);
    const bool same = found == theirs;
    std::printf("duplicate groups of %llu bytes or more: ours %zu, jdupes %zu, %s\n",
                static_cast<unsigned long long>(dup_limit), found.size(), theirs.size(),
                same ? "identical" : "DIFFERENT");

    // The same files under a single top-level folder.
    const fs::path single = base / ("varnowlet-storage-bench-one-" + std::to_string(::getpid()));
    fs::remove_all(single);
    fs::create_directories(single);
    fs::rename(root, single / "everything");
    report("one top-level folder, warm", time_tools(single, best_of));
    if (cold) {
        report("one top-level folder, cold", time_tools(single, best_cold));
    }
    fs::remove_all(single);
    return same ? 0 : 1;
}
