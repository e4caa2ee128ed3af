// A granted restart as administrator ends the program as a closed window does, in a child
// process that runs like the real program: the lock's listener and the sampling thread are
// joined before the process ends, so no static destructor runs beside them.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "platform/instance_lock.h"
#include "support/child.h"
#include "support/support.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

class RestartExit : public testing::DataFolderTest {};

TEST_F(RestartExit, TheThreadsAreJoinedBeforeTheProcessEnds) {
    const auto code =
        testing::run_to_end(testing::test_program_path("varnowlet_restart_child"), {});
    ASSERT_EQ(code, 0);
    std::istringstream counts(testing::read_text(data_folder() / "restart-threads.txt"));
    int at_start = 0;
    int before = 0;
    int at_end = 0;
    counts >> at_start >> before >> at_end;
    ASSERT_GE(at_start, 1);
    EXPECT_GE(before, at_start + 2) << "the lock's listener and the sampling thread ran";
    EXPECT_EQ(at_end, at_start) << "no thread of the program is left when main returns";
    // The elevated copy finds the lock free.
    EXPECT_TRUE(platform::claim_instance_lock(data_folder(), 0ms).has_value());
}

} // namespace
} // namespace varnowlet::gui
