#pragma once
// Bounded conversions between the manifest's UTF-8 bytes and the program's UTF-16 text.
// Both keep at most 4,095 units of output; a longer text is cut on a whole character and
// a "Too long" warning is shown.
#include <string>

namespace vantorel::engine {

inline constexpr std::size_t kMaxTextUnits = 4095;

std::u16string Utf8ToText(const std::string& utf8);
std::string TextToUtf8(const std::u16string& text);

} // namespace vantorel::engine
