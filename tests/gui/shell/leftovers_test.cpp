// Closing leftovers on the stand-in: only the confirmed process, never one with a window,
// asked politely first.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/standin.h"
#include "shell/leftovers.h"
#include "support/support.h"

// Declared so posix_spawn can pass this process's environment on to the child.
extern char** environ;

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

// Spawns a 60-second sleep under a copied name in the data folder, so a real, nameable process
// exists for sampling and closing.
class LeftoversTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        program_ = data_folder() / "vwleft";
        std::filesystem::create_directories(data_folder());
        // The copy gives the child its own file name and path, so it is not simply /bin/sleep.
        std::filesystem::copy_file("/bin/sleep", program_);
        const std::string path = program_.string();
        const char* argv[] = {path.c_str(), "60", nullptr};
        ASSERT_EQ(
            posix_spawn(&pid_, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
    }
    void TearDown() override {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        DataFolderTest::TearDown();
    }

    // Looks the child up in a fresh process sample and returns its pid, name and creation time,
    // the identity close_leftovers checks.
    Leftover seen() {
        ProcessCpuHistory history;
        for (const auto& row : sample_processes(history)) {
            if (row.pid == static_cast<std::uint32_t>(pid_))
                return {row.pid, row.name, row.creation_time};
        }
        ADD_FAILURE() << "the child is not listed";
        return {};
    }

    bool alive() {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs; once it has exited, the call
        // reaps it and returns nonzero, so this gives false.
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

    std::filesystem::path program_;
    pid_t pid_ = 0;
};

TEST_F(LeftoversTest, TheConfirmedProcessIsAskedPolitelyAndCloses) {
    const Leftover leftover = seen();
    const auto result = close_leftovers({leftover}, 300ms);
    EXPECT_EQ(result.closed, 1u);
    EXPECT_EQ(result.refused_rights + result.other, 0u);
    const auto asked = standin::machine().with_system([](auto& s) { return s.close_requests; });
    EXPECT_EQ(asked, std::vector<std::uint32_t>{leftover.pid});
    EXPECT_FALSE(alive());
}

TEST_F(LeftoversTest, AProcessThatIsNotTheOneConfirmedIsLeftAlone) {
    Leftover other = seen();
    // Same pid, different creation time: the identity no longer matches, so the process is counted
    // under other and left running.
    other.creation_time += 1; // the pid now names another process
    const auto result = close_leftovers({other}, 100ms);
    EXPECT_EQ(result.closed, 0u);
    EXPECT_EQ(result.other, 1u);
    EXPECT_TRUE(alive());
}

TEST_F(LeftoversTest, AProcessWithAWindowIsNeverOffered) {
    ProcessRow with_window;
    with_window.pid = 4242;
    with_window.name = "editor.exe";
    with_window.orphaned = true;
    ProcessRow quiet = with_window;
    quiet.pid = 4343;
    quiet.name = "helper.exe";
    standin::machine().with_system([](auto& s) { s.windowed_pids = {4242}; });
    const auto offered = closable_leftovers({with_window, quiet});
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].name, "helper.exe");
}

} // namespace
} // namespace varnowlet::gui
