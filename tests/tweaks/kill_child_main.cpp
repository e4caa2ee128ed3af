// A program for the kill tests: it runs one writer of the journal over the shared machine and
// ends abruptly part of the way through, as a kill or a power loss would end the real program.
// Kill point n: points 2k-1 and 2k lie just before and just after the k-th journal write.
//   varnowlet_kill_child apply <n>   every catalogue row as one job (the last write is the
//                                    runner's)
//   varnowlet_kill_child revert <us> revert everything; ends <us> microseconds into the job
//   varnowlet_kill_child startup <n> switches each test startup entry off, then each on again,
//                                    as the dispatcher's toggle does
//   varnowlet_kill_child prove <n>   a proof run of two rounds with a benchmark that measures
//                                    nothing
// Exit code 0: the writer ran to its end; 9: ended at the kill point; 2: bad arguments;
// 3: a change the test expects to succeed failed.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "common/util.h"
#include "measure/proof_engine.h"
#include "platform/data_folder.h"
#include "shell/channel.h"
#include "shell/job.h"
#include "support/kill_points.h"
#include "support/shared_machine.h"
#include "tweaks/catalogue.h"
#include "tweaks/journal.h"
#include "tweaks/startup.h"

namespace {

using namespace varnowlet;

constexpr int change_failed_code = 3;

using testing::KillPoints;

void run(gui::JobBody job, const JournalWriter& write) {
    auto [sender, receiver] = gui::make_channel<gui::JobOutcome>();
    gui::run_job_thread(std::move(sender), load_journal(), std::move(job), write);
}

int apply_all(long kill_point) {
    std::vector<std::string> ids;
    for (const auto& row : tweak_catalog()) {
        ids.emplace_back(row.id);
    }
    KillPoints points(kill_point);
    run([&](Journal& journal,
            const JournalWriter& writer) { return gui::job_apply_safe(ids, journal, writer); },
        points.writer());
    points.report("apply-points.txt");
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
        testing::end_as_killed();
    }).detach();
    run([](Journal& journal, const JournalWriter&) { return gui::job_revert_everything(journal); },
        save_journal);
    // How long an uninterrupted revert takes, so the test can spread its kills over it.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::ofstream(data_file("revert-us.txt")) << took.count();
    return 0;
}

int toggle_startup(long kill_point) {
    KillPoints points(kill_point);
    const JournalWriter write = points.writer();
    Journal journal = load_journal();
    std::vector<StartupEntry> ours;
    for (const auto& entry : list_startup_entries(journal)) {
        // Only the test's own entries: under Windows the machine has entries of its own.
        if (entry.name.starts_with("VarnowletKill")) ours.push_back(entry);
    }
    for (const auto& entry : ours) {
        if (!disable_startup_entry(entry, journal, write)) return change_failed_code;
    }
    for (const auto& entry : ours) {
        if (!enable_startup_entry(entry, journal)) return change_failed_code;
        (void)write(journal); // the record leaves the file once the entry is back
    }
    points.report("startup-points.txt");
    return 0;
}

int prove(long kill_point) {
    KillPoints points(kill_point);
    MachineFacts facts;
    facts.build = 22631;
    ProofInputs inputs = proof_inputs_for(facts, 2);
    inputs.write_journal = points.writer();
    inputs.benchmark = [](const BenchOptions&, const BenchProgress&) {
        return std::expected<BenchRun, std::string>(BenchRun{});
    };
    bool finished = false;
    proof_thread(
        std::move(inputs),
        [&finished](ProofUpdate update) {
            finished = finished || std::holds_alternative<ProofFinished>(update);
        },
        nullptr);
    points.report("prove-points.txt");
    return finished ? 0 : change_failed_code;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string job = argv[1];
    const long number = std::strtol(argv[2], nullptr, 10);
    testing::attach_shared_machine();
    if (job == "apply") return apply_all(number);
    if (job == "revert") return revert_all(number);
    if (job == "startup") return toggle_startup(number);
    if (job == "prove") return prove(number);
    return 2;
}
