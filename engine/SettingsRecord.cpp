/*
 * Packs a fixed set of texts into one scrambled byte record and unpacks it again. Each text is
 * stored as a 16-bit count followed by that many UTF-16 units, low byte first, and the whole is
 * then XORed with a repeating table. Decoding gives either all the texts or nothing.
 */
#include "engine/SettingsRecord.h"

namespace vantorel::engine {

namespace {

// Records already stored depend on these exact constants and shifts: changing one makes them
// unreadable.
constexpr std::array<std::uint8_t, 512> makeTable() {
    std::array<std::uint8_t, 512> table{};
    std::uint32_t x = 0x9E3779B9u;
    for (auto& b : table) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 11);
    }
    return table;
}

constexpr std::array<std::uint8_t, 512> kTable = makeTable();

} // namespace

const std::array<std::uint8_t, 512>& settingsScrambleTable() { return kTable; }

void scrambleSettings(std::span<std::uint8_t> bytes) {
    // The table repeats every 512 bytes, and a second pass from the same start restores the input.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= kTable[i & 0x1FF];
}

std::vector<std::uint8_t> encodeSettingsRecord(const SettingsTexts& texts) {
    std::vector<std::uint8_t> out;
    for (const auto& text : texts) {
        // The count has 16 bits, so a longer text is cut to 65535 units.
        const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(static_cast<std::uint8_t>(text[i] & 0xFF));
            out.push_back(static_cast<std::uint8_t>(text[i] >> 8));
        }
    }
    scrambleSettings(out);
    return out;
}

std::optional<SettingsTexts> decodeSettingsRecord(std::span<const std::uint8_t> scrambled) {
    std::vector<std::uint8_t> plain(scrambled.begin(), scrambled.end());
    scrambleSettings(plain);
    const std::size_t units = plain.size() / 2;
    auto unit = [&](std::size_t k) {
        return static_cast<char16_t>(plain[2 * k] | (static_cast<unsigned>(plain[2 * k + 1]) << 8));
    };
    SettingsTexts texts;
    std::size_t cursor = 0;
    for (auto& text : texts) {
        if (cursor >= units)
            return std::nullopt;
        const std::size_t n = unit(cursor);
        // The check above keeps the cursor below units, so this can't wrap. With 3 units and the
        // cursor at 0, a count of 2 fits and 3 is refused.
        if (n > units - cursor - 1)
            return std::nullopt;
        text.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            text[i] = unit(cursor + 1 + i);
        cursor += 1 + n;
    }
    return texts;
}

} // namespace vantorel::engine
