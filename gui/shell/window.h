// The native window runner: one window with an OpenGL context and Dear ImGui on top. Two
// implementations exist, chosen by the build: window_glfw.cpp (Linux) and window_win32.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "shell/app.h"

namespace varnowlet::gui {

struct WindowSpec {
    std::string title;
    // Inner (client) sizes in pixels.
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    // 128 x 128 RGBA, not premultiplied; empty for none.
    std::vector<std::uint8_t> icon_rgba;
    int icon_size = 0;
    // The running copy's lock, listening: a later copy's request brings the window to the front
    // (restored when minimised), also one that came before the window existed. Null: none.
    platform::InstanceLock* instance = nullptr;
};

// What the runner drives once per frame, between ImGui's NewFrame and Render.
class FrameClient {
  public:
    virtual ~FrameClient() = default;
    // Returns the delay after which the next frame is wanted without input; none: input only.
    virtual std::optional<std::chrono::milliseconds> frame(const FrameInput& input) = 0;
    // Before the toolkit's new frame, with the window's pixels per toolkit point; true when the
    // font atlas was rebuilt (the renderer must make its font texture again).
    virtual bool refresh_fonts(float /*scale*/) { return false; }
    // True when the client itself wants the window closed (a restart as administrator): the
    // runner ends its loop as if the user had closed the window.
    virtual bool wants_to_close() const { return false; }
    // The exit steps, once, after the last frame.
    virtual void close() = 0;
};

// Called once after the ImGui context exists (fonts and theme need it); the client is destroyed
// before that context is.
using ClientFactory = std::function<std::unique_ptr<FrameClient>()>;

// Opens the window and draws frames until the user closes it. The error is a message for the
// user when the window or its OpenGL context cannot be created.
std::expected<void, std::string> run_window(const WindowSpec& spec,
                                            const ClientFactory& make_client);

} // namespace varnowlet::gui
