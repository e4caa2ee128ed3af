// A fixture machine for the game library on the stand-in: drives C, D and E map to folders of
// a temporary folder, the environment folders point into C, and the registry starts empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "support/support.h"

namespace varnowlet::testing {

class GameMachineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a file (and its folders) at a Windows path text; its size is given.
    void file(std::string_view path_text, std::uint64_t size = 100000,
              std::string_view content = {});
    void folder(std::string_view path_text);
    void reg(Hive hive, std::string_view key, std::string_view name, std::string_view text);

    TempFolder temp_;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

} // namespace varnowlet::testing
