/*
 * Builds a folder of test files whose bytes depend only on the sizes and the seed. writeSampleGame
 * picks the paths and calls sampleContent for each file that has content, so a test can call
 * sampleContent again with the same size and seed to get the expected bytes.
 */
#include "tests/support/SampleGame.h"

#include "tests/support/Files.h"

#include <array>

namespace vantorel::test {

std::string sampleContent(std::size_t size, std::uint32_t seed) {
    // xorshift32; half of the output is words from a small vocabulary, half noise.
    std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
    // Zero maps to itself under xorshift, so the output would be nothing but zero bytes.
    if (state == 0)
        state = 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    static constexpr std::array<const char*, 8> kWords = {"sword ",  "shield ", "potion ", "dragon ",
                                                          "castle ", "mana ",   "quest ",  "gold "};
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        // The low bit picks the kind and the bits above it the word: r = 5 is odd, and 5 >> 1 = 2
        // gives "potion ".
        const auto r = next();
        if (r & 1u) {
            out += kWords[(r >> 1) % kWords.size()];
        } else {
            for (int k = 0; k < 4; ++k)
                out.push_back(static_cast<char>((r >> (8 * k)) & 0xFF));
        }
    }
    // The last word or group of four bytes may overshoot the size.
    out.resize(size);
    return out;
}

std::vector<std::string> writeSampleGame(const std::filesystem::path& dir, const SampleGameSpec& spec) {
    static constexpr std::array<const char*, 4> kFolders = {"", "data/", "data/maps/", "sound/"};
    std::vector<std::string> written;
    for (std::size_t i = 0; i < spec.sizes.size(); ++i) {
        // Folders repeat every four files: index 5 gives "data/file5.bin".
        const auto path = std::string(kFolders[i % kFolders.size()]) + "file" + std::to_string(i) + ".bin";
        // A seed per index keeps files of equal size from being identical.
        writeFile(dir / path, sampleContent(spec.sizes[i], spec.seed + static_cast<std::uint32_t>(i)));
        written.push_back(path);
    }
    const std::string nonAscii = "m\xC3\xBAsica/can\xC3\xA7\xC3\xA3o.txt"; // música/canção.txt
    writeFile(dir / nonAscii, sampleContent(300, spec.seed + 1000));
    written.push_back(nonAscii);
    writeFile(dir / "data/empty.dat", "");
    written.push_back("data/empty.dat");
    return written;
}

} // namespace vantorel::test
