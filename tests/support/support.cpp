/*
 * Holds the test helpers shared by both platforms. TempFolder gives each test a uniquely named
 * folder and deletes it on destruction. DataFolderTest points APPDATA at one of these folders, so
 * the program's data folder lands inside it. It also resets the simulated machine before and after
 * each test.
 */
#include "support/support.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "common/util.h"

namespace varnowlet::testing {

TempFolder::TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}

TempFolder::TempFolder(const std::filesystem::path& parent) {
    // Counts folders made by this process, so two made in the same second with equal random parts
    // still get different names.
    static std::atomic<int> counter{0};
    // Test processes of several builds can run at once: a random part keeps their folders apart.
    const auto unique = std::to_string(now_unix()) + "-" + std::to_string(std::random_device{}()) +
                        "-" + std::to_string(counter++);
    path_ = parent / ("varnowlet-test-" + unique);
    // Clears anything left at that path before creating it, so the folder always starts empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // Errors are ignored so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void DataFolderTest::SetUp() {
    // The reset comes first so nothing from an earlier test leaks into this one.
    reset_machine();
    set_env("APPDATA", path_to_utf8(temp_.path()));
}

void DataFolderTest::TearDown() { reset_machine(); }

std::filesystem::path DataFolderTest::data_folder() const { return temp_.path() / "Varnowlet"; }

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    // Parent folders are created first; an existing file is truncated.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace varnowlet::testing
