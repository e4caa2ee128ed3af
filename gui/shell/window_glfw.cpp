// Window runner for Linux: GLFW with an OpenGL 3 context.
#include "window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>

namespace varnowlet::gui {
namespace {

void report_glfw_error(int code, const char* text) {
    std::fprintf(stderr, "varnowlet: GLFW error %d: %s\n", code, text);
}

struct GlfwSession {
    GlfwSession() : ok(glfwInit() == GLFW_TRUE) {}
    ~GlfwSession() {
        if (ok) glfwTerminate();
    }
    GlfwSession(const GlfwSession&) = delete;
    GlfwSession& operator=(const GlfwSession&) = delete;
    bool ok;
};

struct GlfwWindow {
    explicit GlfwWindow(GLFWwindow* w) : handle(w) {}
    ~GlfwWindow() {
        if (handle) glfwDestroyWindow(handle);
    }
    GlfwWindow(const GlfwWindow&) = delete;
    GlfwWindow& operator=(const GlfwWindow&) = delete;
    GLFWwindow* handle;
};

// ImGui context with both backends; shut down in reverse order.
struct ImGuiSession {
    explicit ImGuiSession(GLFWwindow* window) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        // No imgui.ini in the working folder: the program keeps no layout state.
        ImGui::GetIO().IniFilename = nullptr;
        platform_ok = ImGui_ImplGlfw_InitForOpenGL(window, true);
        renderer_ok = platform_ok && ImGui_ImplOpenGL3_Init("#version 130");
    }
    ~ImGuiSession() {
        if (renderer_ok) ImGui_ImplOpenGL3_Shutdown();
        if (platform_ok) ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
    }
    ImGuiSession(const ImGuiSession&) = delete;
    ImGuiSession& operator=(const ImGuiSession&) = delete;
    bool platform_ok = false;
    bool renderer_ok = false;
};

} // namespace

std::expected<void, std::string> run_window(const WindowSpec& spec,
                                            const ClientFactory& make_client) {
    glfwSetErrorCallback(report_glfw_error);
    GlfwSession glfw;
    if (!glfw.ok) return std::unexpected("could not start GLFW (is a display available?)");

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GlfwWindow window(
        glfwCreateWindow(spec.width, spec.height, spec.title.c_str(), nullptr, nullptr));
    if (!window.handle) return std::unexpected("could not open a window with an OpenGL 3 context");
    glfwSetWindowSizeLimits(window.handle, spec.min_width, spec.min_height, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    glfwMakeContextCurrent(window.handle);
    glfwSwapInterval(1);

    ImGuiSession imgui(window.handle);
    if (!imgui.renderer_ok) return std::unexpected("could not set up ImGui on the OpenGL context");

    std::unique_ptr<FrameClient> client = make_client();
    while (!glfwWindowShouldClose(window.handle)) {
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        client->update();
        ImGui::Render();

        int fb_width = 0;
        int fb_height = 0;
        glfwGetFramebufferSize(window.handle, &fb_width, &fb_height);
        glViewport(0, 0, fb_width, fb_height);
        glClearColor(0.06f, 0.06f, 0.07f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window.handle);
    }
    client.reset();
    return {};
}

} // namespace varnowlet::gui
