#pragma once
// Finds the block and end-of-stream markers of bzip2 at any bit position of a byte
// sequence that arrives in pieces of any size. A marker pattern can also occur inside
// compressed data; telling those apart is left to the decoding.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel::bz2 {

struct Marker {
    enum class Kind { Block, StreamEnd };
    std::uint64_t bit = 0; // the marker's first bit, counted from the first byte scanned
    Kind kind = Kind::Block;
};

class MarkerScanner {
public:
    // Scans the next `size` bytes; appends, in order, every marker that ends in them.
    void scan(const unsigned char* data, std::size_t size, std::vector<Marker>& found);
    std::uint64_t bitsScanned() const { return bits_; }
    // The next byte scanned is byte `offset` of the input (the ones before are not seen).
    void startAt(std::uint64_t offset) {
        window_ = 0;
        bits_ = offset * 8;
    }

private:
    std::uint64_t window_ = 0; // the last 64 bits scanned
    std::uint64_t bits_ = 0;
};

} // namespace vantorel::bz2
