/*
 * Computes the checksum byte by byte through a table built on first use and shared by all
 * instances. The register starts as all ones and is inverted only in value(), so update() can take
 * a block in parts. reset() must come before the next block.
 */
#pragma once
// bzip2's CRC-32 of a block's decoded bytes: polynomial 0x04C11DB7, most significant bit
// first, taken in parts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel::bz2 {

class BlockCrc {
public:
    void update(const char* data, std::size_t size) {
        std::uint32_t crc = crc_;
        for (std::size_t i = 0; i < size; ++i)
            crc = (crc << 8) ^ table()[((crc >> 24) ^ static_cast<unsigned char>(data[i])) & 0xFFu];
        crc_ = crc;
    }
    std::uint32_t value() const { return ~crc_; }
    void reset() { crc_ = 0xFFFFFFFFu; }

    static std::uint32_t of(std::string_view data) {
        BlockCrc c;
        c.update(data.data(), data.size());
        return c.value();
    }

private:
    static const std::array<std::uint32_t, 256>& table() {
        static const auto t = [] {
            std::array<std::uint32_t, 256> values{};
            for (std::uint32_t i = 0; i < 256; ++i) {
                // Entry i is byte i shifted out from the top through eight steps; entry 1 comes to
                // 0x04C11DB7.
                std::uint32_t c = i << 24;
                for (int k = 0; k < 8; ++k)
                    c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
                values[i] = c;
            }
            return values;
        }();
        return t;
    }

    std::uint32_t crc_ = 0xFFFFFFFFu;
};

} // namespace vantorel::bz2
