// The file helpers of the platform layer that every target shares.
#include <gtest/gtest.h>

#include <vector>

#include "platform/api.h"

namespace varnowlet {
namespace {

TEST(WriteAll, HandsOverEveryByteAcrossShortWrites) {
    std::string sink;
    // A writer that takes at most three bytes per call is handed "abcdefg", then "defg", then "g",
    // until all seven bytes are in the sink.
    const auto written = platform::write_all("abcdefg", [&](std::string_view rest) {
        const auto take = std::min<std::size_t>(rest.size(), 3);
        sink.append(rest.substr(0, take));
        return OsResult<std::size_t>(take);
    });
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(sink, "abcdefg");
    // An empty input finishes at once without calling the writer.
    int calls = 0;
    EXPECT_TRUE(platform::write_all("", [&](std::string_view) {
        ++calls;
        return OsResult<std::size_t>(0);
    }));
    EXPECT_EQ(calls, 0);
}

TEST(WriteAll, AWriteThatTakesNothingIsAFaultNotALoop) {
    // A writer that returns 0 is called exactly once before write_all gives up with write_fault,
    // so there is no retry loop.
    int calls = 0;
    const auto written = platform::write_all("abc", [&](std::string_view) -> OsResult<std::size_t> {
        // A spinning caller would come back forever; stop it with a different error.
        if (++calls > 100) {
            return std::unexpected(os_error(os_code::invalid_data));
        }
        return 0;
    });
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, os_code::write_fault);
    EXPECT_EQ(calls, 1);
}

TEST(WriteAll, TheWritersErrorIsPassedOn) {
    // An error from the writer comes back with its own code, access_denied, rather than
    // write_fault.
    const auto written = platform::write_all("abc", [](std::string_view) -> OsResult<std::size_t> {
        return std::unexpected(os_error(os_code::access_denied));
    });
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, os_code::access_denied);
}

} // namespace
} // namespace varnowlet
