// Windows: the system's Fonts folder, found through the known folder or %SystemRoot%, never a
// fixed drive letter.
#include "platform/shell_support.h"

#include <windows.h>

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <optional>

#include "platform/api.h"
#include "platform/win32_handle.h"

namespace varnowlet::platform {
namespace {

std::optional<std::filesystem::path> known_fonts_folder() {
    PWSTR path = nullptr;
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path)) && path && *path)
        folder = std::filesystem::path(path);
    CoTaskMemFree(path);
    return folder;
}

std::filesystem::path fonts_folder() {
    if (auto folder = known_fonts_folder()) return *folder;
    if (auto root = env_var("SystemRoot"); root && !root->empty())
        return std::filesystem::path(std::u8string(root->begin(), root->end())) / "Fonts";
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return std::filesystem::path(windows) / "Fonts";
    return {};
}

} // namespace

std::vector<FontFile> font_files() {
    const auto folder = fonts_folder();
    return {{"display", folder / "bahnschrift.ttf"},
            {"body", folder / "segoeui.ttf"},
            {"mono", folder / "consola.ttf"}};
}

std::vector<FallbackFont> fallback_font_files() {
    const auto folder = fonts_folder();
    // Chinese first, then Japanese, for the Han ideographs; Hangul from the Korean face. The
    // Noto collection is what a user (or Wine, which ships no CJK face) may have added.
    return {{folder / "segoeui.ttf", 0, FontScript::Any},
            {folder / "seguisym.ttf", 0, FontScript::Any},
            {folder / "msyh.ttc", 0, FontScript::Cjk},
            {folder / "YuGothR.ttc", 0, FontScript::Cjk},
            {folder / "meiryo.ttc", 0, FontScript::Cjk},
            {folder / "msgothic.ttc", 0, FontScript::Cjk},
            {folder / "malgun.ttf", 0, FontScript::Hangul},
            {folder / "NotoSansCJK-Regular.ttc", 2, FontScript::Cjk},
            {folder / "NotoSansCJK-Regular.ttc", 1, FontScript::Hangul},
            {folder / "tahoma.ttf", 0, FontScript::Any}};
}

void set_env_var(std::string_view name, std::string_view value) {
    SetEnvironmentVariableW(win32::wide(name).c_str(), win32::wide(value).c_str());
}

void show_start_failure(std::string_view text) {
    MessageBoxW(nullptr, win32::wide(text).c_str(), L"Varnowlet", MB_OK | MB_ICONWARNING);
}

} // namespace varnowlet::platform
