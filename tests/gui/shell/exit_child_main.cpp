// A program for the exit test: a worker among the program's workers writes a store document and
// reads the registry over and over, as the start-up scans and the jobs do (the store keeps a
// static lock per document; the stand-in's registry is a static machine), and the program ends
// while it works, the way main ends it. It builds no App: under a headless Wine the App's first
// window-system calls wait seconds for a desktop, and the test runs this program many times. The
// data folder is the caller's (APPDATA). Exit code: what main's end gives (0 expected); 3: the
// worker never wrote.
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/data_folder.h"
#include "platform/registry.h"
#include "platform/store.h"
#include "shell/worker_threads.h"

namespace {

using namespace varnowlet;
using namespace std::chrono_literals;

// Runs until the process ends: nothing stops it.
void work_for_ever(const std::shared_ptr<std::atomic<int>>& writes) {
    for (int round = 0;; ++round) {
        (void)store::save_document(data_file("exit-busy.json"), store::Json{{"round", round}});
        (void)reg_read_value(Hive::Hklm, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                             "ProductName");
        writes->fetch_add(1);
    }
}

// Stands for every static object a worker uses, such as the store's locks.
class StaticWitness {
  public:
    explicit StaticWitness(gui::WorkerThreads workers) : workers_(std::move(workers)) {}
    StaticWitness(const StaticWitness&) = delete;
    StaticWitness& operator=(const StaticWitness&) = delete;
    ~StaticWitness() {
        if (workers_.running() > 0)
            std::ofstream(data_file("static-destroyed.txt")) << "destroyed under a worker\n";
    }

  private:
    gui::WorkerThreads workers_;
};

} // namespace

int main() {
    const gui::WorkerThreads workers;
    static const StaticWitness witness(workers);
    {
        gui::WorkerThreads app_workers = workers; // the App's copy
        auto writes = std::make_shared<std::atomic<int>>(0);
        if (!app_workers.start([writes] { work_for_ever(writes); })) return 3;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (writes->load() < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        if (writes->load() < 3) return 3;
    }
    // A short wait: the writer never ends by itself, and the test runs this many times.
    return gui::end_program(workers, 0, 50ms);
}
