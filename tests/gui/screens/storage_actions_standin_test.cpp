// The Storage screen's file actions reach the file the row stands for, also when its name is
// not valid Unicode and its display text names another file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <imgui.h>

#include "common/util.h"
#include "platform/standin_disk.h"
#include "shell/app.h"
#include "storage/walk.h"
#include "support/support.h"

namespace varnowlet::gui {
namespace {

using namespace std::chrono_literals;

// Fixture with a real ImGui context and an App that neither installs fonts nor starts background
// scans. XDG_DATA_HOME points at a folder inside the test's data folder, so trash goes there. The
// previous value is put back in TearDown.
class StorageActionsTest : public testing::DataFolderTest {
  protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        if (const char* xdg = std::getenv("XDG_DATA_HOME")) saved_xdg_ = xdg;
        trash_home_ = data_folder() / "share";
        ::setenv("XDG_DATA_HOME", trash_home_.c_str(), 1);
        standin::set_open_file_manager(false);
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1380, 880};
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Builds the font atlas before the first NewFrame, which Dear ImGui requires.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        AppStart start;
        start.install_fonts_and_style = false;
        start.start_background_scans = false;
        app_ = std::make_unique<App>(std::move(start));
    }
    void TearDown() override {
        // The App is destroyed before the ImGui context it draws with.
        app_.reset();
        ImGui::DestroyContext(context_);
        if (saved_xdg_)
            ::setenv("XDG_DATA_HOME", saved_xdg_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        DataFolderTest::TearDown();
    }

    // Runs whole frames until recycle_run clears, at most 1000 times with 2 ms sleeps. If the
    // recycle is still running after that, the test fails.
    void wait_for_recycle() {
        for (int i = 0; i < 1000 && app_->recycle_run; ++i) {
            std::this_thread::sleep_for(2ms);
            ImGui::GetIO().DeltaTime = 0.016f;
            ImGui::NewFrame();
            app_->update(FrameInput{});
            ImGui::Render();
        }
        ASSERT_FALSE(app_->recycle_run);
    }

    ImGuiContext* context_ = nullptr;
    std::filesystem::path trash_home_;
    std::optional<std::string> saved_xdg_;
    std::unique_ptr<App> app_;
};

TEST_F(StorageActionsTest, RecycleBinAndExplorerGetTheNativeName) {
    const auto folder = data_folder() / "names";
    // "caf" + a lone 0xE9 byte, and a file named exactly what that name displays as.
    const std::filesystem::path odd = folder / std::string("caf\xe9.bin");
    testing::write_text(odd, "odd");
    const std::string shown = display_text(odd);
    // The display text read back as UTF-8 names a different file. Both files exist, so acting on
    // the display text instead of the native path would hit the lookalike.
    const std::filesystem::path lookalike = path_from_utf8(shown);
    ASSERT_NE(lookalike, odd);
    testing::write_text(lookalike, "lookalike");

    // The action carries both the display text and the native path. The request must name the
    // native path.
    app_->run_action(Action::ShowInExplorer{shown, odd});
    const auto requests = standin::explorer_requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, odd);

    app_->run_action(Action::RecyclePath{shown, odd});
    wait_for_recycle();
    EXPECT_FALSE(std::filesystem::exists(odd));
    EXPECT_TRUE(std::filesystem::exists(lookalike)); // the file with the display name stays
}

TEST_F(StorageActionsTest, AStoppedScanIsNotAnnouncedAsFinished) {
    const auto folder = data_folder() / "tree";
    for (int i = 0; i < 5; ++i)
        testing::write_text(folder / ("sub" + std::to_string(i)) / "f.bin", "12345");
    std::atomic<bool> ready{false};
    StopFlag stop;
    // The hook blocks the first folder listing until ready is set, then raises the stop flag. This
    // stops the scan mid-walk at a known point.
    standin::on_folder_listed([&](const std::filesystem::path&) {
        while (!ready.load())
            std::this_thread::sleep_for(1ms);
        stop->store(true); // a click on "Stop" while the first folder is read
    });
    app_->run_action(Action::ScanDrive{folder.string()});
    ASSERT_TRUE(app_->drive_scan);
    // The hook captured stop by reference. It receives the scan's own flag here, before ready lets
    // the hook continue.
    stop = app_->drive_scan->stop;
    ready.store(true);
    for (int i = 0; i < 1000 && app_->drive_scan; ++i) {
        std::this_thread::sleep_for(2ms);
        ImGui::GetIO().DeltaTime = 0.016f;
        ImGui::NewFrame();
        app_->update(FrameInput{});
        ImGui::Render();
    }
    // Removes the hook so that later scans are not blocked.
    standin::on_folder_listed(nullptr);
    ASSERT_TRUE(app_->scan_result);
    EXPECT_TRUE(app_->scan_result->stopped);
    ASSERT_FALSE(app_->notice_log.empty());
    EXPECT_TRUE(app_->notice_log.back().text.starts_with("Scan stopped: "))
        << app_->notice_log.back().text;
}

// A RecyclePath holding only a text path, with no native path, still reaches the file.
TEST_F(StorageActionsTest, ATextOnlyPathStillWorks) {
    const auto file = data_folder() / "plain" / "movie.mkv";
    testing::write_text(file, "x");
    app_->run_action(Action::RecyclePath{file.string()});
    wait_for_recycle();
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace varnowlet::gui
