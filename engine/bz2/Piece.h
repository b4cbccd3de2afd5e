#pragma once
// One stretch of an arriving bzip2 stream between two markers: a block, if the first
// marker is a real one and no marker pattern inside the block's data cut it short.
#include <cstdint>
#include <string>

namespace vantorel::bz2 {

struct Piece {
    // What the marker after the piece ended.
    enum class End {
        Block,          // another block follows
        StreamEnd,      // the stream ends here and the next one begins right after it
        MaybeStreamEnd, // an end-of-stream pattern not followed by a stream: a real end
                        // followed by something that is no bzip2 stream, or a pattern in data
        Cut,            // the input ended: the block is whole only if its CRC says so
    };

    std::string bytes;           // the input bytes holding the piece's bits
    unsigned firstBit = 0;       // where its bits begin in bytes[0], 0-7
    std::uint64_t bitLength = 0; // 0 for an empty stream's end alone
    int level = 9;               // the stream's block size digit, 1-9
    End end = End::Block;
    std::uint32_t streamCrc = 0;     // with a stream end: the combined CRC stored after it
    std::uint64_t endOffset = 0;     // with a stream end: the input offset just past the stream
    int statusAfterEnd = 0;          // MaybeStreamEnd: the decoder status for what follows
    std::uint64_t streamStart = 0;   // input offset of the stream's first byte
    std::uint64_t inputEnd = 0;      // input offset just past the piece's last bit
    std::uint64_t endBit = 0;        // input bit just past the piece's last bit
    int failure = 0;                 // nonzero: no piece but the failure of the input here
    std::uint64_t failureOffset = 0; // where the failed stream began

    bool hasBlock() const { return bitLength > 0; }
};

} // namespace vantorel::bz2
