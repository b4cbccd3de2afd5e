/*
 * Parses and checks pack input without decoding an image. An argument is split at its first "=",
 * so a file name may itself hold one. The PNG check steps from chunk to chunk by the stored
 * lengths until IEND, and leaves CRC values and image data unexamined.
 */
#include "tools/kitforge/pack/PackInput.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vantorel::kitforge {

std::optional<PackImage> parsePackImage(const std::string& argument) {
    const auto eq = argument.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == argument.size())
        return std::nullopt;
    std::int32_t id = 0;
    const char* first = argument.data();
    const char* last = first + eq;
    // from_chars takes no leading space or "+" and reports a number beyond 32 bits as an error.
    // Comparing end with last turns down "12x=a.png", where parsing stops after 12.
    const auto [end, error] = std::from_chars(first, last, id);
    if (error != std::errc{} || end != last)
        return std::nullopt;
    return PackImage{id, std::filesystem::path(argument.substr(eq + 1))};
}

bool isCompletePng(std::span<const unsigned char> bytes) {
    static constexpr std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < signature.size() || !std::equal(signature.begin(), signature.end(), bytes.begin()))
        return false;
    std::size_t at = signature.size();
    // Each chunk: 4-byte big-endian length, 4-byte type, data, 4-byte CRC.
    while (bytes.size() - at >= 12) {
        const std::size_t length = std::size_t{bytes[at]} << 24 | std::size_t{bytes[at + 1]} << 16 |
                                   std::size_t{bytes[at + 2]} << 8 | std::size_t{bytes[at + 3]};
        const bool end = std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), "IEND");
        // The loop condition guarantees 12 bytes from at, so the subtraction cannot wrap.
        if (length > bytes.size() - at - 12)
            return false;
        at += 12 + length;
        if (end)
            return true;
    }
    return false;
}

} // namespace vantorel::kitforge
