#pragma once
// The settings record as stored in the executable: six texts, each a 16-bit little-endian
// count of UTF-16 units followed by the units, scrambled by XOR with a fixed 512-byte
// table (byte i with table[i & 0x1FF]). The launcher decodes it; kitforge writes it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel::engine {

inline constexpr std::uint32_t kSettingsResourceId = 64832; // 0xFD40

// The scramble table, shared by the launcher and the tool that writes the record.
const std::array<std::uint8_t, 512>& settingsScrambleTable();

// Scrambling and unscrambling are the same operation.
void scrambleSettings(std::span<std::uint8_t> bytes);

// The six texts in record order: firstText, baseUrl, shortcutName, skipShortcut flag text,
// backup flag text, gamePath.
using SettingsTexts = std::array<std::u16string, 6>;

std::vector<std::uint8_t> encodeSettingsRecord(const SettingsTexts& texts);

// Nothing when a count runs past the end of the data: such a record is treated like a
// missing one. Bytes after the sixth text are ignored.
std::optional<SettingsTexts> decodeSettingsRecord(std::span<const std::uint8_t> scrambled);

// The record with its optional seventh text, the release key (base64 of the Ed25519 public
// key whose signatures the launcher requires on the update list). Readers of six texts
// ignore it. An empty key is not written, so a record without a key has six texts.
struct KeyedSettingsTexts {
    SettingsTexts texts;
    std::u16string releaseKey;
};

std::vector<std::uint8_t> encodeKeyedSettingsRecord(const KeyedSettingsTexts& record);

// Like decodeSettingsRecord, and the seventh text when a whole one follows the sixth; bytes
// there that do not make a whole text are ignored, as six-text readers ignore them. A whole
// seventh text is the key whatever it holds, so one that is not a key refuses every list
// rather than turning the check off; an empty one (never written) makes the record count as
// damaged. Bytes after the seventh text are ignored.
std::optional<KeyedSettingsTexts> decodeKeyedSettingsRecord(std::span<const std::uint8_t> scrambled);

} // namespace vantorel::engine
