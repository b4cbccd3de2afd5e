#include "tests/bz2/Bz2Samples.h"

#include <bzlib.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace vantorel::test {

std::string compress(const std::string& plain, int level) {
    std::string out(plain.size() + plain.size() / 100 + 600, '\0');
    auto length = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(plain.data()),
                                 static_cast<unsigned>(plain.size()), level, 0, 30) != BZ_OK)
        throw std::runtime_error("compression failed");
    out.resize(length);
    return out;
}

// A block's header lists the byte values in use: 16 bits for the ranges of 16 values in
// use, then 16 bits for each such range. Data made only of the right values spells the
// 48-bit pattern there: ranges word, first range's word, second range's word.
std::string markerInHeaderData(std::size_t size, bool endMarker, std::uint32_t seed) {
    const std::uint16_t words[2][3] = {{0x3141, 0x5926, 0x5359}, {0x1772, 0x4538, 0x5090}};
    const auto& w = words[endMarker ? 1 : 0];
    std::vector<unsigned char> alphabet;
    unsigned rangeIndex = 0;
    for (unsigned range = 0; range < 16; ++range) {
        if (((w[0] >> (15 - range)) & 1u) == 0)
            continue;
        const std::uint16_t bits = rangeIndex < 2 ? w[1 + rangeIndex] : 0x8000;
        for (unsigned j = 0; j < 16; ++j)
            if ((bits >> (15 - j)) & 1u)
                alphabet.push_back(static_cast<unsigned char>(range * 16 + j));
        ++rangeIndex;
    }
    std::mt19937 rng(seed);
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        const auto c = static_cast<char>(alphabet[rng() % alphabet.size()]);
        // No runs of four: the first run-length step would bring in other byte values.
        if (out.size() >= 3 && out[out.size() - 1] == c && out[out.size() - 2] == c && out[out.size() - 3] == c)
            continue;
        out.push_back(c);
    }
    // Every value of the alphabet must occur in every block; spread them through the data.
    for (std::size_t at = 0; at + alphabet.size() <= size; at += 50000)
        for (std::size_t k = 0; k < alphabet.size(); ++k)
            out[at + k] = static_cast<char>(alphabet[k]);
    return out;
}

std::string mixedData(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        const auto c = static_cast<char>('a' + rng() % 20);
        const auto run = 1 + rng() % (rng() % 8 == 0 ? 40 : 3);
        out.append(std::min<std::size_t>(run, size - out.size()), c);
    }
    return out;
}

} // namespace vantorel::test
