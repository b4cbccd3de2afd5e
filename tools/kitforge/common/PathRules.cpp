/*
 * Checks release file names and converts between the two folder separators. refusalOfName makes
 * two passes, first over the characters and then over the components between slashes, and returns
 * the first reason it meets. The first pass refuses backslashes, so a name that uses them between
 * folders has to go through toSlashes before it is checked.
 */
#include "tools/kitforge/common/PathRules.h"

#include <algorithm>
#include <cstddef>

namespace vantorel::kitforge {

namespace {

// Length of the UTF-8 sequence at `s[i]`, or 0 when it is not a valid, shortest-form
// encoding of a scalar value.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return 1;
    std::size_t length = 0;
    char32_t cp = 0;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so the range begins at 0xC2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0u) != 0x80u)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // The lead byte alone doesn't rule out these cases: E0 80 80 decodes to 0, below 0x800, and ED
    // A0 80 to the surrogate 0xD800.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool isDriveLike(std::string_view component) {
    return component.size() >= 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

} // namespace

std::optional<std::string> refusalOfName(std::string_view name) {
    if (name.empty())
        return "empty name";
    if (name.front() == '/')
        return "absolute path";
    if (name.size() > 4000)
        return "path longer than 4000 bytes";
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == 0)
            return "NUL character in the path";
        if (c < 0x20 || c == 0x7F)
            return "control character in the path";
        if (c == '\\')
            return "backslash inside a file name";
        const auto n = utf8SequenceLength(name, i);
        if (n == 0)
            return "path is not valid UTF-8";
        // Steps over the whole sequence, so the checks above see only first bytes.
        i += n;
    }
    std::size_t start = 0;
    bool first = true;
    while (true) {
        // With no slash left, find gives npos and min turns it into the name's size, which ends
        // the loop. For "a/" the second round starts at the size, so its component is empty and
        // the name is refused.
        const auto end = std::min(name.find('/', start), name.size());
        const auto component = name.substr(start, end - start);
        if (component.empty())
            return "empty folder name in the path";
        if (component == "." || component == "..")
            return "\".\" or \"..\" in the path";
        // Only the first component is tested: "C:/x" is refused here, "a/C:" is not.
        if (first && isDriveLike(component))
            return "drive letter in the path";
        first = false;
        if (end == name.size())
            break;
        start = end + 1;
    }
    return std::nullopt;
}

std::string toSlashes(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string toBackslashes(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

} // namespace vantorel::kitforge
