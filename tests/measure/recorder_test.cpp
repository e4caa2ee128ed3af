/*
 * Tests the game-session recorder, the sessions.json store and the session statistics.
 * Recorder::start opens one session, and a second start is refused while it is open. add_sample is
 * ignored until start, clamps CPU and RAM shares into 0..1 with non-finite values stored as 0, and
 * halves the samples once they pass 3600. finish closes the session and returns it. The store
 * keeps thirty sessions, replaces one with the same game and start, sorts stably by start on load,
 * clamps shares and moves a corrupt file aside. The statistics tests cover means, peaks, verdict
 * texts, comparisons with earlier runs, elapsed-time text and per-game histories.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/util.h"
#include "measure/recorder.h"
#include "support/support.h"

namespace varnowlet {
namespace {

using testing::read_text;
using testing::write_text;

// The sample's time is 1 and its clock and process count are fixed; only the CPU and RAM shares
// vary between tests.
Sample cpu_sample(float cpu, float ram = 0.4f) { return Sample{1, cpu, ram, 4000, 200}; }

// ended is always 100 seconds after started, so each built session lasts 100 seconds. Every sample
// shares one RAM value.
Session session_of(std::string game, std::uint64_t started, std::vector<float> cpus,
                   std::optional<std::string> profile = std::nullopt, float ram = 0.4f) {
    Session session;
    session.game = std::move(game);
    session.started = started;
    session.ended = started + 100;
    session.profile = std::move(profile);
    for (const float cpu : cpus) {
        session.samples.push_back(cpu_sample(cpu, ram));
    }
    return session;
}

TEST(Recorder, StartSampleFinish) {
    Recorder recorder;
    // A sample given before start is dropped, and finish with no open session returns nothing.
    recorder.add_sample(0.5f, 0.5f, 1, 1); // idle: nothing happens
    EXPECT_FALSE(recorder.finish().has_value());
    ASSERT_TRUE(recorder.start("Game", 42, {"boosted"}, "Competitive"));
    // A second start while a session is open returns false and leaves the first session in place.
    EXPECT_FALSE(recorder.start("Other", 7, {"x"}, std::nullopt));
    const float nan_value = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The shares are clamped into 0..1: 1.7 becomes 1 and -0.2 becomes 0. The clock and process
    // count pass through unchanged.
    recorder.add_sample(1.7f, -0.2f, 4500, 310);
    recorder.add_sample(nan_value, infinity, 4400, 300);
    recorder.add_sample(0.25f, 0.5f, 4300, 290);
    // finish ends the recording and stamps ended no earlier than started.
    auto session = recorder.finish();
    ASSERT_TRUE(session.has_value());
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(session->game, "Game");
    EXPECT_EQ(session->pid, 42u);
    EXPECT_EQ(session->notes, std::vector<std::string>{"boosted"});
    EXPECT_EQ(session->profile, "Competitive");
    ASSERT_TRUE(session->ended.has_value());
    EXPECT_GE(*session->ended, session->started);
    ASSERT_EQ(session->samples.size(), 3u);
    EXPECT_EQ(session->samples[0].cpu, 1.0f);
    EXPECT_EQ(session->samples[0].ram, 0.0f);
    // A value that is not finite is 0, so it can never be stored as null.
    EXPECT_EQ(session->samples[1].cpu, 0.0f);
    EXPECT_EQ(session->samples[1].ram, 0.0f);
    EXPECT_EQ(session->samples[2].clock, 4300u);
    EXPECT_EQ(session->samples[2].procs, 290u);
}

// The counter gives each sample a clock equal to its position, so the samples that survive
// downsampling can be traced by their clock.
void add_samples(Recorder& recorder, std::size_t count, std::uint32_t& counter) {
    for (std::size_t i = 0; i < count; ++i) {
        recorder.add_sample(0.5f, 0.5f, counter++, 0);
    }
}

// Counts the notes equal to downsampled_note, to prove that the note is added only once.
std::size_t downsampled_notes(const Session& session) {
    return static_cast<std::size_t>(
        std::count(session.notes.begin(), session.notes.end(), downsampled_note));
}

// 3600 samples are kept as they are. The 3601st triggers halving: keeping even positions 0, 2,
// ..., 3600 leaves 1801 samples, with the last clock at 3600. After 1799 more the count reaches
// 3600 again, and one more halves it back to 1801, still with a single note.
TEST(Recorder, DownsamplingKeepsEvenPositionsAndNotesItOnce) {
    Recorder recorder;
    recorder.start("Game", 1, {}, std::nullopt);
    std::uint32_t counter = 0;
    add_samples(recorder, 3600, counter);
    EXPECT_EQ(recorder.open_session()->samples.size(), 3600u);
    EXPECT_TRUE(recorder.open_session()->notes.empty());
    add_samples(recorder, 1, counter);
    const auto& samples = recorder.open_session()->samples;
    ASSERT_EQ(samples.size(), 1801u);
    EXPECT_EQ(samples[0].clock, 0u);
    EXPECT_EQ(samples[1].clock, 2u);
    EXPECT_EQ(samples[1799].clock, 3598u);
    EXPECT_EQ(samples[1800].clock, 3600u);
    EXPECT_EQ(downsampled_notes(*recorder.open_session()), 1u);
    add_samples(recorder, 1799, counter);
    EXPECT_EQ(recorder.open_session()->samples.size(), 3600u);
    add_samples(recorder, 1, counter);
    EXPECT_EQ(recorder.open_session()->samples.size(), 1801u);
    EXPECT_EQ(downsampled_notes(*recorder.open_session()), 1u);
}

// Because the opening note "Downsampled elsewhere" is present, halving adds no note of its own,
// and the notes stay exactly as given.
TEST(Recorder, AnOpeningNoteThatSaysDownsampledSuppressesTheNote) {
    Recorder recorder;
    recorder.start("Game", 1, {"Downsampled elsewhere"}, std::nullopt);
    std::uint32_t counter = 0;
    add_samples(recorder, 3601, counter);
    EXPECT_EQ(recorder.open_session()->notes, std::vector<std::string>{"Downsampled elsewhere"});
}

class SessionStore : public testing::DataFolderTest {
  protected:
    std::filesystem::path file() const { return data_folder() / "sessions.json"; }
};

TEST_F(SessionStore, RecordsReadBackEqual) {
    // An open session (ended reset) and a missing profile are both written as JSON null, and the
    // written file must still read back equal.
    Session open = session_of("Game", 10, {0.5f, 0.25f}, "Competitive");
    open.ended.reset();
    open.notes = {"boosted", "note two"};
    const Session plain = session_of("Other", 20, {});
    ASSERT_TRUE(store_session(open).has_value());
    ASSERT_TRUE(store_session(plain).has_value());
    EXPECT_EQ(load_sessions(), (std::vector<Session>{open, plain}));
    const auto text = read_text(file());
    // These finds depend on the writer's ": " spacing between key and value.
    EXPECT_NE(text.find("\"ended\": null"), std::string::npos);
    EXPECT_NE(text.find("\"profile\": null"), std::string::npos);
    EXPECT_NE(text.find("\"cpu\": 0.25"), std::string::npos);
}

// Storing A at start 10 a second time removes the first entry and appends the new one. On load,
// the stable sort by start puts B first, because the replacement now follows it in the file.
TEST_F(SessionStore, SameGameAndStartReplacesAndMovesToTheEnd) {
    ASSERT_TRUE(store_session(session_of("A", 10, {0.1f})).has_value());
    ASSERT_TRUE(store_session(session_of("B", 10, {0.1f})).has_value());
    ASSERT_TRUE(store_session(session_of("A", 30, {0.1f})).has_value());
    ASSERT_TRUE(store_session(session_of("A", 10, {0.9f})).has_value());
    const auto stored = load_sessions();
    ASSERT_EQ(stored.size(), 3u);
    // Sorted by start on loading; equal starts keep file order, the replacement now last.
    EXPECT_EQ(stored[0].game, "B");
    EXPECT_EQ(stored[1], session_of("A", 10, {0.9f}));
    EXPECT_EQ(stored[2].started, 30u);
}

// At most thirty sessions are kept; the oldest stored one is dropped first.
TEST_F(SessionStore, TheThirtyFirstSessionDropsTheFirst) {
    for (std::uint64_t n = 1; n <= 31; ++n) {
        ASSERT_TRUE(store_session(session_of("Game", n, {0.1f})).has_value());
    }
    const auto stored = load_sessions();
    ASSERT_EQ(stored.size(), 30u);
    EXPECT_EQ(stored.front().started, 2u);
    EXPECT_EQ(stored.back().started, 31u);
}

// The sort is stable: B2 and B1 share start 20 and keep their file order.
TEST_F(SessionStore, LoadingSortsByStartKeepingFileOrderForTies) {
    const std::vector<Session> unsorted{session_of("C", 30, {}), session_of("A", 10, {}),
                                        session_of("B2", 20, {}), session_of("B1", 20, {})};
    ASSERT_TRUE(save_sessions(unsorted).has_value());
    const auto stored = load_sessions();
    std::vector<std::string> games;
    for (const auto& session : stored) {
        games.push_back(session.game);
    }
    EXPECT_EQ(games, (std::vector<std::string>{"A", "B2", "B1", "C"}));
}

// Clearing writes an empty JSON array rather than deleting the file.
TEST_F(SessionStore, ClearLeavesAnEmptyArray) {
    ASSERT_TRUE(store_session(session_of("Game", 1, {0.1f})).has_value());
    ASSERT_TRUE(clear_sessions().has_value());
    EXPECT_EQ(read_text(file()), "[]");
    EXPECT_TRUE(load_sessions().empty());
}

TEST_F(SessionStore, ACorruptFileIsMovedAsideAndTheNextStoreStartsAfresh) {
    const char* corrupt[] = {
        R"([{"game": "A", "pid": 1, "started": 1, "notes": [], "samples": [{"at": 1, "cpu": null, "ram": 0, "clock": 0, "procs": 0}]}])",
        R"([{"game": "A", "pid": 1, "notes": [], "samples": []}])",
        R"([{"game": "A", "pid": 1, "started": 1, "notes": [], "samples": [], "ended": -4}])",
    };
    for (const char* text : corrupt) {
        // Resetting the folder makes each case start from nothing but its own corrupt file.
        std::filesystem::remove_all(data_folder());
        write_text(file(), text);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(load_sessions().empty()) << text;
        EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                      "varnowlet: could not read sessions.json: ", 0),
                  0u);
        EXPECT_FALSE(std::filesystem::exists(file()));
    }
    // A record without ended or profile is valid, and both load as empty optionals.
    write_text(file(), R"([{"game": "A", "pid": 1, "started": 1, "notes": [], "samples": []}])");
    const auto stored = load_sessions();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0].ended.has_value());
    EXPECT_FALSE(stored[0].profile.has_value());
}

// Shares are clamped on loading too, and peak_cpu sees the clamped 1.0 rather than 7.5.
TEST_F(SessionStore, SharesOutsideZeroToOneAreClampedOnLoading) {
    write_text(file(), R"([{"game": "A", "pid": 1, "started": 1, "notes": [], "samples": [)"
                       R"({"at": 1, "cpu": 7.5, "ram": -0.5, "clock": 0, "procs": 0},)"
                       R"({"at": 2, "cpu": -3, "ram": 2.5, "clock": 0, "procs": 0}]}])");
    const auto stored = load_sessions();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored[0].samples.size(), 2u);
    EXPECT_EQ(stored[0].samples[0].cpu, 1.0f);
    EXPECT_EQ(stored[0].samples[0].ram, 0.0f);
    EXPECT_EQ(stored[0].samples[1].cpu, 0.0f);
    EXPECT_EQ(stored[0].samples[1].ram, 1.0f);
    EXPECT_EQ(stored[0].peak_cpu(), 1.0f);
}

// --- Statistics ------------------------------------------------------------------------------

TEST(SessionStatistics, EmptySessionIsAllZeroButHasADuration) {
    // With no samples every statistic is 0, but the duration still comes from the timestamps: 200
    // - 100 = 100.
    Session session = session_of("Game", 100, {});
    EXPECT_EQ(session.mean_cpu(), 0.0f);
    EXPECT_EQ(session.peak_cpu(), 0.0f);
    EXPECT_EQ(session.peak_ram(), 0.0f);
    EXPECT_EQ(session.hot_share(), 0.0f);
    EXPECT_EQ(session.peak_clock(), 0u);
    EXPECT_EQ(session.peak_procs(), 0u);
    EXPECT_EQ(session.duration_secs(), 100u);
    // An end before the start gives a duration of 0 instead of wrapping the unsigned subtraction.
    session.ended = 50;
    EXPECT_EQ(session.duration_secs(), 0u);
    // An open session measures up to the current time.
    session.ended.reset();
    session.started = now_unix() - 30;
    EXPECT_GE(session.duration_secs(), 30u);
}

TEST(SessionStatistics, Verdicts) {
    struct Case {
        std::vector<float> cpus;
        float ram;
        const char* verdict;
    };
    // Fewer than three samples is too short to judge. In the second case two of three samples are
    // above 90%, shown as 67%, and the CPU verdict wins even with 95% memory. With only 1 of 10
    // samples hot, 95% memory gives the memory verdict instead. The last average is (0.9 + 8 * 0.5
    // + 0.4) / 10 = 53%.
    const Case cases[] = {
        {{0.95f, 0.95f}, 0.4f, "too short to say anything about"},
        {{0.95f, 0.95f, 0.5f},
         0.4f,
         "The CPU sat above 90% for 67% of the session - this game is limited by the processor, "
         "not by the settings."},
        {{0.95f, 0.95f, 0.5f},
         0.95f,
         "The CPU sat above 90% for 67% of the session - this game is limited by the processor, "
         "not by the settings."},
        {{0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
         0.95f,
         "Memory was nearly full: Windows will have started trimming working sets, which is what "
         "a stutter at the end of a match looks like."},
        {{0.62f, 0.3f, 0.5f},
         0.4f,
         "Peak CPU 62% and peak memory 40%: nothing in this session was close to a limit."},
        {{0.9f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.4f},
         0.5f,
         "Peak CPU 90%, average 53%, peak memory 50%."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session_verdict(session_of("Game", 1, c.cpus, std::nullopt, c.ram)), c.verdict);
    }
}

// The current session is the last one and is left out of its own group. The group excludes "game",
// since names are compared with case, and the two-sample run. That leaves runs of 0.40 and 0.50, a
// group mean of 0.45, and a delta of 0.52 - 0.45 = 0.07, shown as 7.0 points.
TEST(SessionStatistics, ComparisonWithTheSameProfile) {
    const std::vector<Session> stored{
        session_of("Game", 10, {0.40f, 0.40f, 0.40f}, "P"),
        session_of("Game", 20, {0.50f, 0.50f, 0.50f}, "P"),
        session_of("game", 25, {0.10f, 0.10f, 0.10f}, "P"), // another game by letter case
        session_of("Game", 28, {0.10f, 0.10f}, "P"),        // too short
        session_of("Game", 30, {0.52f, 0.52f, 0.52f}, "P"),
    };
    const auto [same, other] = compare_session(stored.back(), stored);
    EXPECT_FALSE(other.has_value());
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->runs, 2u);
    EXPECT_NEAR(same->delta_mean_cpu, 0.07f, 1e-6f);
    EXPECT_NEAR(same->group_mean_cpu, 0.45f, 1e-6f);
    EXPECT_EQ(session_comparison_text(*same),
              "Heavier than your other 2 runs: 7.0 points more average CPU.");
    EXPECT_EQ(comparison_badge_text(*same), "+7.0 pts cpu / 2 runs");
    EXPECT_EQ(compare_with_game_history(stored.back(), stored)->runs, 2u);
    // There is no other-profile group here, so there is no text for one.
    EXPECT_EQ(other_profile_text({same, other}), std::nullopt);
}

TEST(SessionStatistics, ComparisonTexts) {
    struct Case {
        SessionComparison comparison;
        const char* text;
        const char* badge;
    };
    // The fourth field is the CPU delta, shown as points (0.02 gives +2.0). The sixth is the
    // hot-band delta (0.2 gives +20 points). The rows show the hot-band clause for 0.2 and -0.06
    // but not for 0.01 or 0.005. A single run is worded "your other run" and "1 run".
    const Case cases[] = {
        {{1, 0.5f, 0.1f, 0.02f, 0, 0.01f, 0},
         "In the same band as your other run: average CPU +2.0 points apart.",
         "+2.0 pts cpu / 1 run"},
        {{3, 0.5f, 0.1f, -0.1f, 0, 0.2f, 0},
         "Lighter than your other 3 runs: 10.0 points less average CPU and +20 points of time in "
         "the hot band.",
         "-10.0 pts cpu / 3 runs"},
        {{1, 0.5f, 0.1f, 0.01f, 0, -0.06f, 0},
         "Heavier than your other run: 1.0 points more average CPU and -6 points of time in the "
         "hot band.",
         "+1.0 pts cpu / 1 run"},
        {{2, 0.5f, 0.1f, 0.05f, 0, 0.005f, 0},
         "Heavier than your other 2 runs: 5.0 points more average CPU.",
         "+5.0 pts cpu / 2 runs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session_comparison_text(c.comparison), c.text);
        EXPECT_EQ(comparison_badge_text(c.comparison), c.badge);
    }
}

// The current session has no profile, so the run at 20 forms the same-profile group. The run at 10
// with profile P forms the other group, averaging 30%. The game history counts both runs.
TEST(SessionStatistics, OtherProfileComparison) {
    const std::vector<Session> stored{
        session_of("Game", 10, {0.30f, 0.30f, 0.30f}, "P"),
        session_of("Game", 20, {0.50f, 0.50f, 0.50f}, std::nullopt),
        session_of("Game", 30, {0.40f, 0.40f, 0.40f}, std::nullopt),
    };
    const auto comparisons = compare_session(stored.back(), stored);
    ASSERT_TRUE(comparisons.first.has_value());
    ASSERT_TRUE(comparisons.second.has_value());
    EXPECT_EQ(comparisons.first->runs, 1u);
    EXPECT_EQ(comparisons.second->runs, 1u);
    EXPECT_EQ(other_profile_text(comparisons),
              "1 run on another profile averaged 30% CPU; this one averaged 40%.");
    EXPECT_EQ(compare_with_game_history(stored.back(), stored)->runs, 2u);
}

// The only earlier run has two samples, too few to use, so neither group is formed.
TEST(SessionStatistics, ShortRunsGiveNoComparison) {
    const std::vector<Session> stored{session_of("Game", 10, {0.3f, 0.3f}),
                                      session_of("Game", 20, {0.5f, 0.5f, 0.5f})};
    const auto [same, other] = compare_session(stored.back(), stored);
    EXPECT_FALSE(same.has_value());
    EXPECT_FALSE(other.has_value());
}

// Under a minute shows only seconds, and under an hour shows minutes with zero-padded seconds.
// From an hour on it shows hours and zero-padded minutes, never days: 90061 s is 25 h 1 m 1 s,
// shown as "25h 01m".
TEST(SessionStatistics, FormatElapsed) {
    const std::pair<std::uint64_t, const char*> cases[] = {{0, "0s"},        {59, "59s"},
                                                           {60, "1m 00s"},   {3599, "59m 59s"},
                                                           {3600, "1h 00m"}, {90061, "25h 01m"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(format_elapsed(seconds), text);
    }
}

// C has no samples and gets no history. A has two 100-second sessions, 200 s in total. A's missing
// profile and P count as two profiles. mean_cpu averages the session means 0.3 and 0.7 to 0.5, and
// mean_peak_cpu averages 0.4 and 0.8 to 0.6.
TEST(SessionStatistics, SessionsByGame) {
    const std::vector<Session> stored{
        session_of("A", 10, {0.2f, 0.4f}, "P"),
        session_of("B", 20, {0.5f}),
        session_of("A", 30, {0.6f, 0.8f}),
        session_of("C", 40, {}),
    };
    const auto histories = sessions_by_game(stored);
    ASSERT_EQ(histories.size(), 2u);
    const auto& a = histories[0];
    EXPECT_EQ(a.game, "A");
    EXPECT_EQ(a.sessions, 2u);
    EXPECT_EQ(a.total_secs, 200u);
    EXPECT_EQ(a.first_started, 10u);
    EXPECT_EQ(a.last_started, 30u);
    EXPECT_EQ(a.profiles, 2u);
    EXPECT_NEAR(a.mean_cpu, 0.5f, 1e-6f);
    EXPECT_NEAR(a.mean_peak_cpu, 0.6f, 1e-6f);
    ASSERT_EQ(a.cpu_means.size(), 2u);
    EXPECT_NEAR(a.cpu_means[0], 0.3f, 1e-6f);
    EXPECT_EQ(histories[1].game, "B");
    EXPECT_EQ(histories[1].profiles, 1u);

    // The same profile used twice counts once.
    const std::vector<Session> same_profile{session_of("A", 10, {0.2f}, "P"),
                                            session_of("A", 20, {0.2f}, "P")};
    EXPECT_EQ(sessions_by_game(same_profile)[0].profiles, 1u);
}

} // namespace
} // namespace varnowlet
