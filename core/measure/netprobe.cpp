/*
 * Measures how long TCP handshakes to an endpoint take. probe_endpoint_with starts the socket
 * library once, times one name look-up, then opens a new socket for each attempt and times only
 * its connect(), pausing between attempts. Every call to the system goes through ProbeHooks:
 * system_probe_hooks wires in the net_os calls and SystemSocket, and tests can script their own.
 * The samples of successful handshakes go to fill_statistics, which derives minimum, average,
 * maximum, jitter and loss. The NetworkHold must outlive resolving and connecting, because on
 * Winsock the session ends when the last hold is released.
 */
#include "measure/netprobe.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "measure/netprobe_platform.h"

namespace varnowlet {

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds and the remainder are converted separately, so a large count keeps its nanoseconds
// in the double: 1'234'567'890 ns gives 1 + 0.23456789 s, which is 1234.56789 ms. An end before
// the start gives 0 rather than a negative sample.
double millis_between(Clock::time_point start, Clock::time_point end) {
    if (end < start) {
        return 0.0;
    }
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    return (static_cast<double>(nanos / 1'000'000'000) +
            static_cast<double>(nanos % 1'000'000'000) / 1'000'000'000.0) *
           1000.0;
}

// Owns the native socket of one attempt and closes it when destroyed, which happens after the
// caller has read the end time.
class SystemSocket final : public ProbeSocket {
  public:
    SystemSocket(net_os::NativeSocket socket, SocketAddress address)
        : socket_(socket), address_(std::move(address)) {}
    ~SystemSocket() override { net_os::close_socket(socket_); }

    // A connect that completes at once counts as success without any wait; a pending one waits up
    // to `timeout`.
    bool connect(std::chrono::milliseconds timeout) override {
        switch (net_os::start_connect(socket_, address_)) {
        case net_os::ConnectStart::Connected:
            return true;
        case net_os::ConnectStart::Pending:
            return net_os::wait_connected(socket_, timeout);
        case net_os::ConnectStart::Failed:
            break;
        }
        return false;
    }

  private:
    net_os::NativeSocket socket_;
    SocketAddress address_;
};

void fill_statistics(LatencyResult& result) {
    const auto& samples = result.samples_ms;
    result.successes = static_cast<std::uint32_t>(samples.size());
    if (!samples.empty()) {
        result.min_ms = *std::min_element(samples.begin(), samples.end());
        result.max_ms = *std::max_element(samples.begin(), samples.end());
        double sum = 0.0;
        for (const double sample : samples) {
            sum += sample;
        }
        result.avg_ms = sum / static_cast<double>(samples.size());
        double steps = 0.0;
        for (std::size_t k = 1; k < samples.size(); ++k) {
            steps += std::abs(samples[k] - samples[k - 1]);
        }
        result.jitter_ms =
            samples.size() > 1 ? steps / static_cast<double>(samples.size() - 1) : 0.0;
    }
    // 5 attempts with 3 samples give 40 % loss; probe_endpoint_with raises attempts to at least 1
    // before this runs.
    result.loss_pct = static_cast<double>(result.attempts - result.successes) /
                      static_cast<double>(result.attempts) * 100.0;
}

} // namespace

std::vector<LatencyEndpoint> latency_endpoints() {
    return {
        {"cloudflare", "Cloudflare DNS", "1.1.1.1", 443,
         "Anycast, usually the closest thing to you on the internet."},
        {"google", "Google", "8.8.8.8", 443, "A second anycast reference, for comparison."},
        {"steam", "Steam", "store.steampowered.com", 443, "Valve's storefront and download edge."},
        {"riot", "Riot Games", "auth.riotgames.com", 443,
         "Riot's authentication edge, what League and VALORANT dial first."},
        {"epic", "Epic Games", "launcher-public-service-prod06.ol.epicgames.com", 443,
         "Epic's launcher endpoint."},
    };
}

// Holds its own session only for the look-up; the session ends when this returns.
std::vector<SocketAddress> resolve_host(const std::string& host, std::uint16_t port) {
    const NetworkHold network = start_network();
    if (!network) {
        return {};
    }
    return net_os::resolve(host, port);
}

NetworkHold start_network() {
    // A session whose library failed to start is dropped here, so a non-null hold always means
    // ok().
    auto session = std::make_shared<const net_os::NetworkSession>();
    if (!session->ok()) {
        return nullptr;
    }
    return session;
}

std::unique_ptr<ProbeSocket> open_probe_socket(const SocketAddress& address) {
    const net_os::NativeSocket socket = net_os::open_non_blocking_socket(address);
    if (socket == net_os::invalid_socket) {
        return nullptr;
    }
    return std::make_unique<SystemSocket>(socket, address);
}

ProbeHooks system_probe_hooks() {
    return ProbeHooks{
        .start_network = start_network,
        // The probe holds the socket library for the whole run.
        .resolve = net_os::resolve,
        .open_socket = open_probe_socket,
        .now = [] { return Clock::now(); },
        .pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

LatencyResult probe_endpoint(const LatencyEndpoint& endpoint, std::uint32_t attempts) {
    return probe_endpoint_with(endpoint, attempts, system_probe_hooks());
}

LatencyResult probe_endpoint_with(const LatencyEndpoint& endpoint, std::uint32_t attempts,
                                  const ProbeHooks& hooks) {
    LatencyResult result;
    result.name = endpoint.name;
    result.host = endpoint.host;
    result.port = endpoint.port;
    // Zero attempts are raised to one, so the loop runs and loss_pct has a non-zero divisor.
    result.attempts = std::max<std::uint32_t>(attempts, 1);

    // Started once and outside every timed part: starting Winsock costs more than a handshake
    // on the local network.
    const NetworkHold network = hooks.start_network();
    if (!network) {
        // An early return keeps the defaults: no samples, 0 successes and 100 % loss.
        return result;
    }
    const auto resolve_start = hooks.now();
    const auto addresses = hooks.resolve(endpoint.host, endpoint.port);
    result.resolve_ms = millis_between(resolve_start, hooks.now());
    if (addresses.empty()) {
        return result;
    }
    // Only the first resolved address is probed, and every attempt uses it.
    const SocketAddress& address = addresses.front();
    result.resolved = address.text;

    for (std::uint32_t attempt = 1; attempt <= result.attempts; ++attempt) {
        if (attempt > 1) {
            hooks.pause(attempt_spacing);
        }
        const auto socket = hooks.open_socket(address);
        // A socket that cannot be opened records no sample, so that attempt counts as lost.
        if (!socket) {
            continue;
        }
        // The clock runs only around connect(). Opening happens before it, and closing happens
        // after it, when `socket` leaves scope at the end of the iteration.
        const auto start = hooks.now();
        const bool connected = socket->connect(connect_timeout);
        const auto end = hooks.now();
        if (connected) {
            result.samples_ms.push_back(millis_between(start, end));
        }
    }
    fill_statistics(result);
    return result;
}

} // namespace varnowlet
