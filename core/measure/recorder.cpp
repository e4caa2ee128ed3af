/*
 * Records game sessions as timed samples of CPU share, memory share, clock and process count,
 * keeps them in sessions.json, and turns them into statistics, plain-language verdicts and
 * comparisons with earlier sessions of the same game. A Recorder holds at most one open session:
 * start opens it, add_sample appends clamped samples and halves them at the cap, and finish stamps
 * the end and hands the session out. store_session then loads the file, replaces any entry with
 * the same game and start time, trims to the history cap and saves. The comparison and per-game
 * functions read that stored list, and the text functions format their results.
 */
#include "measure/recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/util.h"
#include "platform/data_folder.h"

namespace varnowlet {

namespace {

// A sample counts as hot when its CPU share is at or above 0.9; session_verdict's "above 90%"
// wording depends on this value.
constexpr float hot_band = 0.9f;

// Not finite is 0; otherwise clamped to 0 ..= 1.
float unit_share(float value) {
    // Examples: 1.4 gives 1, -0.2 gives 0, NaN gives 0.
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

// Takes a pointer to member so one routine serves both cpu and ram; an empty list gives 0 instead
// of dividing by zero.
float mean_of(const std::vector<Sample>& samples, float Sample::*field) {
    if (samples.empty()) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (const auto& sample : samples) {
        sum += sample.*field;
    }
    return sum / static_cast<float>(samples.size());
}

// The peak starts at 0, so an empty list gives 0 and no value below 0 can be reported.
float peak_of(const std::vector<Sample>& samples, float Sample::*field) {
    float peak = 0.0f;
    for (const auto& sample : samples) {
        if (sample.*field > peak) {
            peak = sample.*field;
        }
    }
    return peak;
}

// Share of samples in the hot band: 3 of 10 samples at 0.95 CPU gives 0.3; an empty list gives 0.
float hot_share_of(const std::vector<Sample>& samples) {
    if (samples.empty()) {
        return 0.0f;
    }
    const auto hot = std::count_if(samples.begin(), samples.end(),
                                   [](const Sample& sample) { return sample.cpu >= hot_band; });
    return static_cast<float>(hot) / static_cast<float>(samples.size());
}

// Rounds to whole percent without the sign, e.g. 0.456 gives "46"; callers append "%" themselves.
std::string percent(float share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(share) * 100.0);
    return text;
}

// Turns a share difference into signed points, e.g. -0.034 with 1 decimal gives "-3.4"; the + flag
// prints a sign on positive values too.
std::string signed_points(float delta, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.*f", decimals, static_cast<double>(delta) * 100.0);
    return text;
}

// Expects a value already in points, unlike the two helpers above.
std::string points(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Shares are clamped on save as well as on load, so the file only ever gains values in 0..1.
store::Json sample_to_json(const Sample& sample) {
    return store::Json{
        {"at", sample.at},
        {"cpu", store::from_f32(unit_share(sample.cpu))},
        {"ram", store::from_f32(unit_share(sample.ram))},
        {"clock", sample.clock},
        {"procs", sample.procs},
    };
}

Sample sample_from_json(const store::Json& json) {
    using store::member;
    return Sample{
        .at = store::to_u64(member(json, "at")),
        // Shares outside 0..1 would skew every statistic until the next save clamps them.
        .cpu = unit_share(store::to_f32(member(json, "cpu"))),
        .ram = unit_share(store::to_f32(member(json, "ram"))),
        .clock = store::to_u32(member(json, "clock")),
        .procs = store::to_u32(member(json, "procs")),
    };
}

// A stored session joins the comparison group when it is the same game, has a different start time
// (so the session itself is left out if it is already stored) and has at least three samples.
bool in_group_of(const Session& candidate, const Session& session) {
    return candidate.game == session.game && candidate.started != session.started &&
           candidate.samples.size() >= 3;
}

} // namespace

std::vector<float> Session::cpu_series() const {
    std::vector<float> series;
    series.reserve(samples.size());
    for (const auto& sample : samples) {
        series.push_back(sample.cpu);
    }
    return series;
}

float Session::mean_cpu() const { return mean_of(samples, &Sample::cpu); }
float Session::peak_cpu() const { return peak_of(samples, &Sample::cpu); }
float Session::peak_ram() const { return peak_of(samples, &Sample::ram); }
float Session::hot_share() const { return hot_share_of(samples); }
float Session::mean_ram() const { return mean_of(samples, &Sample::ram); }

std::uint32_t Session::peak_clock() const {
    std::uint32_t peak = 0;
    for (const auto& sample : samples) {
        peak = std::max(peak, sample.clock);
    }
    return peak;
}

std::uint32_t Session::peak_procs() const {
    std::uint32_t peak = 0;
    for (const auto& sample : samples) {
        peak = std::max(peak, sample.procs);
    }
    return peak;
}

std::uint64_t Session::duration_secs() const {
    // An open session is measured up to now; an end at or before the start gives 0 rather than
    // wrapping around.
    const std::uint64_t end = ended.value_or(now_unix());
    return end > started ? end - started : 0;
}

bool Recorder::start(std::string game, std::uint32_t pid, std::vector<std::string> notes,
                     std::optional<std::string> profile) {
    // A second start while a session is open is refused and the open session is kept.
    if (open_) {
        return false;
    }
    open_ = Session{
        .game = std::move(game),
        .pid = pid,
        .started = now_unix(),
        .ended = std::nullopt,
        .notes = std::move(notes),
        .profile = std::move(profile),
        .samples = {},
    };
    return true;
}

void Recorder::add_sample(float cpu, float ram, std::uint32_t clock, std::uint32_t procs) {
    // Samples arriving with no open session are dropped.
    if (!open_) {
        return;
    }
    auto& samples = open_->samples;
    // At the cap every other sample is kept (indexes 0, 2, 4, ...), so a full list is halved
    // before the new sample goes on; the kept samples keep their timestamps, so their spacing
    // doubles.
    if (samples.size() >= session_sample_cap) {
        std::vector<Sample> kept;
        kept.reserve(samples.size() / 2 + 1);
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            kept.push_back(samples[i]);
        }
        samples = std::move(kept);
        // The note is added once per session: any note beginning with "Downsampled" counts as
        // already present.
        const bool noted =
            std::any_of(open_->notes.begin(), open_->notes.end(),
                        [](const std::string& note) { return note.starts_with("Downsampled"); });
        if (!noted) {
            open_->notes.emplace_back(downsampled_note);
        }
    }
    samples.push_back(Sample{now_unix(), unit_share(cpu), unit_share(ram), clock, procs});
}

std::optional<Session> Recorder::finish() {
    // Moving out of an optional leaves it engaged with a moved-from Session, so the reset is what
    // actually closes the recorder.
    auto session = std::move(open_);
    open_.reset();
    if (session) {
        // The end time is stamped only here; with no open session the result is nullopt.
        session->ended = now_unix();
    }
    return session;
}

store::Json session_to_json(const Session& session) {
    const auto text = [](const std::string& value) { return store::Json(value); };
    return store::Json{
        {"game", session.game},
        {"pid", session.pid},
        {"started", session.started},
        {"ended", store::from_optional(session.ended,
                                       [](std::uint64_t value) { return store::Json(value); })},
        {"notes", store::from_list(session.notes, text)},
        {"profile", store::from_optional(session.profile, text)},
        {"samples", store::from_list(session.samples, sample_to_json)},
    };
}

Session session_from_json(const store::Json& json) {
    using store::member;
    Session session;
    session.game = store::to_string(member(json, "game"));
    session.pid = store::to_u32(member(json, "pid"));
    session.started = store::to_u64(member(json, "started"));
    // A missing "ended" or "profile" member leaves the field as nullopt.
    if (const auto* ended = store::optional_member(json, "ended")) {
        session.ended = store::to_u64(*ended);
    }
    session.notes = store::to_list(member(json, "notes"), store::to_string);
    if (const auto* profile = store::optional_member(json, "profile")) {
        session.profile = store::to_string(*profile);
    }
    session.samples = store::to_list(member(json, "samples"), sample_from_json);
    return session;
}

std::filesystem::path sessions_path() { return data_file("sessions.json"); }

std::vector<Session> load_sessions() {
    auto sessions =
        store::load_value(sessions_path(), std::vector<Session>{}, [](const store::Json& json) {
            return store::to_list(json, session_from_json);
        });
    // Sorted oldest first by start time; stable, so equal start times keep their order in the
    // file.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const Session& a, const Session& b) { return a.started < b.started; });
    return sessions;
}

OsResult<void> save_sessions(const std::vector<Session>& sessions) {
    return store::save_document(sessions_path(), store::from_list(sessions, session_to_json));
}

std::expected<void, std::string> store_session(const Session& session) {
    auto sessions = load_sessions();
    // Storing a session with the same game and start time again replaces the earlier copy instead
    // of duplicating it.
    std::erase_if(sessions, [&session](const Session& stored) {
        return stored.game == session.game && stored.started == session.started;
    });
    sessions.push_back(session);
    store::keep_newest(sessions, session_history_cap);
    if (auto saved = save_sessions(sessions); !saved) {
        return std::unexpected(saved.error().message());
    }
    return {};
}

std::expected<void, std::string> clear_sessions() {
    // Clearing writes an empty list rather than removing the file.
    if (auto saved = save_sessions({}); !saved) {
        return std::unexpected(saved.error().message());
    }
    return {};
}

std::optional<SessionComparison>
SessionComparison::compute(const std::vector<Sample>& samples,
                           const std::vector<std::reference_wrapper<const Session>>& group) {
    // An empty group gives nullopt, so callers show no comparison at all.
    if (group.empty()) {
        return std::nullopt;
    }
    float mean_cpu = 0.0f;
    float peak_cpu = 0.0f;
    float hot_share = 0.0f;
    float mean_ram = 0.0f;
    // Each member counts equally whatever its sample count: group means of 0.4 and 0.6 average to
    // 0.5, and a current mean of 0.55 yields delta_mean_cpu 0.05.
    for (const Session& member : group) {
        mean_cpu += member.mean_cpu();
        peak_cpu += member.peak_cpu();
        hot_share += member.hot_share();
        mean_ram += member.mean_ram();
    }
    const auto k = static_cast<float>(group.size());
    mean_cpu /= k;
    peak_cpu /= k;
    hot_share /= k;
    mean_ram /= k;
    return SessionComparison{
        .runs = group.size(),
        .group_mean_cpu = mean_cpu,
        .group_hot_share = hot_share,
        .delta_mean_cpu = mean_of(samples, &Sample::cpu) - mean_cpu,
        .delta_peak_cpu = peak_of(samples, &Sample::cpu) - peak_cpu,
        .delta_hot_share = hot_share_of(samples) - hot_share,
        .delta_mean_ram = mean_of(samples, &Sample::ram) - mean_ram,
    };
}

std::string session_verdict(const Session& session) {
    // Three samples is the same minimum in_group_of demands of stored sessions.
    if (session.samples.size() < 3) {
        return "too short to say anything about";
    }
    const float hot = session.hot_share();
    // The checks run in order: processor-bound first, then near-full memory, then idle, then a
    // plain summary. A hot share of 0.3 means 30% of samples were in the hot band.
    if (hot >= 0.3f) {
        return "The CPU sat above 90% for " + percent(hot) +
               "% of the session - this game is limited by the processor, not by the settings.";
    }
    if (session.peak_ram() >= 0.92f) {
        return "Memory was nearly full: Windows will have started trimming working sets, which is "
               "what a stutter at the end of a match looks like.";
    }
    if (hot < 0.05f) {
        return "Peak CPU " + percent(session.peak_cpu()) + "% and peak memory " +
               percent(session.peak_ram()) + "%: nothing in this session was close to a limit.";
    }
    return "Peak CPU " + percent(session.peak_cpu()) + "%, average " + percent(session.mean_cpu()) +
           "%, peak memory " + percent(session.peak_ram()) + "%.";
}

SessionComparisons compare_session(const Session& session, const std::vector<Session>& stored) {
    // Profiles are compared as optionals, so two sessions without a profile count as the same
    // profile.
    std::vector<std::reference_wrapper<const Session>> same;
    std::vector<std::reference_wrapper<const Session>> other;
    for (const auto& candidate : stored) {
        if (in_group_of(candidate, session)) {
            (candidate.profile == session.profile ? same : other).push_back(candidate);
        }
    }
    // The first comparison covers the same profile and the second the others; other_profile_text
    // reads the second.
    return {SessionComparison::compute(session.samples, same),
            SessionComparison::compute(session.samples, other)};
}

std::optional<SessionComparison> compare_with_game_history(const Session& session,
                                                           const std::vector<Session>& stored) {
    std::vector<std::reference_wrapper<const Session>> group;
    for (const auto& candidate : stored) {
        if (in_group_of(candidate, session)) {
            group.push_back(candidate);
        }
    }
    return SessionComparison::compute(session.samples, group);
}

// Sessions with no samples are skipped, so every tally has at least one session and the divisions
// below never divide by zero.
std::vector<GameHistory> sessions_by_game(const std::vector<Session>& sessions) {
    struct Tally {
        GameHistory history;
        std::vector<std::optional<std::string>> profiles;
    };
    std::vector<Tally> tallies;
    for (const auto& session : sessions) {
        if (session.samples.empty()) {
            continue;
        }
        auto found = std::find_if(tallies.begin(), tallies.end(), [&session](const Tally& tally) {
            return tally.history.game == session.game;
        });
        if (found == tallies.end()) {
            GameHistory fresh;
            fresh.game = session.game;
            // Seeded from the first session seen so the min and max updates below start from a
            // real time.
            fresh.first_started = session.started;
            fresh.last_started = session.started;
            tallies.push_back(Tally{std::move(fresh), {}});
            found = std::prev(tallies.end());
        }
        auto& tally = *found;
        if (std::find(tally.profiles.begin(), tally.profiles.end(), session.profile) ==
            tally.profiles.end()) {
            tally.profiles.push_back(session.profile);
        }
        auto& history = tally.history;
        history.sessions += 1;
        history.total_secs += session.duration_secs();
        history.mean_cpu += session.mean_cpu();
        history.mean_peak_cpu += session.peak_cpu();
        history.mean_hot_share += session.hot_share();
        history.mean_ram += session.mean_ram();
        history.cpu_means.push_back(session.mean_cpu());
        history.first_started = std::min(history.first_started, session.started);
        history.last_started = std::max(history.last_started, session.started);
    }
    std::vector<GameHistory> histories;
    for (auto& tally : tallies) {
        auto& history = tally.history;
        // The running sums become means here, each session weighted equally.
        const auto count = static_cast<float>(history.sessions);
        history.mean_cpu /= count;
        history.mean_peak_cpu /= count;
        history.mean_hot_share /= count;
        history.mean_ram /= count;
        // Counts distinct profile values, with "no profile" counting as one of them.
        history.profiles = tally.profiles.size();
        histories.push_back(std::move(history));
    }
    // Most recently played game first; ties keep first-seen order.
    std::stable_sort(
        histories.begin(), histories.end(),
        [](const GameHistory& a, const GameHistory& b) { return a.last_started > b.last_started; });
    return histories;
}

std::string format_elapsed(std::uint64_t seconds) {
    char text[48];
    const auto whole = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    // Examples: 45 gives "45s", 125 gives "2m 05s", 3725 gives "1h 02m"; hours drop the seconds.
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%llus", whole(seconds));
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%llum %02llus", whole(seconds / 60), whole(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lluh %02llum", whole(seconds / 3600),
                      whole(seconds % 3600 / 60));
    }
    return text;
}

std::string comparison_badge_text(const SessionComparison& comparison) {
    // Example: delta 0.025 over 3 runs gives "+2.5 pts cpu / 3 runs".
    return signed_points(comparison.delta_mean_cpu, 1) + " pts cpu / " +
           std::to_string(comparison.runs) + (comparison.runs == 1 ? " run" : " runs");
}

std::string session_comparison_text(const SessionComparison& comparison) {
    // One run reads "your other run", more read e.g. "your other 4 runs".
    const std::string runs =
        comparison.runs == 1 ? "run" : std::to_string(comparison.runs) + " runs";
    const float delta_cpu = comparison.delta_mean_cpu;
    const float delta_hot = comparison.delta_hot_share;
    // Within 3 points of average CPU and 5 points of hot share the session is called the same
    // band.
    if (std::abs(delta_cpu) < 0.03f && std::abs(delta_hot) < 0.05f) {
        return "In the same band as your other " + runs + ": average CPU " +
               signed_points(delta_cpu, 1) + " points apart.";
    }
    const std::string hot_clause =
        std::abs(delta_hot) >= 0.01f
            ? " and " + signed_points(delta_hot, 0) + " points of time in the hot band"
            : "";
    if (delta_cpu < 0.0f) {
        // The negative delta is flipped so "less" is followed by a positive number.
        return "Lighter than your other " + runs + ": " +
               points(static_cast<double>(delta_cpu) * -100.0) + " points less average CPU" +
               hot_clause + ".";
    }
    return "Heavier than your other " + runs + ": " +
           points(static_cast<double>(delta_cpu) * 100.0) + " points more average CPU" +
           hot_clause + ".";
}

std::optional<std::string> other_profile_text(const SessionComparisons& comparisons) {
    const auto& other = comparisons.second;
    if (!other) {
        return std::nullopt;
    }
    // This session's mean is rebuilt as group mean plus delta, e.g. 0.40 + 0.05 prints 45%.
    return std::to_string(other->runs) + " run" + (other->runs == 1 ? "" : "s") +
           " on another profile averaged " + percent(other->group_mean_cpu) +
           "% CPU; this one averaged " + percent(other->group_mean_cpu + other->delta_mean_cpu) +
           "%.";
}

} // namespace varnowlet
