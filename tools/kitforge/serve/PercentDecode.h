#pragma once
// "%XX" escapes of a request target or a form body back to their bytes. An escape that is
// not two hexadecimal digits stays as it is; in form bodies "+" stands for a space.
#include "engine/manifest/File.h"

#include <string>
#include <string_view>

namespace vantorel::kitforge {

inline std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && engine::hexDigitValue(text[i + 1]) >= 0 &&
                   engine::hexDigitValue(text[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(engine::hexDigitValue(text[i + 1]) * 16 + engine::hexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace vantorel::kitforge
