#pragma once
// Text for an XML attribute value in double quotes: &, <, > and " as entities.
#include <string>
#include <string_view>

namespace vantorel::engine {

inline std::string xmlAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace vantorel::engine
