/*
 * Packs bits into bytes through a small accumulator. put shifts bits into the low end of pending_
 * and moves a byte to bytes_ at each eighth, so fewer than 8 bits wait between calls. append
 * copies a bit range, by whole bytes where it can. pad has to come before the last takeBytes,
 * which leaves pending bits behind.
 */
#include "tools/kitforge/publish/BitWriter.h"

namespace vantorel::kitforge {

void BitWriter::put(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i > 0; --i) {
        pending_ = (pending_ << 1) | ((value >> (i - 1)) & 1u);
        if (++pendingCount_ == 8) {
            bytes_.push_back(static_cast<char>(pending_ & 0xFFu));
            pending_ = 0;
            pendingCount_ = 0;
        }
    }
}

// first must not be above end, because the differences below are unsigned.
void BitWriter::append(std::string_view bytes, std::uint64_t first, std::uint64_t end) {
    auto bit = first;
    // Up to the next whole source byte, bit by bit.
    while (bit < end && (bit & 7u) != 0) {
        put((static_cast<unsigned char>(bytes[bit >> 3]) >> (7 - (bit & 7u))) & 1u, 1);
        ++bit;
    }
    // Whole source bytes, shifted into place.
    if (pendingCount_ == 0) {
        const auto whole = (end - bit) / 8;
        bytes_.append(bytes.data() + (bit >> 3), static_cast<std::size_t>(whole));
        bit += whole * 8;
    } else {
        const unsigned shift = pendingCount_;
        while (end - bit >= 8) {
            const auto b = static_cast<unsigned char>(bytes[bit >> 3]);
            // With the 3 bits 101 pending and b = 0xFF, the byte out is 10111111 and the low 3
            // bits of b wait in turn, so pendingCount_ stays 3.
            bytes_.push_back(static_cast<char>(((pending_ << (8 - shift)) | (b >> shift)) & 0xFFu));
            pending_ = b & ((1u << shift) - 1u);
            bit += 8;
        }
    }
    while (bit < end) {
        put((static_cast<unsigned char>(bytes[bit >> 3]) >> (7 - (bit & 7u))) & 1u, 1);
        ++bit;
    }
}

void BitWriter::pad() {
    if (pendingCount_ != 0)
        put(0, 8 - pendingCount_);
}

std::string BitWriter::takeBytes() {
    std::string out;
    out.swap(bytes_);
    return out;
}

} // namespace vantorel::kitforge
