// Records of the work that runs off the UI thread: the journalled job and the workers' messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "measure/bench.h"
#include "measure/proof.h"
#include "shell/channel.h"
#include "storage/cleanup.h"
#include "storage/usage_scan.h"
#include "storage/walk.h"
#include "tweaks/journal.h"

namespace varnowlet::gui {

// The success value of a job: one summary line, then detail lines.
struct JobReport {
    std::string summary;
    std::vector<std::string> lines;
};

using JobResult = std::expected<JobReport, std::string>;

// The one message of a job thread.
struct JobOutcome {
    // The journal after the job whenever the job changed it, also when the job then failed or
    // the journal could not be written: the machine was changed, so the undo record must live.
    std::optional<Journal> journal;
    JobResult result;
    // Set when journal.json could not be written; the journal above is still the truth.
    std::optional<std::string> write_error;
};

inline constexpr std::uint8_t job_kind_other = 255;

struct RunningJob {
    Receiver<JobOutcome> receiver;
    std::string label;
    std::uint8_t kind = job_kind_other; // the power position being switched to, else 255
};

struct RecycleOutcome {
    struct Cleaned {
        std::expected<MovedCount, std::string> result;
    };
    struct Recycled {
        std::expected<void, std::string> result;
    };
    std::variant<Cleaned, Recycled> value;
};

struct BenchMessage {
    struct Progress {
        std::string stage;
        float fraction = 0;
    };
    struct Finished {
        BenchRun run;
    };
    struct Failed {
        std::string message;
    };
    std::variant<Progress, Finished, Failed> value;
};

struct BenchRunState {
    Receiver<BenchMessage> receiver;
    std::string stage;
    float fraction = 0;
};

// A proof run: in progress until its finished proof arrives, then the shown result.
struct ProofRunState {
    Receiver<ProofUpdate> receiver;
    std::string stage;
    float fraction = 0;
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    std::optional<Proof> result;
    bool in_progress() const { return !result.has_value(); }
};

struct DriveScanState {
    Receiver<std::expected<DiskScan, std::string>> receiver;
    std::shared_ptr<ScanProgress> progress;
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
};

struct RecycleRun {
    Receiver<RecycleOutcome> receiver;
    std::string label;
};

struct RecycleConfirm {
    std::string path;
    std::string name;
};

} // namespace varnowlet::gui
