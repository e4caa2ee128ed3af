// What tests need of the machine they run on. On the stand-in the machine is simulated and
// fresh for every test; on Windows tests work under a throwaway key and folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace varnowlet::testing {

void set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);

// Forgets all simulated state (stand-in only; nothing on Windows).
void reset_machine();
// Removes a registry key and everything below it.
void remove_registry_tree(Hive hive, std::string_view key_path);

// A fresh folder below the system's temporary folder, removed again at the end.
class TempFolder {
  public:
    TempFolder();
    // The same below another parent folder.
    explicit TempFolder(const std::filesystem::path& parent);
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Points APPDATA at a temporary folder, so the data folder is <temp>/Varnowlet.
class DataFolderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path data_folder() const;
    TempFolder temp_;
};

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, std::string_view text);

} // namespace varnowlet::testing
