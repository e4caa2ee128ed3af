// What the frame benchmarks share: a toolkit context with the program's fonts and style but no
// renderer, an App on the stand-in whose clock the benchmark moves, and the timing of frames.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include <imgui.h>

#include "shell/app.h"

namespace varnowlet::gui::bench {

class HeadlessFrames {
  public:
    // The App keeps its stores in a temporary data folder of this name, removed at the end.
    explicit HeadlessFrames(const std::string& data_name)
        : data_(std::filesystem::temp_directory_path() / data_name) {
        std::filesystem::create_directories(data_);
        setenv("APPDATA", data_.c_str(), 1);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1380, 880};

        now_ = std::chrono::steady_clock::now();
        AppStart start;
        start.clock = [this] { return now_; };
        start.start_background_scans = false;
        app_ = std::make_unique<App>(std::move(start));
    }
    HeadlessFrames(const HeadlessFrames&) = delete;
    HeadlessFrames& operator=(const HeadlessFrames&) = delete;
    ~HeadlessFrames() {
        app_.reset();
        ImGui::DestroyContext();
        std::error_code ignored;
        std::filesystem::remove_all(data_, ignored);
    }

    App& app() { return *app_; }
    Instant now() const { return now_; }

    // Draws the frames and prints the mean processor time of one under the label.
    void time(const char* label, int frames = 2000) {
        ImGuiIO& io = ImGui::GetIO();
        const double begin = cpu_seconds();
        for (int i = 0; i < frames; ++i) {
            now_ += std::chrono::microseconds(1);
            io.DeltaTime = 0.016f;
            app_->refresh_fonts(1.0f);
            ImGui::NewFrame();
            app_->update(FrameInput{true, -1, {}});
            ImGui::Render();
        }
        std::printf("%-34s %8.3f ms CPU per frame\n", label,
                    (cpu_seconds() - begin) * 1000.0 / frames);
    }

  private:
    static double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

    std::filesystem::path data_;
    Instant now_;
    std::unique_ptr<App> app_;
};

} // namespace varnowlet::gui::bench
