#pragma once
// Conversions between UTF-8 and UTF-16 for the program's own use. Invalid input becomes
// U+FFFD; these never fail and never cut. (The bounded conversions of the manifest live
// in the engine.)
#include <string>
#include <string_view>

namespace vantorel::platform {

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

// ASCII-only upper-casing, as resource names are compared.
std::string asciiUpper(std::string_view s);

} // namespace vantorel::platform
