#pragma once
// One record of a pack's table: 12 bytes, little-endian.
#include <cstddef>
#include <cstdint>

namespace vantorel::imagepack {

struct TEntry {
    std::int32_t Id = 0;        // the key by which images are requested
    std::uint32_t Reserved = 0; // read with the record, never interpreted
    std::uint32_t Offset = 0;   // where the image's PNG data begins in the payload

    static constexpr std::size_t Size = 12;

    static TEntry read(const unsigned char* p) {
        return {static_cast<std::int32_t>(word(p)), word(p + 4), word(p + 8)};
    }
    void write(unsigned char* p) const {
        putWord(p, static_cast<std::uint32_t>(Id));
        putWord(p + 4, Reserved);
        putWord(p + 8, Offset);
    }
    bool operator==(const TEntry&) const = default;

private:
    static std::uint32_t word(const unsigned char* p) {
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    }
    static void putWord(unsigned char* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
};

} // namespace vantorel::imagepack
