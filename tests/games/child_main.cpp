// A small program for the boosted-launch tests: it notes the folder it was started in, waits
// until the test lets it go (at most 30 s) and exits with code 7.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main() {
    namespace fs = std::filesystem;
    const fs::path here = fs::current_path();
    {
        std::ofstream note(here / "child-started.tmp", std::ios::binary);
        const std::u8string text = here.u8string();
        note.write(reinterpret_cast<const char*>(text.data()),
                   static_cast<std::streamsize>(text.size()));
    }
    fs::rename(here / "child-started.tmp", here / "child-started.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(here / "child-go.txt") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 7;
}
