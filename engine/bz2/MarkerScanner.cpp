#include "engine/bz2/MarkerScanner.h"

#include "engine/bz2/Markers.h"

#include <array>

namespace vantorel::bz2 {

namespace {

constexpr std::uint64_t kMask48 = (1ull << 48) - 1;

// A marker that ends s bits before the end of the newest byte (s = 0-7) fills the byte
// before it completely, with bits 8 - s to 15 - s of the pattern (counted from its low
// end). For each value of that byte: bit s says a block marker may end at s, bit 8 + s an
// end-of-stream marker. All but 16 byte values rule both out at once.
constexpr std::array<std::uint16_t, 256> kCandidates = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned s = 0; s < 8; ++s) {
        table[(kBlockMagic >> (8 - s)) & 0xFF] |= static_cast<std::uint16_t>(1u << s);
        table[(kEndMagic >> (8 - s)) & 0xFF] |= static_cast<std::uint16_t>(1u << (8 + s));
    }
    return table;
}();

} // namespace

void MarkerScanner::scan(const unsigned char* data, std::size_t size, std::vector<Marker>& found) {
    std::uint64_t window = window_;
    std::uint64_t bits = bits_;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned previous = static_cast<unsigned>(window & 0xFF);
        window = (window << 8) | data[i];
        bits += 8;
        const unsigned candidates = kCandidates[previous];
        if (candidates == 0)
            continue;
        // Oldest position first: a marker ending s bits before the newest bit.
        for (int s = 7; s >= 0; --s) {
            const bool block = ((candidates >> s) & 1u) != 0;
            const bool end = ((candidates >> (8 + s)) & 1u) != 0;
            if (!block && !end)
                continue;
            const std::uint64_t pattern = (window >> s) & kMask48;
            if (bits < 48u + static_cast<unsigned>(s))
                continue;
            if (block && pattern == kBlockMagic)
                found.push_back({bits - static_cast<unsigned>(s) - 48u, Marker::Kind::Block});
            else if (end && pattern == kEndMagic)
                found.push_back({bits - static_cast<unsigned>(s) - 48u, Marker::Kind::StreamEnd});
        }
    }
    window_ = window;
    bits_ = bits;
}

} // namespace vantorel::bz2
