// Linux only. Times saving, loading and copying in memory a change journal of 10,000 change sets,
// the size a long used install reaches, in a scratch data folder below the temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "common/util.h"
#include "tweaks/journal.h"

namespace {

using namespace varnowlet;
using Clock = std::chrono::steady_clock;

// Seven rounds, so the median after sorting is index 3.
constexpr std::size_t change_sets = 10'000;
constexpr int rounds = 7;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A mix like the catalogue's: registry values (DWORDs and strings), power settings, plan
// switches and the odd renamed file.
Journal sample_journal() {
    Journal journal;
    for (std::size_t i = 0; i < change_sets; ++i) {
        // Ids repeat every 42 entries. Every fifth entry is marked autopilot and the rest gui.
        // Timestamps rise by one per entry.
        const std::string n = std::to_string(i);
        JournalEntry entry{"tweak-" + std::to_string(i % 42),
                           "Tweak number " + n,
                           1'700'000'000 + i,
                           i % 5 == 0 ? "autopilot" : "gui",
                           {}};
        const RegData separation{reg_type::dword, {0x26, 0, 0, 0}};
        entry.restore.emplace_back(std::in_place_type<restore::Reg>, Hive::Hklm,
                                   "SYSTEM\\CurrentControlSet\\Control\\PriorityControl",
                                   "Win32PrioritySeparation", separation);
        entry.restore.emplace_back(std::in_place_type<restore::Reg>, Hive::Hkcu,
                                   "Control Panel\\Mouse", "MouseSpeed", reg_sz_data("1"));
        // No data, and a name unique to each entry, so every change set differs from the others.
        entry.restore.emplace_back(std::in_place_type<restore::Reg>, Hive::Hkcu,
                                   "Software\\Example", "Gone" + n, std::nullopt);
        // Every third entry adds two power steps: 3,334 of the 10,000 entries have five restore
        // steps.
        if (i % 3 == 0) {
            entry.restore.push_back(restore::PowerAc{"54533251-82BE-4824-96C1-47B60B740D00",
                                                     "BC5038F7-23E0-4960-96DA-33ABAF5935EC", 100,
                                                     "381B4222-F694-41F0-9685-FF5BB260DF2E"});
            entry.restore.push_back(restore::Scheme{"381B4222-F694-41F0-9685-FF5BB260DF2E"});
        }
        // A file move on every 50th entry, 200 in all.
        if (i % 50 == 0) {
            entry.restore.push_back(restore::FileMove{"C:\\Startup\\App" + n + ".lnk.off",
                                                      "C:\\Startup\\App" + n + ".lnk"});
        }
        journal.entries.push_back(std::move(entry));
    }
    return journal;
}

// Takes the values by copy, so the caller's vector keeps its order. For an even count it picks the
// upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Returns 2, which main hands back as the exit code.
int usage(const char* program) {
    std::fprintf(stderr, "usage: %s\n  takes no arguments; works in a fresh temporary folder\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 1) {
        return usage(argv[0]);
    }
    // The error_code overloads report failures here instead of throwing.
    std::error_code error;
    // The pid in the name keeps runs at the same time from sharing a folder.
    const auto scratch = std::filesystem::temp_directory_path(error) /
                         ("varnowlet-journal-bench-" + std::to_string(::getpid()));
    // create_directories returns false when the folder already exists, so a leftover folder of the
    // same name also stops the run.
    if (error || !std::filesystem::create_directories(scratch, error)) {
        std::fprintf(stderr, "cannot create a scratch folder\n");
        return 1;
    }
    ::setenv("APPDATA", scratch.c_str(), 1);

    const Journal journal = sample_journal();
    std::vector<double> saves;
    std::vector<double> loads;
    std::vector<double> copies;
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
        // What a write through a job's or proof run's journal file adds: it keeps a copy.
        const auto copy_started = Clock::now();
        const Journal kept = journal;
        copies.push_back(milliseconds(Clock::now() - copy_started));
        // The copy is checked only by entry count; full equality is checked on the loaded journal.
        same = same && kept.entries.size() == journal.entries.size();
        const auto started = Clock::now();
        const auto saved = save_journal(journal);
        saves.push_back(milliseconds(Clock::now() - started));
        // On a failed save, the scratch folder is removed before exiting.
        if (!saved) {
            std::fprintf(stderr, "save failed: %s\n", saved.error().message().c_str());
            std::filesystem::remove_all(scratch, error);
            return 1;
        }
        const auto load_started = Clock::now();
        const Journal loaded = load_journal();
        loads.push_back(milliseconds(Clock::now() - load_started));
        // Full equality with the original, so anything lost in the round trip fails the run after
        // the loop ends.
        same = same && loaded == journal;
    }
    // Read before the folder is removed. On error the size is not checked.
    const auto size = std::filesystem::file_size(journal_path(), error);
    std::filesystem::remove_all(scratch, error);
    // Reported only after all rounds and the cleanup have run.
    if (!same) {
        std::fprintf(stderr, "the journal did not read back equal\n");
        return 1;
    }
    std::printf("journal of %zu change sets, %.1f MiB\n", change_sets,
                static_cast<double>(size) / (1024.0 * 1024.0));
    std::printf("save: median %.1f ms, best %.1f ms (of %d)\n", median(saves),
                *std::min_element(saves.begin(), saves.end()), rounds);
    std::printf("load: median %.1f ms, best %.1f ms (of %d)\n", median(loads),
                *std::min_element(loads.begin(), loads.end()), rounds);
    std::printf("copy in memory: median %.1f ms, best %.1f ms (of %d)\n", median(copies),
                *std::min_element(copies.begin(), copies.end()), rounds);
    return 0;
}
