// The session recorder (the black box): one Session of machine samples per boosted game run,
// kept in sessions.json, and the statistics and comparisons over recorded sessions.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/store.h"

namespace varnowlet {

// One reading of the machine. The defaulted == compares all five fields, so Session's defaulted ==
// compares its sample vectors element by element.
struct Sample {
    std::uint64_t at = 0;
    float cpu = 0;
    float ram = 0;
    std::uint32_t clock = 0;
    std::uint32_t procs = 0;
    bool operator==(const Sample&) const = default;
};

struct Session {
    std::string game;
    std::uint32_t pid = 0;
    std::uint64_t started = 0;
    // duration_secs counts up to now when this is empty, so the same session gives a growing
    // duration until it is set.
    std::optional<std::uint64_t> ended;
    std::vector<std::string> notes;
    std::optional<std::string> profile;
    std::vector<Sample> samples;
    // Compares every member, including ended, profile and notes, so two copies of one run differ
    // once only one of them has an end time.
    bool operator==(const Session&) const = default;

    // Returned by value: each call builds a new vector that the caller owns.
    std::vector<float> cpu_series() const;
    float mean_cpu() const;
    float peak_cpu() const;
    float peak_ram() const;
    float hot_share() const;
    float mean_ram() const;
    std::uint32_t peak_clock() const;
    std::uint32_t peak_procs() const;
    // Up to now while the session is open.
    std::uint64_t duration_secs() const;
};

inline constexpr std::size_t session_sample_cap = 3600;
inline constexpr std::size_t session_history_cap = 30;
inline constexpr const char* downsampled_note =
    "Downsampled to keep the session inside its size budget";

class Recorder {
  public:
    // False, and nothing changes, while a session is open.
    bool start(std::string game, std::uint32_t pid, std::vector<std::string> notes,
               std::optional<std::string> profile);
    // There is no time argument, so a caller cannot choose the sample's at field.
    void add_sample(float cpu, float ram, std::uint32_t clock, std::uint32_t procs);
    // The result is a plain Session, the type that store_session, session_to_json and the
    // comparisons all take.
    std::optional<Session> finish();

    // Both this and open_session read the one field open_, so they always agree.
    bool recording() const { return open_.has_value(); }
    // A reference into the Recorder, so a caller can read the live session without copying it; it
    // is only valid while this Recorder lives.
    const std::optional<Session>& open_session() const { return open_; }

  private:
    std::optional<Session> open_;
};

store::Json session_to_json(const Session& session);
// No error channel, unlike the load and store functions below: every Json value yields some
// Session.
Session session_from_json(const store::Json& json);

std::filesystem::path sessions_path();
// Oldest start first; never fails.
std::vector<Session> load_sessions();
// Reports failures as OsResult, while store_session and clear_sessions report them as text.
OsResult<void> save_sessions(const std::vector<Session>& sessions);
std::expected<void, std::string> store_session(const Session& session);
std::expected<void, std::string> clear_sessions();

// --- Statistics and comparisons ------------------------------------------------------------

struct SessionComparison {
    std::uint64_t runs = 0;
    float group_mean_cpu = 0;
    float group_hot_share = 0;
    float delta_mean_cpu = 0;
    float delta_peak_cpu = 0;
    float delta_hot_share = 0;
    float delta_mean_ram = 0;
    bool operator==(const SessionComparison&) const = default;

    // Absent for an empty group.
    static std::optional<SessionComparison>
    compute(const std::vector<Sample>& samples,
            const std::vector<std::reference_wrapper<const Session>>& group);
};

// There is no operator== here, unlike Sample, Session and SessionComparison, so histories cannot
// be compared with ==.
struct GameHistory {
    std::string game;
    std::uint64_t sessions = 0;
    std::uint64_t total_secs = 0;
    std::uint64_t first_started = 0;
    std::uint64_t last_started = 0;
    std::uint64_t profiles = 0;
    float mean_cpu = 0;
    float mean_peak_cpu = 0;
    float mean_hot_share = 0;
    float mean_ram = 0;
    std::vector<float> cpu_means;
};

using SessionComparisons =
    std::pair<std::optional<SessionComparison>, std::optional<SessionComparison>>;

std::string session_verdict(const Session& session);
// Against the same profile's runs, then against other profiles' runs.
SessionComparisons compare_session(const Session& session, const std::vector<Session>& stored);
std::optional<SessionComparison> compare_with_game_history(const Session& session,
                                                           const std::vector<Session>& stored);
std::vector<GameHistory> sessions_by_game(const std::vector<Session>& sessions);
std::string format_elapsed(std::uint64_t seconds);
std::string comparison_badge_text(const SessionComparison& comparison);
std::string session_comparison_text(const SessionComparison& comparison);
// Takes the whole pair that compare_session returns, and its result is optional, so callers must
// handle having no text.
std::optional<std::string> other_profile_text(const SessionComparisons& comparisons);

} // namespace varnowlet
