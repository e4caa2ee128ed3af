// Screenshot fixture: writes GOG library entries whose titles are in many scripts into the
// registry (on the stand-in, the simulated registry's state file in the data folder), so that
// the program started next lists them. Not part of the program.
#include <cstdio>
#include <string>
#include <string_view>

#include "games/library.h"
#include "platform/api.h"
#include "platform/registry.h"

namespace {

using namespace varnowlet;

constexpr std::string_view titles[] = {
    "\u014Ckami HD",
    "\u0391\u03b8\u03b7\u03bd\u03ac: \u039f\u03b4\u03cd\u03c3\u03c3\u03b5\u03b9\u03b1",
    "\u041c\u0435\u0442\u0440\u043e 2033",
    "\u539f\u795e",
    "\u30d5\u30a1\u30a4\u30ca\u30eb\u30d5\u30a1\u30f3\u30bf\u30b8\u30fc",
    "\ub358\uc804 \uc564 \ud30c\uc774\ud130",
    "Mix: \u014Ckami \u00d7 \u539f\u795e \u00b7 \u041c\u0435\u0442\u0440\u043e \u00b7 "
    "\ud55c\uad6d \u00b7 \u0394",
};

} // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: seed_games\n");
        return 2;
    }
    platform::start_program();
    const std::string root = "SOFTWARE\\" + std::string(gog_games_key);
    int id = 1000;
    for (const std::string_view title : titles) {
        const std::string key = root + "\\" + std::to_string(++id);
        const std::string folder = "C:\\Games\\" + std::to_string(id);
        for (const auto& [name, text] :
             {std::pair<std::string_view, std::string_view>{"gameName", title},
              {"path", folder},
              {"exe", "game.exe"}}) {
            if (!reg_write_value(Hive::Hklm, key, name, reg_sz_data(text))) {
                std::fprintf(stderr, "seed_games: could not write %s\n", key.c_str());
                return 1;
            }
        }
    }
    std::printf("seed_games: %zu titles\n", std::size(titles));
    return 0;
}
