#pragma once
// Writes bits most significant first, as bzip2 lays out its streams. Whole bytes can be
// taken out as they are completed.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel::kitforge {

class BitWriter {
public:
    // The low `count` bits of `value`, count <= 32.
    void put(std::uint32_t value, unsigned count);
    // Bits [first, end) of `bytes`, counted from the first byte's top bit.
    void append(std::string_view bytes, std::uint64_t first, std::uint64_t end);
    // Fills the last byte with zero bits.
    void pad();

    // The completed bytes, which are then forgotten.
    std::string takeBytes();

private:
    std::string bytes_;
    std::uint32_t pending_ = 0; // bits not yet forming a byte, in the low end
    unsigned pendingCount_ = 0;
};

} // namespace vantorel::kitforge
