#pragma once
// The fixed patterns and limits of the bzip2 format that splitting a stream relies on.
#include <cstdint>

namespace vantorel::bz2 {

// The 48-bit pattern that leads every block, and the one that ends a stream (followed by
// the stream's combined CRC and zero bits up to the next byte).
inline constexpr std::uint64_t kBlockMagic = 0x314159265359ull;
inline constexpr std::uint64_t kEndMagic = 0x177245385090ull;
inline constexpr unsigned kMarkerBits = 48;
// Marker plus the 32-bit CRC that follows it.
inline constexpr unsigned kMarkerAndCrcBits = 80;

// The most bits one block can take for a block size of `level` (1-9): every one of its
// level × 100,000 symbols at the longest code the decoder accepts (20 bits), plus tables.
constexpr std::uint64_t maxBlockBits(int level) { return static_cast<std::uint64_t>(level) * 100000u * 20u + 200000u; }

// The combined CRC of a stream after one more block.
constexpr std::uint32_t combineCrc(std::uint32_t combined, std::uint32_t block) {
    return ((combined << 1) | (combined >> 31)) ^ block;
}

} // namespace vantorel::bz2
