/*
 * Sets up the machine for the game-library tests. SetUp resets it, maps drives C, D and E to
 * folders inside the temporary folder, and points ProgramData, APPDATA and LOCALAPPDATA into C
 * after saving their old values. TearDown resets the disk and machine and puts the saved variables
 * back. file and folder build paths through platform::host_path, so tests can give Windows paths.
 */
#include "games/game_fixture.h"

#include <cstdlib>
#include <fstream>

#include "platform/host_path.h"
#include "platform/standin.h"
#include "platform/standin_disk.h"

namespace varnowlet::testing {

namespace fs = std::filesystem;

void GameMachineTest::SetUp() {
    reset_machine();
    for (const char* drive : {"c", "d", "e"}) {
        fs::create_directories(temp_.path() / drive);
    }
    standin::set_drives({{'C', temp_.path() / "c", false},
                         {'D', temp_.path() / "d", false},
                         {'E', temp_.path() / "e", false}});
    for (const char* name : {"ProgramData", "APPDATA", "LOCALAPPDATA"}) {
        const char* value = std::getenv(name);
        // A variable that was unset is saved as nullopt, so TearDown unsets it rather than setting
        // it to an empty string.
        saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    set_env("ProgramData", "C:\\ProgramData");
    set_env("APPDATA", "C:\\Users\\me\\AppData\\Roaming");
    set_env("LOCALAPPDATA", "C:\\Users\\me\\AppData\\Local");
}

void GameMachineTest::TearDown() {
    standin::reset_disk();
    reset_machine();
    for (const auto& [name, value] : saved_env_) {
        if (value) {
            set_env(name, *value);
        } else {
            unset_env(name);
        }
    }
}

void GameMachineTest::file(std::string_view path_text, std::uint64_t size,
                           std::string_view content) {
    const fs::path path = platform::host_path(path_text);
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // Given content wins over size: the file is left at the content's length.
    if (content.empty()) {
        fs::resize_file(path, size);
    }
}

void GameMachineTest::folder(std::string_view path_text) {
    fs::create_directories(platform::host_path(path_text));
}

void GameMachineTest::reg(Hive hive, std::string_view key, std::string_view name,
                          std::string_view text) {
    // Stores the text as a string value. A failed write records a fatal failure and returns from
    // this helper.
    ASSERT_TRUE(reg_write_value(hive, key, name, reg_sz_data(text)));
}

} // namespace varnowlet::testing
