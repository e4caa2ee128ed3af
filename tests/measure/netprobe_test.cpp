/*
 * Tests the latency probe in two ways. Real loopback sockets check that a listening port connects
 * on every attempt and that a released port loses them all. ProbeHooks driven by ScriptedNetwork
 * use a fake clock that moves only when a hook runs. The scripted cases check the statistics
 * computed from connect times, and that the network is started once and held through every
 * attempt. They also check that only handshake time reaches a sample, and that an unusable
 * network, an empty resolution or a missing socket turns attempts into losses.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "measure/loopback.h"
#include "measure/netprobe.h"

namespace varnowlet {
namespace {

using std::chrono::milliseconds;

// Only host and port vary between tests; the name is fixed as "Loopback", which the connect test
// reads back.
LatencyEndpoint loopback_endpoint(std::string host, std::uint16_t port) {
    return LatencyEndpoint{"test", "Loopback", std::move(host), port, "a local listener"};
}

TEST(NetProbe, BuiltInEndpointsAreFiveOnPort443) {
    const auto endpoints = latency_endpoints();
    ASSERT_EQ(endpoints.size(), 5u);
    const char* ids[] = {"cloudflare", "google", "steam", "riot", "epic"};
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        EXPECT_EQ(endpoints[i].id, ids[i]);
        EXPECT_EQ(endpoints[i].port, 443);
        EXPECT_FALSE(endpoints[i].host.empty());
    }
}

TEST(NetProbe, LoopbackListenerConnects) {
    const testing::LoopbackListener listener;
    // The listener's backlog completes each handshake without any accept, so both attempts succeed
    // and each yields one sample.
    const auto result = probe_endpoint(loopback_endpoint("127.0.0.1", listener.port()), 2);
    EXPECT_EQ(result.resolved, "127.0.0.1:" + std::to_string(listener.port()));
    EXPECT_EQ(result.attempts, 2u);
    EXPECT_EQ(result.successes, 2u);
    EXPECT_EQ(result.samples_ms.size(), 2u);
    EXPECT_EQ(result.loss_pct, 0.0);
    EXPECT_GT(result.max_ms, 0.0);
    EXPECT_LE(result.min_ms, result.avg_ms);
    EXPECT_LE(result.avg_ms, result.max_ms);
    EXPECT_EQ(result.port, listener.port());
    EXPECT_EQ(result.name, "Loopback");
}

TEST(NetProbe, ClosedPortLosesEveryAttemptButResolves) {
    // Nothing listens on this port, so every connect fails, while the literal address still
    // resolves and is reported.
    const auto port = testing::closed_loopback_port();
    const auto result = probe_endpoint(loopback_endpoint("127.0.0.1", port), 2);
    EXPECT_EQ(result.resolved, "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(result.successes, 0u);
    EXPECT_TRUE(result.samples_ms.empty());
    EXPECT_EQ(result.loss_pct, 100.0);
    EXPECT_EQ(result.avg_ms, 0.0);
}

TEST(NetProbe, AddressLiteralsAreTakenAsTheyAre) {
    // IPv4 literals come back bare before the port, and IPv6 ones come back in brackets, as the
    // expected texts show.
    EXPECT_EQ(resolve_host("127.0.0.1", 443).front().text, "127.0.0.1:443");
    EXPECT_EQ(resolve_host("::1", 8080).front().text, "[::1]:8080");
}

TEST(NetProbe, NameThatCannotResolveMakesNoAttempt) {
    // An empty label is refused by the resolver itself, so no query leaves the machine.
    const auto result = probe_endpoint(loopback_endpoint("no..such..host", 443), 3);
    EXPECT_FALSE(result.resolved.has_value());
    // attempts still reports the three requested, although none could be made.
    EXPECT_EQ(result.attempts, 3u);
    EXPECT_EQ(result.successes, 0u);
    EXPECT_EQ(result.loss_pct, 100.0);
    EXPECT_GE(result.resolve_ms, 0.0);
}

// A scripted network on a scripted clock: each connect takes its listed time or fails. Starting
// the network, opening and closing a socket take time too, which no sample may contain.
struct ScriptedNetwork {
    using Clock = std::chrono::steady_clock;
    // The fake time that now() returns. Every hook adds its scripted duration here, so a sample
    // equals exactly what was added between two readings of it.
    Clock::time_point clock{};
    // Resolution yields these two addresses; only the first is expected to be dialled.
    std::vector<SocketAddress> addresses{{"10.0.0.1:443", {}}, {"10.0.0.2:443", {}}};
    milliseconds resolve_time{4};
    milliseconds start_time{40};
    milliseconds open_time{7};
    milliseconds close_time{5};
    bool network_usable = true;
    // open_socket returns null once this reaches zero.
    std::size_t sockets_left = 1000;
    int networks_started = 0;
    int networks_held = 0;
    // networks_held as seen at each connect, showing whether a network hold was alive during that
    // attempt.
    std::vector<int> held_at_connect;
    // One entry per connect, taken from the front. A value is a handshake time in ms; nullopt is a
    // failure that costs 1500 ms. Each test supplies exactly as many entries as it expects
    // connects and checks the deque is empty afterwards.
    std::deque<std::optional<double>> connects;
    std::vector<milliseconds> pauses;
    std::vector<milliseconds> timeouts;
    std::vector<std::string> dialled;

    // Counts the holds alive.
    struct Hold {
        // Counts one hold for as long as it lives, so networks_held drops back when the last
        // shared pointer to it is gone.
        explicit Hold(int& held) : held_(held) { ++held_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { --held_; }

      private:
        int& held_;
    };

    class Socket final : public ProbeSocket {
      public:
        // Opening costs open_time and destruction costs close_time on the clock, so a sample that
        // enclosed either would exceed its scripted connect time.
        Socket(ScriptedNetwork& network, SocketAddress address)
            : network_(network), address_(std::move(address)) {
            network_.clock += network_.open_time;
        }
        ~Socket() override { network_.clock += network_.close_time; }
        bool connect(milliseconds timeout) override { return network_.connect(address_, timeout); }

      private:
        ScriptedNetwork& network_;
        SocketAddress address_;
    };

    // Records the address, time-out and live holds, then moves the clock by the scripted time. For
    // example, 23.5 moves it 23.5 ms and returns true, while nullopt moves it 1500 ms and returns
    // false.
    bool connect(const SocketAddress& address, milliseconds timeout) {
        dialled.push_back(address.text);
        timeouts.push_back(timeout);
        held_at_connect.push_back(networks_held);
        const auto outcome = connects.front();
        connects.pop_front();
        const double ms = outcome.value_or(1500.0);
        // Converting from fractional milliseconds keeps values such as 23.5 ms exact on the steady
        // clock's finer tick.
        clock += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(ms));
        return outcome.has_value();
    }

    ProbeHooks hooks() {
        return ProbeHooks{
            .start_network = [this]() -> NetworkHold {
                ++networks_started;
                clock += start_time;
                // The start time is charged even when the network is unusable; the null hold tells
                // the probe to go no further.
                if (!network_usable) {
                    return nullptr;
                }
                // The hold raises networks_held while any copy lives. This lets held_at_connect
                // show 1 at each connect and the final count show 0 once the probe lets go.
                return std::make_shared<const Hold>(networks_held);
            },
            .resolve =
                [this](const std::string&, std::uint16_t) {
                    clock += resolve_time;
                    return addresses;
                },
            .open_socket = [this](const SocketAddress& address) -> std::unique_ptr<ProbeSocket> {
                // A refused open still costs open_time, so a socketless attempt also takes clock
                // time.
                if (sockets_left == 0) {
                    clock += open_time;
                    return nullptr;
                }
                --sockets_left;
                return std::make_unique<Socket>(*this, address);
            },
            .now = [this] { return clock; },
            .pause =
                [this](milliseconds pause) {
                    // Each pause is recorded and charged to the clock, so pauses show up between
                    // attempts but never inside a sample.
                    pauses.push_back(pause);
                    clock += pause;
                },
        };
    }
};

TEST(NetProbe, StatisticsFromScriptedConnects) {
    struct Case {
        const char* label;
        std::uint32_t requested;
        std::deque<std::optional<double>> connects;
        std::uint32_t attempts;
        double min, avg, max, jitter, loss;
    };
    // Jitter is expected as the mean gap between consecutive successful samples: for 20, 30 and
    // 25, the gaps of 10 and 5 average 7.5. Loss is lost attempts over attempts, so 2 lost of 8
    // gives 25%. A request for zero still makes one attempt.
    const Case cases[] = {
        {"one connect", 1, {23.5}, 1, 23.5, 23.5, 23.5, 0.0, 0.0},
        {"zero requested makes one", 0, {23.5}, 1, 23.5, 23.5, 23.5, 0.0, 0.0},
        {"three samples", 3, {20.0, 30.0, 25.0}, 3, 20.0, 25.0, 30.0, 7.5, 0.0},
        {"lost attempts between samples",
         4,
         {20.0, std::nullopt, 30.0, 25.0},
         4,
         20.0,
         25.0,
         30.0,
         7.5,
         25.0},
        {"six of eight",
         8,
         {10.0, 10.0, std::nullopt, 10.0, 10.0, std::nullopt, 10.0, 10.0},
         8,
         10.0,
         10.0,
         10.0,
         0.0,
         25.0},
        {"all lost", 2, {std::nullopt, std::nullopt}, 2, 0.0, 0.0, 0.0, 0.0, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedNetwork network;
        network.connects = c.connects;
        const auto result =
            probe_endpoint_with(loopback_endpoint("example", 443), c.requested, network.hooks());
        EXPECT_EQ(result.attempts, c.attempts);
        EXPECT_EQ(result.resolved, "10.0.0.1:443");
        // Only the 4 ms look-up counts, not the 40 ms network start that runs before it.
        EXPECT_NEAR(result.resolve_ms, 4.0, 1e-9);
        EXPECT_NEAR(result.min_ms, c.min, 1e-6);
        EXPECT_NEAR(result.avg_ms, c.avg, 1e-6);
        EXPECT_NEAR(result.max_ms, c.max, 1e-6);
        EXPECT_NEAR(result.jitter_ms, c.jitter, 1e-6);
        EXPECT_DOUBLE_EQ(result.loss_pct, c.loss);
        EXPECT_EQ(result.successes, result.samples_ms.size());
        // Only the first address is dialled, with the 1.5 s time-out, 120 ms apart.
        EXPECT_EQ(network.dialled, std::vector<std::string>(c.attempts, "10.0.0.1:443"));
        EXPECT_EQ(network.timeouts, std::vector<milliseconds>(c.attempts, milliseconds(1500)));
        // n attempts give n-1 pauses, none after the last; a single attempt gives none.
        EXPECT_EQ(network.pauses, std::vector<milliseconds>(c.attempts - 1, milliseconds(120)));
        EXPECT_TRUE(network.connects.empty());
    }
}

TEST(NetProbe, StartsTheNetworkOnceAndTimesOnlyTheHandshake) {
    ScriptedNetwork network;
    // Each socket costs 7 ms to open and 5 to close, so a sample that enclosed either would read
    // at least 10 ms instead of 3.
    network.connects = {3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0};
    const auto result = probe_endpoint_with(loopback_endpoint("example", 443), 8, network.hooks());
    EXPECT_EQ(network.networks_started, 1);
    // Held through every attempt and given back at the end.
    EXPECT_EQ(network.held_at_connect, std::vector<int>(8, 1));
    EXPECT_EQ(network.networks_held, 0);
    // Neither starting the network, nor opening or closing a socket, shows in a time.
    EXPECT_NEAR(result.resolve_ms, 4.0, 1e-9);
    ASSERT_EQ(result.samples_ms.size(), 8u);
    for (const double sample : result.samples_ms) {
        EXPECT_NEAR(sample, 3.0, 1e-6);
    }
    EXPECT_NEAR(result.jitter_ms, 0.0, 1e-9);
}

TEST(NetProbe, UnusableNetworkMakesNoLookUpAndNoAttempt) {
    ScriptedNetwork network;
    // start_network returns a null hold. Nothing is resolved or dialled, yet all eight attempts
    // are reported as lost.
    network.network_usable = false;
    const auto result = probe_endpoint_with(loopback_endpoint("example", 443), 8, network.hooks());
    EXPECT_EQ(network.networks_started, 1);
    EXPECT_TRUE(network.dialled.empty());
    EXPECT_FALSE(result.resolved.has_value());
    EXPECT_EQ(result.attempts, 8u);
    EXPECT_EQ(result.successes, 0u);
    EXPECT_EQ(result.loss_pct, 100.0);
}

TEST(NetProbe, AttemptWithoutASocketIsLost) {
    ScriptedNetwork network;
    // Only two sockets can be opened, so attempts three and four fail at open_socket without
    // dialling. They still count as lost and still get their pauses: three pauses for four
    // attempts.
    network.sockets_left = 2;
    network.connects = {10.0, 20.0};
    const auto result = probe_endpoint_with(loopback_endpoint("example", 443), 4, network.hooks());
    EXPECT_EQ(network.dialled.size(), 2u);
    EXPECT_EQ(result.successes, 2u);
    EXPECT_DOUBLE_EQ(result.loss_pct, 50.0);
    EXPECT_EQ(network.pauses.size(), 3u);
}

TEST(NetProbe, SystemProbeStartsTheNetworkOnce) {
    const testing::LoopbackListener listener;
    auto hooks = system_probe_hooks();
    int started = 0;
    // The original hook is captured by copy before the member is replaced, so the wrapper counts
    // each call and then calls the original rather than itself.
    hooks.start_network = [&started, start = hooks.start_network] {
        ++started;
        return start();
    };
    const auto result =
        probe_endpoint_with(loopback_endpoint("127.0.0.1", listener.port()), 3, hooks);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(result.successes, 3u);
}

TEST(NetProbe, UnresolvedHostMakesNoConnectAttempt) {
    ScriptedNetwork network;
    // An empty address list counts as unresolved: no dial and no pause, while resolve_ms still
    // shows the 4 ms look-up.
    network.addresses.clear();
    const auto result = probe_endpoint_with(loopback_endpoint("nowhere", 443), 8, network.hooks());
    EXPECT_TRUE(network.dialled.empty());
    EXPECT_TRUE(network.pauses.empty());
    EXPECT_FALSE(result.resolved.has_value());
    EXPECT_EQ(result.attempts, 8u);
    EXPECT_EQ(result.loss_pct, 100.0);
    EXPECT_NEAR(result.resolve_ms, 4.0, 1e-9);
}

} // namespace
} // namespace varnowlet
