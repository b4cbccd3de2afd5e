#pragma once
// Bounded conversions between the manifest's UTF-8 bytes and the program's UTF-16 text.
// Both keep at most 4,095 units of output; a longer text is cut on a whole character, and
// the result says so: whoever converts tells the player ("Too long: \"...\"", a warning;
// in a run the failure table's Fault::TextTooLong).
#include <string>

namespace vantorel::engine {

inline constexpr std::size_t kMaxTextUnits = 4095;

// A converted text, and whether it had to be cut to fit.
template <typename Text> struct BoundedText {
    Text text;
    bool cut = false;
};

BoundedText<std::u16string> Utf8ToText(const std::string& utf8);
BoundedText<std::string> TextToUtf8(const std::u16string& text);

} // namespace vantorel::engine
