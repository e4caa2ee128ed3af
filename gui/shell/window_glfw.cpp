// Window runner for Linux: GLFW with an OpenGL 3 context.
#include "window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standin.h"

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

void centre_on_primary(GLFWwindow* window, int width, int height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    int x = 0;
    int y = 0;
    glfwGetMonitorPos(monitor, &x, &y);
    glfwSetWindowPos(window, x + (mode->width - width) / 2, y + (mode->height - height) / 2);
}

// What the machine card shows of this system's screen and graphics: the primary monitor's
// mode and the OpenGL renderer of the window's context.
void seed_display_from_window() {
    const auto text = [](GLenum name) {
        const auto* value = reinterpret_cast<const char*>(glGetString(name));
        return std::string(value ? value : "");
    };
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    std::optional<DisplayMode> current;
    // A screen that cannot tell its refresh rate (a virtual one) shows no display mode.
    if (mode && mode->width > 0 && mode->height > 0 && mode->refreshRate > 0) {
        const auto bits = mode->redBits + mode->greenBits + mode->blueBits;
        current = DisplayMode{static_cast<std::uint32_t>(mode->width),
                              static_cast<std::uint32_t>(mode->height),
                              static_cast<std::uint32_t>(mode->refreshRate), 0,
                              static_cast<std::uint32_t>(std::max(bits, 0))};
    }
    standin::seed_display(current, text(GL_RENDERER), text(GL_VERSION));
}

// Key presses between two frames, kept for the frame loop (the toolkit's callback still runs).
void record_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    auto* presses = static_cast<std::vector<KeyPress>*>(glfwGetWindowUserPointer(window));
    if (action == GLFW_PRESS && presses) presses->push_back({key, (mods & GLFW_MOD_CONTROL) != 0});
}

} // namespace

std::expected<void, std::string> run_window(const WindowSpec& spec,
                                            const ClientFactory& make_client) {
    glfwSetErrorCallback(report_glfw_error);
    GlfwSession glfw;
    if (!glfw.ok) return std::unexpected("could not start GLFW (is a display available?)");

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    GlfwWindow window(
        glfwCreateWindow(spec.width, spec.height, spec.title.c_str(), nullptr, nullptr));
    if (!window.handle) return std::unexpected("could not open a window with an OpenGL 3 context");
    glfwSetWindowSizeLimits(window.handle, spec.min_width, spec.min_height, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    if (spec.icon_size > 0) {
        std::vector<unsigned char> pixels(spec.icon_rgba.begin(), spec.icon_rgba.end());
        const GLFWimage icon{spec.icon_size, spec.icon_size, pixels.data()};
        glfwSetWindowIcon(window.handle, 1, &icon);
    }
    centre_on_primary(window.handle, spec.width, spec.height);
    glfwMakeContextCurrent(window.handle);
    glfwSwapInterval(1);

    ImGuiSession imgui(window.handle);
    if (!imgui.renderer_ok) return std::unexpected("could not set up ImGui on the OpenGL context");

    std::vector<KeyPress> presses;
    glfwSetWindowUserPointer(window.handle, &presses);
    glfwSetKeyCallback(window.handle, record_key);
    seed_display_from_window();
    std::unique_ptr<FrameClient> client = make_client();
    std::optional<std::chrono::milliseconds> next_after = std::chrono::milliseconds(0);
    while (!glfwWindowShouldClose(window.handle)) {
        // Sleep until input arrives or the frame loop's earliest repaint is due.
        if (!next_after)
            glfwWaitEvents();
        else if (next_after->count() > 0)
            glfwWaitEventsTimeout(static_cast<double>(next_after->count()) / 1000.0);
        else
            glfwPollEvents();
        if (glfwWindowShouldClose(window.handle)) break;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        const FrameInput input{glfwGetWindowAttrib(window.handle, GLFW_FOCUSED) == GLFW_TRUE,
                               GLFW_KEY_F1, std::move(presses)};
        presses.clear();
        next_after = client->frame(input);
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
    client->close();
    client.reset();
    glfwSetWindowUserPointer(window.handle, nullptr);
    return {};
}

} // namespace varnowlet::gui
