// Window runner for Linux: GLFW with an OpenGL 3 context.
#include "window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/standin.h"
#include "shell/frame_counts.h"
#include "shell/frame_deadline.h"
#include "shell/present.h"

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

// What arrived since the last frame. Only these wake a frame early; any other event (an X
// client message, a property change) goes back to waiting for what is left.
struct WakeState {
    std::vector<KeyPress> presses;
    bool input = false;   // something the toolkit reads
    bool changed = false; // size, focus, iconified, scale
    bool exposed = false; // the shown picture was lost or resized
    bool any() const { return input || changed || exposed; }
};

// What the frame needs to know of the window, kept from its callbacks: asking the X server
// costs a round trip each time.
struct WindowFacts {
    bool focused = false;
    bool shown = true;
    std::chrono::steady_clock::time_point shown_checked{};
};

struct WindowEvents {
    WakeState wake;
    WindowFacts facts;
};

WindowEvents& events_of(GLFWwindow* window) {
    return *static_cast<WindowEvents*>(glfwGetWindowUserPointer(window));
}
WakeState& wake_of(GLFWwindow* window) { return events_of(window).wake; }

// Key presses between two frames, kept for the frame loop (the toolkit's callback still runs).
void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    WakeState& wake = wake_of(window);
    wake.input = true;
    if (action == GLFW_PRESS) wake.presses.push_back({key, (mods & GLFW_MOD_CONTROL) != 0});
}
void on_char(GLFWwindow* window, unsigned int c) {
    ImGui_ImplGlfw_CharCallback(window, c);
    wake_of(window).input = true;
}
void on_button(GLFWwindow* window, int button, int action, int mods) {
    ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods);
    wake_of(window).input = true;
}
void on_scroll(GLFWwindow* window, double x, double y) {
    ImGui_ImplGlfw_ScrollCallback(window, x, y);
    wake_of(window).input = true;
}
void on_cursor_enter(GLFWwindow* window, int entered) {
    ImGui_ImplGlfw_CursorEnterCallback(window, entered);
    wake_of(window).input = true;
}
void on_cursor_move(GLFWwindow* window, double, double) { wake_of(window).input = true; }
void on_focus(GLFWwindow* window, int focused) {
    ImGui_ImplGlfw_WindowFocusCallback(window, focused);
    events_of(window).facts.focused = focused == GLFW_TRUE;
    wake_of(window).changed = true;
}
void on_resize(GLFWwindow* window, int, int) {
    WakeState& wake = wake_of(window);
    wake.changed = true;
    wake.exposed = true;
}
void on_iconify(GLFWwindow* window, int) { on_resize(window, 0, 0); }
void on_scale(GLFWwindow* window, float, float) { on_resize(window, 0, 0); }
void on_refresh(GLFWwindow* window) { wake_of(window).exposed = true; }

void install_wake_callbacks(GLFWwindow* window) {
    glfwSetKeyCallback(window, on_key);
    glfwSetCharCallback(window, on_char);
    glfwSetMouseButtonCallback(window, on_button);
    glfwSetScrollCallback(window, on_scroll);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetCursorPosCallback(window, on_cursor_move);
    glfwSetWindowFocusCallback(window, on_focus);
    glfwSetFramebufferSizeCallback(window, on_resize);
    glfwSetWindowIconifyCallback(window, on_iconify);
    glfwSetWindowContentScaleCallback(window, on_scale);
    glfwSetWindowRefreshCallback(window, on_refresh);
}

// Another copy's request to come to the front: the lock hears it, also before the window
// existed, and wakes the frame loop, which takes it over.
class FrontRequests {
  public:
    explicit FrontRequests(platform::InstanceLock* lock) : lock_(lock) {
        if (lock_) lock_->wake_on_front_request([] { glfwPostEmptyEvent(); });
    }
    ~FrontRequests() {
        // GLFW ends with the window: no wake may reach it after that.
        if (lock_) lock_->wake_on_front_request({});
    }
    FrontRequests(const FrontRequests&) = delete;
    FrontRequests& operator=(const FrontRequests&) = delete;

    void bring_forward_if_asked(GLFWwindow* window) {
        if (!lock_ || !lock_->take_front_request()) return;
        if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) glfwRestoreWindow(window);
        glfwShowWindow(window);
        glfwFocusWindow(window);
    }

  private:
    platform::InstanceLock* lock_;
};

// Sleeps until something the frame needs arrived or its time has come; false when closing.
bool wait_for_frame(GLFWwindow* window, const WakeState& wake, const FrameDeadline& deadline,
                    FrontRequests& front) {
    for (;;) {
        const auto left = deadline.wait_left(std::chrono::steady_clock::now());
        if (!left)
            glfwWaitEvents();
        else if (left->count() > 0)
            glfwWaitEventsTimeout(static_cast<double>(left->count()) / 1000.0);
        else
            glfwPollEvents();
        // Restoring and focusing the window wake the frame through their own callbacks.
        front.bring_forward_if_asked(window);
        if (glfwWindowShouldClose(window)) return false;
        if (wake.any() || deadline.due(std::chrono::steady_clock::now())) return true;
    }
}

bool window_shown(GLFWwindow* window) {
    return glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_FALSE &&
           glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE;
}

// Asked again when the window changed or was exposed, and once a second besides: another
// client can unmap the window without any event reaching it.
bool shown_now(GLFWwindow* window, WindowFacts& facts, const WakeState& wake) {
    const auto now = std::chrono::steady_clock::now();
    if (wake.changed || wake.exposed || now - facts.shown_checked >= std::chrono::seconds(1)) {
        facts.shown = window_shown(window);
        facts.shown_checked = now;
    }
    return facts.shown;
}

void present(GLFWwindow* window) {
    int fb_width = 0;
    int fb_height = 0;
    glfwGetFramebufferSize(window, &fb_width, &fb_height);
    glViewport(0, 0, fb_width, fb_height);
    glClearColor(0.06f, 0.06f, 0.07f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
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

    WindowEvents events;
    events.facts.focused = glfwGetWindowAttrib(window.handle, GLFW_FOCUSED) == GLFW_TRUE;
    WakeState& wake = events.wake;
    glfwSetWindowUserPointer(window.handle, &events);
    install_wake_callbacks(window.handle);
    seed_display_from_window();
    std::unique_ptr<FrameClient> client = make_client();
    FrontRequests front_requests(spec.instance);
    FrameDeadline deadline;
    deadline.set(std::chrono::steady_clock::now(), std::chrono::milliseconds(0));
    PresentGate gate;
    FrameCounts counts;
    ImVec2 shown_size{static_cast<float>(spec.width), static_cast<float>(spec.height)};
    while (!client->wants_to_close() &&
           wait_for_frame(window.handle, wake, deadline, front_requests)) {
        counts.frame_started();
        const bool shown = shown_now(window.handle, events.facts, wake);
        if (client->refresh_fonts(1.0f)) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        // Unseen, the frame still runs the App's work, laid out at the last size it had.
        ImGuiIO& io = ImGui::GetIO();
        if (shown && io.DisplaySize.x > 0 && io.DisplaySize.y > 0)
            shown_size = io.DisplaySize;
        else
            io.DisplaySize = shown_size;
        ImGui::NewFrame();
        const FrameInput input{events.facts.focused, GLFW_KEY_F1, std::move(wake.presses), shown};
        const bool forced = wake.exposed;
        wake = WakeState{};
        deadline.set(std::chrono::steady_clock::now(), client->frame(input));
        ImGui::Render();
        const bool new_picture =
            shown && gate.should_present(draw_data_hash(*ImGui::GetDrawData()), forced);
        counts.frame_built();
        if (new_picture) present(window.handle);
        counts.frame_done(new_picture);
    }
    // Closing on the client's own request: gone from the screen while the exit steps run.
    glfwHideWindow(window.handle);
    client->close();
    client.reset();
    glfwSetWindowUserPointer(window.handle, nullptr);
    return {};
}

} // namespace varnowlet::gui
