#include "engine/manifest/TextConvert.h"

#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace vantorel::engine {

using platform::MB_ICONWARNING;

std::u16string Utf8ToText(const std::string& utf8) {
    std::u16string text = platform::utf8ToUtf16(utf8);
    if (text.size() <= kMaxTextUnits)
        return text;
    std::size_t keep = kMaxTextUnits;
    if (text[keep - 1] >= 0xD800 && text[keep - 1] < 0xDC00)
        --keep; // never end on the first half of a surrogate pair
    text.resize(keep);
    // The raw bytes are shown as they are; the program's 8-bit code page is UTF-8.
    platform::MessageBox(u"Too long: \"" + platform::utf8ToUtf16(utf8) + u"\"", u"Warning", MB_ICONWARNING);
    return text;
}

std::string TextToUtf8(const std::u16string& text) {
    std::string utf8 = platform::utf16ToUtf8(text);
    if (utf8.size() <= kMaxTextUnits)
        return utf8;
    std::size_t keep = kMaxTextUnits;
    while (keep > 0 && (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80)
        --keep; // back up to the start of the character that does not fit
    utf8.resize(keep);
    platform::MessageBox(u"Too long: \"" + text + u"\"", u"Warning", MB_ICONWARNING);
    return utf8;
}

} // namespace vantorel::engine
