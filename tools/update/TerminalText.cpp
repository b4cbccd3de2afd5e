/*
 * Converts text to UTF-8 in runs of visible characters, with an escape in place of each character
 * that invisible() picks out.
 */
#include "tools/update/TerminalText.h"

#include "platform/Text.h"

#include <cstdio>

namespace vantorel::update {

namespace {

// Judges single UTF-16 units. The ranges lie outside the surrogates, so a surrogate pair is never
// split between two runs.
bool invisible(char16_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

} // namespace

std::string printableText(std::u16string_view text) {
    std::string out;
    // Start of the run not yet written. For "a", tab, "b": flush(1) writes "a", the escape
    // follows, plainFrom becomes 2, and the last flush writes "b".
    std::size_t plainFrom = 0;
    auto flush = [&](std::size_t upTo) { out += platform::utf16ToUtf8(text.substr(plainFrom, upTo - plainFrom)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!invisible(c))
            continue;
        flush(i);
        plainFrom = i + 1;
        char escape[8];
        if (c == u'\n')
            out += "\\n";
        else if (c == u'\r')
            out += "\\r";
        else if (c == u'\t')
            out += "\\t";
        else if (c < 0x80)
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c)), out += escape;
        else
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c)), out += escape;
    }
    flush(text.size());
    return out;
}

std::string printableText(std::string_view utf8) { return printableText(platform::utf8ToUtf16(utf8)); }

} // namespace vantorel::update
