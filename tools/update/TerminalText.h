#pragma once
// Texts from the network or the update list, made safe to print on a terminal: control
// characters and invisible direction marks are written as escapes, so no text can move
// the cursor, retitle the window or hide what it says.
#include <string>
#include <string_view>

namespace vantorel::update {

std::string printableText(std::u16string_view text);
// The same for UTF-8 bytes; bytes that are not UTF-8 show as U+FFFD.
std::string printableText(std::string_view utf8);

} // namespace vantorel::update
