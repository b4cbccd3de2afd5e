#pragma once
// Streams for the decoder tests: compressed with libbz2 at a chosen block size, and data
// whose blocks carry a marker pattern in their header.
#include <cstdint>
#include <string>

namespace vantorel::test {

// One bzip2 stream of `plain`, blocks of level × 100,000 bytes.
std::string compress(const std::string& plain, int level);

// `size` bytes whose every bzip2 block holds the block marker (or, with `endMarker`, the
// end-of-stream marker) in its table of used byte values, 105 bits after the block's start.
std::string markerInHeaderData(std::size_t size, bool endMarker, std::uint32_t seed);

// Pseudo-random bytes from a small alphabet with runs: compresses to about a third.
std::string mixedData(std::size_t size, std::uint32_t seed);

} // namespace vantorel::test
