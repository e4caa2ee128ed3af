// A program for the kill tests: it runs one journalled job over the shared machine and ends
// abruptly part of the way through, as a kill or a power loss would end the real program.
//   varnowlet_kill_child apply <n>   every catalogue row as one job; ends at kill point n, where
//                                    points 2k-1 and 2k lie just before and just after the
//                                    job's k-th journal write (the last write is the runner's)
//   varnowlet_kill_child revert <us> revert everything; ends <us> microseconds into the job
// Exit code 0: the job ran to its end; 9: ended at the kill point; 2: bad arguments.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "common/util.h"
#include "platform/data_folder.h"
#include "shell/channel.h"
#include "shell/job.h"
#include "support/shared_machine.h"
#include "tweaks/catalogue.h"
#include "tweaks/journal.h"

namespace {

using namespace varnowlet;

constexpr int killed_code = 9;

[[noreturn]] void die() { std::_Exit(killed_code); }

void run(gui::JobBody job, const JournalWriter& write) {
    auto [sender, receiver] = gui::make_channel<gui::JobOutcome>();
    gui::run_job_thread(std::move(sender), load_journal(), std::move(job), write);
}

int apply_all(long kill_point) {
    std::vector<std::string> ids;
    for (const auto& row : tweak_catalog()) {
        ids.emplace_back(row.id);
    }
    long point = 0;
    const JournalWriter write = [&](const Journal& journal) {
        if (++point == kill_point) die();
        auto written = save_journal(journal);
        if (++point == kill_point) die();
        return written;
    };
    run([&](Journal& journal,
            const JournalWriter& writer) { return gui::job_apply_safe(ids, journal, writer); },
        write);
    // How many kill points the whole job has, so the test can spread its kills over them.
    std::ofstream(data_file("apply-points.txt")) << point;
    return 0;
}

int revert_all(long delay_us) {
    const auto started = std::chrono::steady_clock::now();
    // Spins rather than sleeps: a sleep under Wine lasts at least a millisecond, longer than a
    // whole revert there, so no kill would land inside one.
    std::thread([started, delay_us] {
        const auto kill_at = started + std::chrono::microseconds(delay_us);
        while (std::chrono::steady_clock::now() < kill_at) {
        }
        die();
    }).detach();
    run([](Journal& journal, const JournalWriter&) { return gui::job_revert_everything(journal); },
        save_journal);
    // How long an uninterrupted revert takes, so the test can spread its kills over it.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::ofstream(data_file("revert-us.txt")) << took.count();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string job = argv[1];
    const long number = std::strtol(argv[2], nullptr, 10);
    testing::attach_shared_machine();
    if (job == "apply") return apply_all(number);
    if (job == "revert") return revert_all(number);
    return 2;
}
