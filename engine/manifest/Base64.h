#pragma once
// Base64 in its standard alphabet with "=" padding, as release keys and manifest signatures
// are written. Decoding is strict: no white space, no missing or extra padding, and unused
// bits zero, so each value has exactly one text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::engine {

std::string encodeBase64(std::span<const std::uint8_t> bytes);

// Nothing when `text` is not the canonical base64 of some bytes.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

} // namespace vantorel::engine
