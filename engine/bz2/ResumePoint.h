#pragma once
// Where decoding of a bzip2 stream can start again: at the first bit of a block, with the
// stream's combined CRC of the blocks before it and the decoded bytes they gave.
#include <cstdint>

namespace vantorel::bz2 {

struct ResumePoint {
    std::uint64_t bit = 0;      // the block's first bit, counted from the stream's first byte
    int level = 9;              // the stream's block size digit, 1-9
    std::uint32_t combined = 0; // the combined CRC of the blocks before it
    std::uint64_t output = 0;   // decoded bytes of the blocks before it

    // The byte that holds the block's first bit: where a request for the rest begins.
    std::uint64_t byte() const { return bit / 8; }
    // Bits of that byte that belong to the block before.
    unsigned skipBits() const { return static_cast<unsigned>(bit % 8); }
    // A block after the stream's first one: resuming there saves something.
    bool worthResuming() const { return output > 0 && bit > 32; }
    bool operator==(const ResumePoint&) const = default;
};

} // namespace vantorel::bz2
