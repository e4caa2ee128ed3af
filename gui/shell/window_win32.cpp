// Window runner for Windows: a Win32 window with a WGL (OpenGL) context.
#include "window.h"

#include <windows.h>

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "shell/frame_counts.h"
#include "shell/frame_deadline.h"
#include "shell/present.h"
#include "shell/style.h"
#include "shell/window_fit.h"

// The backend header leaves this declaration commented out to keep <windows.h> out of it.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam,
                                                             LPARAM lparam);

namespace varnowlet::gui {
namespace {

constexpr wchar_t window_class_name[] = L"VarnowletWindow";
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;

// What arrived since the last frame. Only these wake a frame early; any other message goes
// back to waiting for what is left.
struct WakeState {
    std::vector<KeyPress> presses;
    bool input = false;       // something the toolkit reads
    bool changed = false;     // size, focus, shown state, DPI
    bool exposed = false;     // the shown picture was lost or resized
    LPARAM last_pointer = -1; // client position of the last pointer move, kept across frames
    bool any() const { return input || changed || exposed; }
};

struct WindowState {
    // Minimum inner size in toolkit points.
    int min_width = 0;
    int min_height = 0;
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    bool dpi_changed = false; // the fonts wait for the next frame
    bool destroyed = false;   // the user closed the window
    WakeState wake;
};

float scale_of(UINT dpi) { return static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI; }

int to_pixels(int points, UINT dpi) {
    return static_cast<int>(std::lround(static_cast<float>(points) * scale_of(dpi)));
}

// Both are missing before Windows 10 1607; the program then stays at 96 DPI.
UINT window_dpi(HWND hwnd) {
    using Getter = UINT(WINAPI*)(HWND);
    static const auto get = reinterpret_cast<Getter>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = get ? get(hwnd) : 0;
    return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

bool adjust_for_dpi(RECT& rect, DWORD style, DWORD ex_style, UINT dpi) {
    using Adjuster = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = reinterpret_cast<Adjuster>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjust) return adjust(&rect, style, FALSE, ex_style, dpi) != 0;
    return AdjustWindowRectEx(&rect, style, FALSE, ex_style) != 0;
}

// The work area (screen less the taskbar) of a monitor.
ScreenRect work_area_of(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) {
        info.rcWork = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

// The work area of the monitor the window is on.
ScreenRect work_area(HWND hwnd) {
    return work_area_of(hwnd ? MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY)
                             : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
    return wide;
}

// Outer window size for an inner size in points at a DPI, with this window's frame, never
// larger than the work area of its monitor.
SIZE outer_size(HWND hwnd, int width_points, int height_points, UINT dpi) {
    RECT rect{0, 0, to_pixels(width_points, dpi), to_pixels(height_points, dpi)};
    const DWORD style =
        hwnd ? static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) : window_style;
    const DWORD ex_style =
        hwnd ? static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)) : window_ex_style;
    adjust_for_dpi(rect, style, ex_style, dpi);
    const ScreenRect fitted =
        fit_within({0, 0, rect.right - rect.left, rect.bottom - rect.top}, work_area(hwnd));
    return SIZE{fitted.width(), fitted.height()};
}

void note_message(WakeState& wake, UINT msg, LPARAM lparam) {
    switch (msg) {
    case WM_MOUSEMOVE:
        // Moves to where the pointer already was are also sent (Wine sends them
        // several times a second); they change nothing the toolkit reads.
        if (lparam != wake.last_pointer) wake.input = true;
        wake.last_pointer = lparam;
        break;
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
        wake.input = true;
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ACTIVATE:
    case WM_SHOWWINDOW:
        wake.changed = true;
        break;
    case WM_SIZE:
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE:
        wake.changed = true;
        wake.exposed = true;
        break;
    default:
        break;
    }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wparam, lparam)) return 1;
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (state) note_message(state->wake, msg, lparam);
    switch (msg) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_GETMINMAXINFO:
        // The minimum applies to the inner size, so add the frame.
        if (state) {
            const SIZE min = outer_size(hwnd, state->min_width, state->min_height, state->dpi);
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            info->ptMinTrackSize.x = min.cx;
            info->ptMinTrackSize.y = min.cy;
            return 0;
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // First press only, not auto-repeat; a press and its release may share one batch.
        if (state && (lparam & (1 << 30)) == 0)
            state->wake.presses.push_back({static_cast<int>(wparam), GetKeyState(VK_CONTROL) < 0});
        break;
    case WM_PAINT:
        // The frame loop repaints; a region left invalid would repeat this message forever.
        ValidateRect(hwnd, nullptr);
        if (state) state->wake.exposed = true;
        return 0;
    case WM_DPICHANGED:
        // The system's suggested rectangle keeps the window under the cursor while it is
        // dragged; only one scaled past the size of the new monitor is shrunk.
        if (state) {
            state->dpi = HIWORD(wparam);
            state->dpi_changed = true;
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            const POINT corner{suggested->left, suggested->top};
            const ScreenRect placed = place_suggested(
                {suggested->left, suggested->top, suggested->right, suggested->bottom},
                work_area_of(MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST)),
                MonitorFromPoint(corner, MONITOR_DEFAULTTONULL) != nullptr);
            SetWindowPos(hwnd, nullptr, placed.left, placed.top, placed.width(), placed.height(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    case WM_SYSCOMMAND:
        // Alt alone would open the (absent) window menu and freeze the frame loop.
        if ((wparam & 0xfff0) == SC_KEYMENU) return 0;
        break;
    case WM_DESTROY:
        if (state) state->destroyed = true;
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Owns the window, its device context and the GL context; releases them in reverse order.
struct NativeWindow {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    bool class_registered = false;
    HWND hwnd = nullptr;
    HDC dc = nullptr;
    HGLRC gl = nullptr;
    HICON icon = nullptr;

    NativeWindow() = default;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;
    ~NativeWindow() {
        if (gl) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(gl);
        }
        if (dc) ReleaseDC(hwnd, dc);
        if (hwnd) DestroyWindow(hwnd);
        if (class_registered) UnregisterClassW(window_class_name, instance);
        if (icon) DestroyIcon(icon);
    }
};

struct ImGuiSession {
    explicit ImGuiSession(HWND hwnd) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        // No imgui.ini in the working folder: the program keeps no layout state.
        ImGui::GetIO().IniFilename = nullptr;
        platform_ok = ImGui_ImplWin32_Init(hwnd);
        renderer_ok = platform_ok && ImGui_ImplOpenGL3_Init("#version 130");
    }
    ~ImGuiSession() {
        if (renderer_ok) ImGui_ImplOpenGL3_Shutdown();
        if (platform_ok) ImGui_ImplWin32_Shutdown();
        ImGui::DestroyContext();
    }
    ImGuiSession(const ImGuiSession&) = delete;
    ImGuiSession& operator=(const ImGuiSession&) = delete;
    bool platform_ok = false;
    bool renderer_ok = false;
};

// The window icon from the rendered RGBA image (the executable also carries it as a resource).
HICON make_icon(const WindowSpec& spec) {
    if (spec.icon_size <= 0) return nullptr;
    const int n = spec.icon_size;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = n;
    header.bV5Height = -n;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!colour) return nullptr;
    auto* out = static_cast<unsigned char*>(bits);
    for (std::size_t i = 0; i + 3 < spec.icon_rgba.size(); i += 4) {
        out[i] = spec.icon_rgba[i + 2];
        out[i + 1] = spec.icon_rgba[i + 1];
        out[i + 2] = spec.icon_rgba[i];
        out[i + 3] = spec.icon_rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(n, n, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

bool is_button_down(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
           message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK ||
           message == WM_MBUTTONDBLCLK;
}

// Centred in the work area of its monitor.
POINT centred_position(HWND hwnd, SIZE outer) {
    const ScreenRect placed = centred_within(outer.cx, outer.cy, work_area(hwnd));
    return {placed.left, placed.top};
}

// Vertical sync, through the extension when the driver has it.
void ask_for_vertical_sync() {
    using SwapInterval = BOOL(WINAPI*)(int);
    const auto set = reinterpret_cast<SwapInterval>(
        reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT")));
    if (set) set(1);
}

// A later copy's request to come to the front, heard by the lock since this copy started.
void bring_forward_if_asked(HWND hwnd, platform::InstanceLock* lock) {
    if (!lock || !lock->take_front_request()) return;
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
}

// Sleeps until something the frame needs arrived or its time has come; false on quit.
bool wait_for_frame(HWND hwnd, const WindowState& state, const FrameDeadline& deadline,
                    platform::InstanceLock* lock) {
    for (;;) {
        const auto left = deadline.wait_left(std::chrono::steady_clock::now());
        const DWORD wait = !left ? INFINITE : static_cast<DWORD>(left->count());
        if (wait > 0)
            MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return false;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            // The toolkit reads button state once per frame: a press and its release in one
            // batch would be lost, so a frame is drawn between them.
            if (is_button_down(msg.message)) break;
        }
        // Restoring and activating the window wake the frame through their own messages.
        bring_forward_if_asked(hwnd, lock);
        if (state.wake.any() || deadline.due(std::chrono::steady_clock::now())) return true;
    }
}

bool window_shown(HWND hwnd) { return IsWindowVisible(hwnd) && !IsIconic(hwnd); }

// The toolkit lays out in points; the backend reports pixels.
void to_points(ImGuiIO& io, float scale) {
    io.DisplaySize = {io.DisplaySize.x / scale, io.DisplaySize.y / scale};
    io.DisplayFramebufferScale = {scale, scale};
    if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX)
        io.MousePos = {io.MousePos.x / scale, io.MousePos.y / scale};
}

void present(HWND hwnd, HDC dc) {
    // The same client size the toolkit lays out for, read now rather than remembered.
    RECT client{};
    GetClientRect(hwnd, &client);
    glViewport(0, 0, client.right - client.left, client.bottom - client.top);
    glClearColor(0.06f, 0.06f, 0.07f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SwapBuffers(dc);
}

std::string failure(const char* what) {
    std::string text = std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
    // A GUI-subsystem program has no console: show it too.
    MessageBoxW(nullptr, widen(text).c_str(), L"Varnowlet", MB_OK | MB_ICONERROR);
    return text;
}

} // namespace

std::expected<void, std::string> run_window(const WindowSpec& spec,
                                            const ClientFactory& make_client) {
    WindowState state;
    state.min_width = spec.min_width;
    state.min_height = spec.min_height;
    NativeWindow window;

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    // CS_OWNDC: the GL context keeps using the same device context for the window's life.
    window_class.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = window.instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = window_class_name;
    if (!RegisterClassExW(&window_class))
        return std::unexpected(failure("could not register the window class"));
    window.class_registered = true;

    // Made first at 96 DPI on the primary monitor, then sized for the DPI it got there.
    const SIZE first = outer_size(nullptr, spec.width, spec.height, USER_DEFAULT_SCREEN_DPI);
    const POINT first_at = centred_position(nullptr, first);
    window.hwnd = CreateWindowExW(window_ex_style, window_class_name, widen(spec.title).c_str(),
                                  window_style, first_at.x, first_at.y, first.cx, first.cy, nullptr,
                                  nullptr, window.instance, &state);
    if (!window.hwnd) return std::unexpected(failure("could not create the window"));
    state.dpi = window_dpi(window.hwnd);
    const SIZE outer = outer_size(window.hwnd, spec.width, spec.height, state.dpi);
    const POINT position = centred_position(window.hwnd, outer);
    SetWindowPos(window.hwnd, nullptr, position.x, position.y, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    window.dc = GetDC(window.hwnd);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int format_index = ChoosePixelFormat(window.dc, &format);
    if (format_index == 0 || !SetPixelFormat(window.dc, format_index, &format))
        return std::unexpected(failure("could not set an OpenGL pixel format"));
    window.gl = wglCreateContext(window.dc);
    if (!window.gl || !wglMakeCurrent(window.dc, window.gl))
        return std::unexpected(failure("could not create an OpenGL context"));
    ask_for_vertical_sync();

    window.icon = make_icon(spec);
    if (window.icon) {
        SendMessageW(window.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window.icon));
        SendMessageW(window.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window.icon));
    }
    ShowWindow(window.hwnd, SW_SHOWDEFAULT);
    UpdateWindow(window.hwnd);

    ImGuiSession imgui(window.hwnd);
    if (!imgui.renderer_ok)
        return std::unexpected(failure("could not set up ImGui on the OpenGL context"));

    std::unique_ptr<FrameClient> client = make_client();
    float scale = scale_of(state.dpi);
    state.dpi_changed = false;
    FrameDeadline deadline;
    deadline.set(std::chrono::steady_clock::now(), std::chrono::milliseconds(0));
    PresentGate gate;
    FrameCounts counts;
    ImVec2 shown_size{static_cast<float>(spec.width), static_cast<float>(spec.height)};
    while (!client->wants_to_close() &&
           wait_for_frame(window.hwnd, state, deadline, spec.instance)) {
        // Between frames: the atlas must not change while a frame uses it.
        if (state.dpi_changed) {
            state.dpi_changed = false;
            scale = scale_of(state.dpi);
        }
        counts.frame_started();
        const bool shown = window_shown(window.hwnd);
        if (client->refresh_fonts(scale)) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        to_points(io, scale);
        // Unseen, the frame still runs the App's work, laid out at the last size it had.
        if (shown && io.DisplaySize.x > 0 && io.DisplaySize.y > 0)
            shown_size = io.DisplaySize;
        else
            io.DisplaySize = shown_size;
        ImGui::NewFrame();
        const FrameInput input{GetForegroundWindow() == window.hwnd, VK_F1,
                               std::move(state.wake.presses), shown};
        const bool forced = state.wake.exposed;
        const LPARAM pointer = state.wake.last_pointer;
        state.wake = WakeState{};
        state.wake.last_pointer = pointer;
        deadline.set(std::chrono::steady_clock::now(), client->frame(input));
        ImGui::Render();
        const bool new_picture =
            shown && gate.should_present(draw_data_hash(*ImGui::GetDrawData()), forced);
        counts.frame_built();
        if (new_picture) present(window.hwnd, window.dc);
        counts.frame_done(new_picture);
    }
    if (!state.destroyed) {
        // Closing on the client's own request: gone from the screen while the exit steps run;
        // the window itself goes with `window`, after the toolkit.
        ShowWindow(window.hwnd, SW_HIDE);
    } else {
        // Closed by the user: WM_DESTROY has run and the handle is gone.
        window.hwnd = nullptr;
        window.dc = nullptr;
    }
    client->close();
    client.reset();
    return {};
}

} // namespace varnowlet::gui
