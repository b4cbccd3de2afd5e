/*
 * Converts between bytes and base64 text, three bytes to four digits at a time through a 24-bit
 * value. Both directions use kAlphabet: the encoder indexes it directly, the decoder through the
 * reverse table kValues. The decoder refuses text that the encoder could not have produced.
 */
#include "engine/manifest/Base64.h"

#include <array>

namespace vantorel::engine {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time. Characters outside the alphabet, "=" among them, stay -1, which is how
// the decoder spots them.
constexpr std::array<int, 256> makeValues() {
    std::array<int, 256> values{};
    for (auto& v : values)
        v = -1;
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = i;
    return values;
}

constexpr std::array<int, 256> kValues = makeValues();

} // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Bytes 1, 2, 3 make 0x010203, which splits into the digits 0, 16, 8, 3: "AQID".
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left gives two digits and "==", two bytes give three digits and "=". A single
        // byte 1 becomes "AQ==".
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2)
            v |= std::uint32_t{bytes[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // The length is a multiple of four and not zero here, so the second to last character exists.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int d = 0;
            if (k < digits) {
                d = kValues[static_cast<unsigned char>(text[i + k])];
                if (d < 0)
                    return std::nullopt;
            } else if (text[i + k] != '=') {
                return std::nullopt;
            }
            // Padding shifts in zeros, so the bytes sit at the same places in v for a short group.
            // "AR==" gives 0x011000, whose low 16 bits are not zero, and is refused below.
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (digits >= 3)
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (digits == 4)
            out.push_back(static_cast<std::uint8_t>(v));
        // Bits a shorter last group does not use must be zero.
        if ((digits == 3 && (v & 0xFF) != 0) || (digits == 2 && (v & 0xFFFF) != 0))
            return std::nullopt;
    }
    return out;
}

} // namespace vantorel::engine
