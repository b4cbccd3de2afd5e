#include "engine/manifest/TextConvert.h"

#include "platform/Text.h"

namespace vantorel::engine {

BoundedText<std::u16string> Utf8ToText(const std::string& utf8) {
    std::u16string text = platform::utf8ToUtf16(utf8);
    if (text.size() <= kMaxTextUnits)
        return {std::move(text)};
    std::size_t keep = kMaxTextUnits;
    if (text[keep - 1] >= 0xD800 && text[keep - 1] < 0xDC00)
        --keep; // never end on the first half of a surrogate pair
    text.resize(keep);
    return {std::move(text), true};
}

BoundedText<std::string> TextToUtf8(const std::u16string& text) {
    std::string utf8 = platform::utf16ToUtf8(text);
    if (utf8.size() <= kMaxTextUnits)
        return {std::move(utf8)};
    std::size_t keep = kMaxTextUnits;
    while (keep > 0 && (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80)
        --keep; // back up to the start of the character that does not fit
    utf8.resize(keep);
    return {std::move(utf8), true};
}

} // namespace vantorel::engine
