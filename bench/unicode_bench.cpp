// Times the Unicode case module on ASCII names, mixed European text and CJK text, in megabytes of
// input per second. Not a test: run by hand.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "common/unicode.h"

namespace {

using namespace varnowlet;

// Appends whole copies of piece until the size reaches bytes, so the result can run past it by
// less than one piece and never ends partway through a multi-byte character.
std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

void time_one(const char* label, const char* text_name, const std::string& text,
              const std::function<std::size_t(std::string_view)>& run) {
    constexpr int rounds = 20;
    // A volatile write on each round keeps every run from being dropped as unused.
    volatile std::size_t sink = 0; // keeps the work from being optimised away
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        sink = sink + run(text);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Decimal megabytes over all rounds: a 4,194,304-byte text times 20 rounds is about 83.9 MB,
    // divided by the elapsed seconds.
    const double megabytes = static_cast<double>(text.size()) * rounds / 1e6;
    std::printf("  %-10s %-8s %8.1f MB/s\n", label, text_name, megabytes / elapsed.count());
}

} // namespace

int main() {
    // 4 << 20 is 4,194,304 bytes, printed as 4 MiB by size >> 20 below.
    constexpr std::size_t size = 4 << 20;
    const std::pair<const char*, std::string> texts[] = {
        {"ascii", repeated("SteamWebHelper.EXE explorer.exe Discord ", size)},
        {"european",
         repeated("Stra\u00DFe \u0130stanbul \u039F\u0394\u039F\u03A3 \u0414\u043E\u043C ", size)},
        {"cjk", repeated("\u6E38\u620F\u52A0\u901F\u5668 \u30B2\u30FC\u30E0 ", size)},
    };
    std::printf("Unicode %s, %zu MiB per text\n", std::string(unicode::data_version()).c_str(),
                size >> 20);
    for (const auto& [name, text] : texts) {
        // Each lambda returns the size of the converted string, which time_one adds into sink.
        time_one("to_lower", name, text, [](auto t) { return unicode::to_lower(t).size(); });
        time_one("to_upper", name, text, [](auto t) { return unicode::to_upper(t).size(); });
        time_one("fold_case", name, text, [](auto t) { return unicode::fold_case(t).size(); });
    }
    return 0;
}
