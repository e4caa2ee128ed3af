// System DLLs come from the system folder only, never from the program's own folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/system_library_win32.h"

namespace varnowlet {
namespace {

// Built by the tests into the test executable's folder (the search limit of the program is
// tested in a child process in windows_test.cpp: it is process-wide).
constexpr wchar_t planted[] = L"varnowlet_planted.dll";

TEST(DllSearch, ASystemLibraryIsNeverTakenFromTheProgramFolder) {
    // The planted file is there and loads when the program's folder is searched.
    HMODULE beside = LoadLibraryExW(planted, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    ASSERT_NE(beside, nullptr) << "the planted DLL fixture is missing";
    FreeLibrary(beside);

    EXPECT_EQ(win32::load_system_library(planted), nullptr);
    HMODULE powrprof = win32::load_system_library(L"powrprof.dll");
    EXPECT_NE(powrprof, nullptr);
    if (powrprof) FreeLibrary(powrprof);
}

} // namespace
} // namespace varnowlet
