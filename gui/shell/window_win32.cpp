// Window runner for Windows: a Win32 window with a WGL (OpenGL) context.
#include "window.h"

#include <windows.h>

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// The backend header leaves this declaration commented out to keep <windows.h> out of it.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam,
                                                             LPARAM lparam);

namespace varnowlet::gui {
namespace {

constexpr wchar_t window_class_name[] = L"VarnowletWindow";
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;

struct WindowState {
    int min_width = 0;
    int min_height = 0;
    std::vector<KeyPress> presses; // since the last frame
};

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), count);
    return wide;
}

// Outer window size for an inner size, with this window's frame.
SIZE outer_size(HWND hwnd, int client_width, int client_height) {
    RECT rect{0, 0, client_width, client_height};
    const DWORD style =
        hwnd ? static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) : window_style;
    const DWORD ex_style =
        hwnd ? static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)) : window_ex_style;
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wparam, lparam)) return 1;
    auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_GETMINMAXINFO:
        // The minimum applies to the inner size, so add the frame.
        if (state) {
            const SIZE min = outer_size(hwnd, state->min_width, state->min_height);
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
            state->presses.push_back({static_cast<int>(wparam), GetKeyState(VK_CONTROL) < 0});
        break;
    case WM_SYSCOMMAND:
        // Alt alone would open the (absent) window menu and freeze the frame loop.
        if ((wparam & 0xfff0) == SC_KEYMENU) return 0;
        break;
    case WM_DESTROY:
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

// Centred on the primary display, never above or left of its corner.
POINT centred_position(SIZE outer) {
    return {std::max(0L, (GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2),
            std::max(0L, (GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2)};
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
    WindowState state{.min_width = spec.min_width, .min_height = spec.min_height, .presses = {}};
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

    const SIZE outer = outer_size(nullptr, spec.width, spec.height);
    const POINT position = centred_position(outer);
    window.hwnd = CreateWindowExW(window_ex_style, window_class_name, widen(spec.title).c_str(),
                                  window_style, position.x, position.y, outer.cx, outer.cy, nullptr,
                                  nullptr, window.instance, &state);
    if (!window.hwnd) return std::unexpected(failure("could not create the window"));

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
    std::optional<std::chrono::milliseconds> next_after = std::chrono::milliseconds(0);
    bool running = true;
    while (running) {
        // Sleep until input arrives or the frame loop's earliest repaint is due.
        const DWORD wait = !next_after ? INFINITE : static_cast<DWORD>(next_after->count());
        if (wait > 0)
            MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (msg.message == WM_QUIT) running = false;
            // The toolkit reads button state once per frame: a press and its release in one
            // batch would be lost, so a frame is drawn between them.
            if (is_button_down(msg.message)) break;
        }
        if (!running) break;
        if (IsIconic(window.hwnd)) {
            // Nothing to draw while minimised; wait for the next message.
            WaitMessage();
            continue;
        }

        if (client->refresh_fonts()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplWin32_NewFrame();
        ImGui::NewFrame();
        const FrameInput input{GetForegroundWindow() == window.hwnd, VK_F1,
                               std::move(state.presses)};
        state.presses.clear();
        next_after = client->frame(input);
        ImGui::Render();

        // The same client size the toolkit lays out for, read now rather than remembered.
        RECT client{};
        GetClientRect(window.hwnd, &client);
        glViewport(0, 0, client.right - client.left, client.bottom - client.top);
        glClearColor(0.06f, 0.06f, 0.07f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SwapBuffers(window.dc);
    }
    client->close();
    client.reset();
    // WM_DESTROY has run: the handle is gone.
    window.hwnd = nullptr;
    window.dc = nullptr;
    return {};
}

} // namespace varnowlet::gui
