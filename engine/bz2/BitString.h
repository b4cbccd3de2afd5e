#pragma once
// Bytes built bit by bit, most significant bit first, as bzip2 lays out its streams.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel::bz2 {

class BitString {
public:
    // The low `count` bits of `value`, count <= 32.
    void put(std::uint32_t value, unsigned count);
    // Bits [first, end) of `bytes`, counted from the first byte's top bit.
    void append(std::string_view bytes, std::uint64_t first, std::uint64_t end);
    // Fills the last byte with zero bits.
    void pad();
    // Forgets everything but keeps the memory.
    void clear();
    // The completed bytes, which are then forgotten; bits short of a byte stay.
    std::string takeBytes();

    // The completed bytes (call pad() first to include a partial last byte).
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::uint32_t pending_ = 0; // bits not yet forming a byte, in the low end
    unsigned pendingCount_ = 0;
};

// Reads `count` bits (<= 64) of `bytes` from bit `first` on.
std::uint64_t readBits(std::string_view bytes, std::uint64_t first, unsigned count);

} // namespace vantorel::bz2
