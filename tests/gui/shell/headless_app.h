// A fixture App without a window: a toolkit context with no renderer and a clock the test
// moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "support/support.h"

namespace varnowlet::gui {

using namespace std::chrono_literals;

class HeadlessAppTest : public testing::DataFolderTest {
  protected:
    static void record_toolkit_error(void* sink, const char* format, ...) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        static_cast<std::vector<std::string>*>(sink)->push_back(text);
    }

    void SetUp() override {
        DataFolderTest::SetUp();
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1380, 880};
        io.KeyMap[ImGuiKey_Escape] = 256;
        io.KeyMap[ImGuiKey_UpArrow] = 257;
        io.KeyMap[ImGuiKey_DownArrow] = 258;
        io.KeyMap[ImGuiKey_Enter] = 259;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        AppStart start;
        start.clock = [this] { return now_; };
        start.install_fonts_and_style = false;
        start.start_background_scans = false;
        app_ = std::make_unique<App>(std::move(start));
    }
    void TearDown() override {
        app_.reset();
        ImGui::DestroyContext(context_);
        DataFolderTest::TearDown();
    }

    // One frame after the clock moved; keys are held for this frame only.
    void frame(std::chrono::milliseconds later, std::initializer_list<int> keys = {},
               bool ctrl = false, bool focused = true) {
        now_ += later;
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 0.016f;
        for (int key : keys)
            io.KeysDown[key] = true;
        io.KeyCtrl = ctrl;
        ImGui::NewFrame();
        app_->update(FrameInput{focused, 300, {}});
        ImGui::Render();
        for (int key : keys)
            io.KeysDown[key] = false;
        io.KeyCtrl = false;
    }

    // One frame that fails the test when the toolkit had to repair anything at its end
    // (unbalanced windows, groups, ids or style stacks) instead of aborting.
    void checked_frame(std::chrono::milliseconds later = 16ms) {
        now_ += later;
        ImGui::GetIO().DeltaTime = 0.016f;
        ImGui::NewFrame();
        app_->update(FrameInput{true, -1, {}});
        std::vector<std::string> errors;
        ImGui::ErrorCheckEndFrameRecover(record_toolkit_error, &errors);
        ImGui::Render();
        for (const auto& error : errors)
            ADD_FAILURE() << "toolkit: " << error;
    }

    ImGuiContext* context_ = nullptr;
    Instant now_{std::chrono::hours(1)};
    std::unique_ptr<App> app_;
};

} // namespace varnowlet::gui
