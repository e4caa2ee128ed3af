// Closing while a worker is in the middle of store writes, in a child process that ends as the
// real program does: every run ends with status 0, no static object is destroyed under the
// worker, and the document the worker wrote is whole.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/data_folder.h"
#include "platform/store.h"
#include "support/child.h"
#include "support/support.h"

namespace varnowlet::gui {
namespace {

class ProgramExit : public testing::DataFolderTest {};

TEST_F(ProgramExit, ClosingWhileAWorkerWritesTheStoreEndsWithStatusZeroEveryTime) {
    const auto child = testing::test_program_path("varnowlet_exit_child");
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(testing::run_to_end(child, {}), 0);
        ASSERT_FALSE(std::filesystem::exists(data_file("static-destroyed.txt")));
        const bool whole = store::load_document(data_file("exit-busy.json"), [](const auto& json) {
            if (!json.contains("round")) throw store::FormatError("no round");
        });
        ASSERT_TRUE(whole);
    }
}

} // namespace
} // namespace varnowlet::gui
