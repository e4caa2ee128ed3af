/*
 * Checks the Network screen's helpers for one endpoint: the colour and verdict from a latency
 * result, the detail line, the meter fill and the short labels. The result helper fixes the host,
 * port, attempt count and a 12.4 ms resolve time, so only average, jitter, loss and successes
 * vary.
 */
#include <gtest/gtest.h>

#include "screens/network.h"

namespace varnowlet::gui {
namespace {

using namespace theme;

LatencyResult result(double avg, double jitter, double loss, std::uint32_t successes = 8) {
    LatencyResult r;
    r.name = "Cloudflare";
    r.host = "one.one.one.one";
    r.port = 443;
    r.avg_ms = avg;
    r.jitter_ms = jitter;
    r.loss_pct = loss;
    r.attempts = 8;
    r.successes = successes;
    r.resolve_ms = 12.4;
    return r;
}

TEST(NetworkScreen, ColourAndVerdictTables) {
    struct Case {
        LatencyResult r;
        Rgba colour;
        std::string_view verdict;
    };
    // Colour and verdict are chosen separately: 12.5% loss is amber yet "Clean and steady". Jitter
    // of 20 is still lime while 20.1 is amber. An average of 49.9 is steady while 50 is "far
    // away". Zero successes gives red and "No answer" whatever the other figures are.
    const Case cases[] = {
        {result(1, 0, 0, 0), RED, "No answer - port blocked, offline, or filtered"},
        {result(10, 1, 20), AMBER, "Unstable: a fifth of the probes never came back"},
        {result(10, 1, 12.5), AMBER, "Clean and steady"},
        {result(10, 20, 0), LIME, "Noticeable jitter"},
        {result(10, 20.1, 0), AMBER, "Noticeable jitter"},
        {result(10, 25, 0), AMBER, "Very jittery - this shows up as rubber-banding"},
        {result(50, 2, 0), LIME, "Playable, but far away"},
        {result(49.9, 2, 0), LIME, "Clean and steady"},
        {result(90, 2, 0), LIME, "High latency for a game"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(endpoint_colour(c.r), c.colour) << c.verdict;
        EXPECT_EQ(line_verdict(c.r), c.verdict);
    }
}

TEST(NetworkScreen, DetailLineAndMeter) {
    LatencyResult r = result(150, 1.24, 0);
    // With no resolved address the arrow points to "-". The 12.4 ms resolve time prints rounded as
    // "dns 12 ms".
    EXPECT_EQ(endpoint_detail_line(r), "one.one.one.one:443  ->  -   dns 12 ms   8 of 8 probes");
    r.resolved = "1.1.1.1";
    EXPECT_EQ(endpoint_detail_line(r),
              "one.one.one.one:443  ->  1.1.1.1   dns 12 ms   8 of 8 probes");
    EXPECT_FLOAT_EQ(latency_fill(r), 1); // 150 ms fills the meter
    // 60 ms fills half the meter, and 150 ms fills all of it.
    EXPECT_FLOAT_EQ(latency_fill(result(60, 0, 0)), 0.5f);
    EXPECT_EQ(latency_label(r), "150 ms");
    // Jitter of 1.24 prints to one decimal as 1.2, and loss prints as a whole percent.
    EXPECT_EQ(jitter_loss_text(r), "jitter 1.2 ms   loss 0%");
    EXPECT_EQ(endpoints_done_text(3, 5), "3/5 endpoints done");
}

} // namespace
} // namespace varnowlet::gui
