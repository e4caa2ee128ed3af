// Times the usage scan against du and gdu, and the duplicate finder against jdupes, on a tree it
// generates itself (about 200,000 files in 20,000 folders), and checks that the duplicate groups
// above the size limit are exactly those jdupes finds. Not a test: run by scripts/bench-storage.sh.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/disk.h"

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

// 20 x 10 x 10 x 10 leaf folders of 10 small files each, plus large copies and decoys.
std::vector<fs::path> generate(const fs::path& root, std::mt19937_64& random) {
    std::vector<fs::path> leaves;
    std::uniform_int_distribution<std::size_t> small(0, 1024);
    for (int a = 0; a < 20; ++a) {
        for (int b = 0; b < 10; ++b) {
            for (int c = 0; c < 10; ++c) {
                for (int d = 0; d < 10; ++d) {
                    const fs::path leaf =
                        root / ("top" + std::to_string(a)) / ("mid" + std::to_string(b)) /
                        ("low" + std::to_string(c)) / ("leaf" + std::to_string(d));
                    fs::create_directories(leaf);
                    for (int f = 0; f < 10; ++f) {
                        write_file(leaf / ("file" + std::to_string(f) + ".dat"),
                                   random_bytes(random, small(random)));
                    }
                    leaves.push_back(leaf);
                }
            }
        }
    }
    std::uniform_int_distribution<std::size_t> pick(0, leaves.size() - 1);
    std::uniform_int_distribution<std::size_t> big(dup_limit, 3 * dup_limit);
    // Twelve groups of two to four identical large files, in random folders.
    for (int group = 0; group < 12; ++group) {
        const std::string content = random_bytes(random, big(random));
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

std::string quoted(const fs::path& path) { return "'" + path.native() + "'"; }

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(2);
    }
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

} // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path root = base / ("varnowlet-storage-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    std::mt19937_64 random(20261212);
    std::printf("generating the tree in %s\n", root.c_str());
    const double made = seconds([&] { generate(root, random); });
    std::printf("generated in %.1f s\n", made);

    auto stop = std::make_shared<std::atomic<bool>>(false);
    varnowlet::DiskScan scan;
    const double scan_time =
        best_of([&] { scan = scan_volume(root, stop, ScanProgress::create()); });
    const double du_time = best_of([&] { run("du -s " + quoted(root)); });
    const double gdu_time = best_of([&] { run("gdu -n -p -s -a " + quoted(root)); });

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

    std::printf("tree: %llu files, %llu bytes, %llu top-level folders\n",
                static_cast<unsigned long long>(scan.files),
                static_cast<unsigned long long>(scan.bytes),
                static_cast<unsigned long long>(scan.folders));
    std::printf("scan_volume      %8.3f s\n", scan_time);
    std::printf("du -s            %8.3f s   ratio scan/du  %.2f\n", du_time, scan_time / du_time);
    std::printf("gdu -n -s        %8.3f s   ratio scan/gdu %.2f\n", gdu_time, scan_time / gdu_time);
    std::printf("find_duplicates  %8.3f s\n", dup_time);
    std::printf("jdupes -r        %8.3f s   ratio find/jdupes %.2f\n", jdupes_time,
                dup_time / jdupes_time);
    const bool same = found == theirs;
    std::printf("duplicate groups of %llu bytes or more: ours %zu, jdupes %zu, %s\n",
                static_cast<unsigned long long>(dup_limit), found.size(), theirs.size(),
                same ? "identical" : "DIFFERENT");
    fs::remove_all(root);
    return same ? 0 : 1;
}
