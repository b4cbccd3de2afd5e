/*
 * Collects bits into a byte string and reads them back. Bits gather in pending_ until eight form a
 * byte, so bytes_ holds whole bytes only and pendingCount_ is 0 to 7 between calls. Callers add
 * bits with put and append, then pad before reading the bytes.
 */
#include "engine/bz2/BitString.h"

namespace vantorel::bz2 {

void BitString::put(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i > 0; --i) {
        pending_ = (pending_ << 1) | ((value >> (i - 1)) & 1u);
        if (++pendingCount_ == 8) {
            bytes_.push_back(static_cast<char>(pending_ & 0xFFu));
            pending_ = 0;
            pendingCount_ = 0;
        }
    }
}

void BitString::append(std::string_view bytes, std::uint64_t first, std::uint64_t end) {
    auto bit = first;
    // Single bits until the source reaches a byte boundary, since the copy below reads whole
    // source bytes.
    while (bit < end && (bit & 7u) != 0) {
        put((static_cast<unsigned char>(bytes[bit >> 3]) >> (7 - (bit & 7u))) & 1u, 1);
        ++bit;
    }
    // Whole source bytes from here on, shifted into place.
    const auto whole = static_cast<std::size_t>((end - bit) / 8);
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data()) + (bit >> 3);
    if (pendingCount_ == 0) {
        bytes_.append(reinterpret_cast<const char*>(src), whole);
    } else {
        const unsigned shift = pendingCount_;
        const auto old = bytes_.size();
        bytes_.resize(old + whole);
        auto* out = reinterpret_cast<unsigned char*>(bytes_.data()) + old;
        std::uint32_t carry = pending_;
        for (std::size_t i = 0; i < whole; ++i) {
            const std::uint32_t b = src[i];
            // With shift 3, pending bits 101 and b = 11001010 give 10111001, and the low bits 010
            // become the next carry.
            out[i] = static_cast<unsigned char>(((carry << (8 - shift)) | (b >> shift)) & 0xFFu);
            carry = b & ((1u << shift) - 1u);
        }
        // pendingCount_ stays unchanged: each source byte completes one output byte and leaves
        // equally many bits over.
        pending_ = carry;
    }
    bit += static_cast<std::uint64_t>(whole) * 8;
    while (bit < end) {
        put((static_cast<unsigned char>(bytes[bit >> 3]) >> (7 - (bit & 7u))) & 1u, 1);
        ++bit;
    }
}

void BitString::pad() {
    if (pendingCount_ != 0)
        put(0, 8 - pendingCount_);
}

void BitString::clear() {
    bytes_.clear();
    pending_ = 0;
    pendingCount_ = 0;
}

std::string BitString::takeBytes() {
    std::string out;
    out.swap(bytes_);
    return out;
}

// The caller keeps first + count within the bits of `bytes`.
std::uint64_t readBits(std::string_view bytes, std::uint64_t first, unsigned count) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
        const auto bit = first + i;
        v = (v << 1) | ((static_cast<unsigned char>(bytes[bit >> 3]) >> (7 - (bit & 7u))) & 1u);
    }
    return v;
}

} // namespace vantorel::bz2
