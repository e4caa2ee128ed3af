#include "app.h"

#include <imgui.h>

namespace varnowlet::gui {

App::App() { ImGui::StyleColorsDark(); }

void App::update() {
    // One panel covering the whole window; the screens are drawn into it.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    // Square and borderless: it is the window's background, not a floating panel.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##varnowlet", nullptr, flags);
    ImGui::End();
    ImGui::PopStyleVar(2);
}

} // namespace varnowlet::gui
