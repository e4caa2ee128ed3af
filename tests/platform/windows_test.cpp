// Windows-only behaviour of the platform layer and the os bridge, run for real (under Wine in
// CI). Some cases start this test executable again as a child that checks what it was given.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "common/util.h"
#include "platform/api.h"
#include "platform/child_process.h"
#include "platform/os_bridge.h"
#include "platform/store.h"
#include "platform/win32_handle.h"
#include "storage/recycle.h"
#include "support/support.h"

namespace varnowlet {
namespace {

// Built by the tests into the test executable's folder, as a planted DLL would lie there.
constexpr wchar_t planted_dll[] = L"varnowlet_planted.dll";
constexpr std::string_view probe_variable = "VARNOWLET_CHILD_PROBE";
constexpr std::string_view unicode_argument = "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xE2\x9C\x93";

// Runs this executable again with only the named child probe and the extra arguments.
bool run_child_probe(std::string_view probe, std::string_view value,
                     std::vector<std::string> extra = {}) {
    testing::set_env(probe_variable, std::string(probe) + "=" + std::string(value));
    std::vector<std::string> arguments{"--gtest_filter=ChildProbe." + std::string(probe)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const bool passed = os::run_hidden(platform::executable_path().value(), arguments);
    testing::unset_env(probe_variable);
    return passed;
}

// The value the parent passed for this probe; skips the case when run as a plain test.
std::optional<std::string> probe_value(std::string_view probe) {
    const auto given = platform::env_var(probe_variable);
    const std::string prefix = std::string(probe) + "=";
    if (!given || !given->starts_with(prefix)) {
        return std::nullopt;
    }
    return given->substr(prefix.size());
}

TEST(ChildProbe, Arguments) {
    const auto expected = probe_value("Arguments");
    if (!expected) {
        GTEST_SKIP() << "runs as a child of WindowsPlatform.ArgumentsArriveAsUnicode";
    }
    const auto arguments = platform::program_arguments(0, nullptr);
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), *expected), arguments.end());
}

TEST(ChildProbe, Inheritance) {
    const auto value = probe_value("Inheritance");
    if (!value) {
        GTEST_SKIP() << "runs as a child of WindowsPlatform.ChildrenInheritOnlyTheirStreams";
    }
    // Signals the parent's event if its handle was handed down; harmless if not.
    SetEvent(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(*value))));
}

TEST(ChildProbe, DllSearchLimit) {
    if (!probe_value("DllSearchLimit")) {
        GTEST_SKIP()
            << "runs as a child of WindowsPlatform.AfterTheDllLimitABareNameFindsNoPlantedFile";
    }
    // The search limit is process-wide, so it is tried in a child of its own.
    HMODULE before = LoadLibraryW(planted_dll);
    ASSERT_NE(before, nullptr) << "a bare name searches the program's folder by default";
    FreeLibrary(before);
    platform::limit_dll_search();
    EXPECT_EQ(LoadLibraryW(planted_dll), nullptr);
    HMODULE system = LoadLibraryW(L"powrprof.dll");
    EXPECT_NE(system, nullptr);
    if (system) FreeLibrary(system);
}

TEST(WindowsPlatform, AfterTheDllLimitABareNameFindsNoPlantedFile) {
    EXPECT_TRUE(run_child_probe("DllSearchLimit", "1"));
}

TEST(WindowsPlatform, AProgramThatIsNoExecutableIsNamedInItsError) {
    // Windows' text for it is "%1 is not a valid Win32 application."; Wine's "Bad EXE format
    // for %1.". The user must never read the raw placeholder.
    const testing::TempFolder folder;
    const auto fake = folder.path() / "not-a-game.exe";
    testing::write_text(fake, "this is text, not a program");
    const auto started = platform::start_process(fake, folder.path());
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().text.find('%'), std::string::npos) << started.error().text;
    EXPECT_NE(started.error().text.find("not-a-game.exe"), std::string::npos)
        << started.error().text;
}

TEST(WindowsPlatform, ArgumentsArriveAsUnicode) {
    EXPECT_TRUE(run_child_probe("Arguments", std::string(unicode_argument),
                                {std::string(unicode_argument)}));
}

TEST(WindowsPlatform, ChildrenInheritOnlyTheirStreams) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    win32::Handle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.valid());
    const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(event.get()));
    EXPECT_TRUE(run_child_probe("Inheritance", value));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the child could signal an event it should never have had";
}

class WindowsFiles : public testing::DataFolderTest {};

TEST_F(WindowsFiles, ReadingSharesWriteAndDeleteWithOthers) {
    const auto file = temp_.path() / "doc.json";
    testing::write_text(file, "[1]");
    // Another program holds the file open for deleting and writing, as a save's replace does.
    win32::Handle other(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(other.valid());
    const auto read = platform::read_file(file);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, "[1]");
}

TEST_F(WindowsFiles, ALockedDocumentIsNeitherMovedNorSavedOver) {
    const auto file = data_folder() / "numbers.json";
    testing::write_text(file, "[7]");
    const auto load = [&] {
        return store::load_value(file, std::uint64_t{0}, [](const store::Json& json) {
            return store::to_list(json, store::to_u64).at(0);
        });
    };
    {
        // Another program holds it without sharing anything: a sharing violation.
        win32::Handle locked(
            CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(locked.valid());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load(), 0u);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("left in place"),
                  std::string::npos);
    }
    const auto refused = store::save_document(file, store::Json::array({8}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(testing::read_text(file), "[7]");
    EXPECT_EQ(load(), 7u);
    EXPECT_TRUE(store::save_document(file, store::Json::array({9})));
}

TEST(WindowsOsBridge, AccountAndKnownFolders) {
    const auto sid = os::current_user_sid();
    ASSERT_TRUE(sid.has_value());
    EXPECT_TRUE(sid->starts_with("S-1-5-")) << *sid;
    const auto programs = os::protected_program_folder();
    ASSERT_TRUE(programs.has_value());
    EXPECT_TRUE(programs->is_absolute());
    EXPECT_TRUE(std::filesystem::is_directory(*programs));
    const auto tool = path_from_utf8(os::schtasks_program());
    EXPECT_TRUE(tool.is_absolute());
    EXPECT_TRUE(std::filesystem::exists(tool)) << path_to_utf8(tool);
}

TEST(WindowsOsBridge, FailuresOfStartedProgramsAreReported) {
    EXPECT_FALSE(os::run_schtasks(
        {"/Create", "/XML", "C:\\no\\such\\definition.xml", "/TN", "Varnowlet Test Task", "/F"}));
    const testing::TempFolder folder;
    EXPECT_FALSE(os::run_hidden(folder.path() / "missing.exe", {}));
}

// Wine's shell moves to the XDG trash when that folder exists (and deletes otherwise).
TEST(WindowsRecycle, AFileGoesToTheTrashNotAway) {
    const auto data_home = platform::env_var("XDG_DATA_HOME");
    if (!data_home || !data_home->starts_with("/")) {
        GTEST_SKIP() << "needs Wine with XDG_DATA_HOME set";
    }
    // The Unix folder as Wine's Z: drive shows it.
    std::string trash = "Z:" + *data_home + "/Trash";
    std::replace(trash.begin(), trash.end(), '/', '\\');
    std::filesystem::create_directories(path_from_utf8(trash) / "files");
    std::filesystem::create_directories(path_from_utf8(trash) / "info");

    const testing::TempFolder folder;
    const auto name = "varnowlet-recycled-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const auto file = folder.path() / name;
    testing::write_text(file, "keep me");
    const auto moved = platform::recycle_paths({file});
    ASSERT_TRUE(moved.has_value()) << moved.error();
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto in_trash = path_from_utf8(trash) / "files" / name;
    ASSERT_TRUE(std::filesystem::exists(in_trash));
    EXPECT_EQ(testing::read_text(in_trash), "keep me");
    std::filesystem::remove(in_trash);
}

} // namespace
} // namespace varnowlet
