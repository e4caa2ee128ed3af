// The Network body: the line test's button or progress, one card per endpoint and what the
// numbers mean.
#include "screens/network.h"

#include <algorithm>

#include "kit/gauges.h"
#include "kit/layout.h"
#include "kit/widgets.h"
#include "screens/screen_parts.h"
#include "screens/screens.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

// While app.network_rx is set, a spinner and "received/total endpoints done" replace the buttons,
// so no second test is queued mid-run. Otherwise "Run test" is shown, and once results exist "Run
// again" queues the same action.
void network_test_button(const App& app, ActionList& actions) {
    if (app.network_rx) {
        busy_spinner();
        same_row(8);
        label(Family::Body, 12.5f, TEXT_DIM,
              endpoints_done_text(app.latency_results.size(), app.endpoint_count));
        return;
    }
    if (button("Run test", ButtonStyle::Primary).clicked)
        actions.push_back(Action::RunNetworkTest{});
    if (!app.latency_results.empty()) {
        same_row(8);
        if (button("Run again", ButtonStyle::Secondary).clicked)
            actions.push_back(Action::RunNetworkTest{});
    }
}

void draw_network_intro(const App& app, ActionList& actions) {
    label(Family::Display, 22, TEXT, "What the line actually does");
    space_y(4);
    wrapped_text("Eight TCP handshakes per endpoint, the same round trip a game pays to join a "
                 "server. Latency is the average; jitter is how much it moves between probes, "
                 "which is what your hands notice as rubber-banding.",
                 TEXT_DIM, 12);
    space_y(10);
    network_test_button(app, actions);
}

void endpoint_row(const LatencyResult& result, Rgba colour) {
    const float inner = available_width();
    // The name column gets what remains after the 150 px meter and about 210 px for the numbers,
    // never less than 180 px; 700 px of width gives 340 px, 300 px gives 180.
    column(std::max(inner - 150 - 210, 180.0f), [&] {
        label(Family::Body, 13, TEXT, result.name);
        same_row(8);
        pill(line_verdict(result), colour);
        label(Family::Mono, 9.5f, MUTED, endpoint_detail_line(result));
    });
    same_row(8);
    // The fill is the average latency over 120 ms capped at 1, and the meter shares the endpoint's
    // colour with the verdict pill.
    meter_bar(150, 14, latency_fill(result), colour, latency_label(result));
    same_row(0);
    const std::string numbers = jitter_loss_text(result);
    // Measured in the same mono 10.5 px face used to draw it, so the width passed matches the
    // label that follows.
    push_to_right(text_size(Family::Mono, 10.5f, numbers).x);
    label(Family::Mono, 10.5f, TEXT_DIM, numbers);
}

// A blue dot, then a column taking the rest of the row: the metric name, with its explanation
// wrapped below.
void metric_explanation(std::string_view name, std::string_view text) {
    status_dot(BLUE, true, 12);
    same_row(8);
    column(available_width(), [&] {
        label(Family::Body, 12.5f, TEXT, name);
        wrapped_text(text, MUTED, 11);
    });
}

void numbers_card() {
    card([] {
        section_heading("What the numbers mean", "");
        space_y(4);
        metric_explanation("Latency",
                           "The round trip. Under 30 ms is close, 30 to 70 ms is normal for a "
                           "nearby game server, and above 90 ms you will feel it before you see "
                           "it.");
        space_y(6);
        metric_explanation("Jitter",
                           "How much that round trip moves. Jitter above 10 ms is what makes a "
                           "good ping feel bad; below 3 ms is what a wired connection should "
                           "look like.");
        space_y(6);
        metric_explanation("Loss", "Any number above zero here means a probe never came back. "
                                   "Games hide it with interpolation, which costs you accuracy "
                                   "rather than frames.");
        space_y(6);
        wrapped_text("Varnowlet cannot change your line, your router or your ISP's routing. What "
                     "it can do is tell you, before a match, whether the problem is on your side "
                     "tonight.",
                     MUTED, 10.5f);
    });
}

} // namespace

// Draws the intro and test button first, then either the empty card or one card per result; the
// explanation card appears only after results exist.
void draw_network(App& app, ActionList& actions) {
    draw_network_intro(app, actions);
    space_y(12);
    if (app.latency_results.empty()) {
        card([] {
            label(Family::Display, 16, TEXT, "No measurement yet");
            space_y(3);
            wrapped_text("Run the test to see latency, jitter and packet loss to Cloudflare, "
                         "Google, Steam, Riot and Epic. Nothing is installed and no packets are "
                         "forged - it is an ordinary connection.",
                         TEXT_DIM, 12.5f);
        });
        return;
    }
    for (std::size_t i = 0; i < app.latency_results.size(); ++i) {
        const LatencyResult& result = app.latency_results[i];
        // The index ID keeps widget IDs inside each endpoint card distinct across cards.
        ImGui::PushID(static_cast<int>(i));
        card([&] { endpoint_row(result, endpoint_colour(result)); });
        ImGui::PopID();
        space_y(8);
    }
    space_y(6);
    numbers_card();
}

} // namespace varnowlet::gui
