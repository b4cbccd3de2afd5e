/*
 * Turns the bytes of one request head into the fields of HttpRequestHead. The parser checks the
 * closing blank line, splits the request line, then walks the header lines, working on views into
 * the caller's text and copying just what it stores. The first problem ends the parse with a fresh
 * result that carries nothing but a status, so the head means something only when the status is
 * 200. Headers it does not know must still be well formed, but are otherwise ignored.
 */
#include "tools/kitforge/serve/HttpRequestHead.h"
#include "tools/kitforge/serve/PercentDecode.h"

#include "engine/File.h"

#include <algorithm>
#include <cctype>

namespace vantorel::kitforge {

namespace {

// The casts matter: std::tolower is undefined for negative values, which a plain char above 0x7F
// can be.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Compares whole list items after trimming blanks: "Keep-Alive, close" contains "close", but
// "closed" does not.
bool containsTokenNoCase(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        auto item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (equalsNoCase(item, token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The token rule of HTTP for methods and header names: visible ASCII without separators, and not
// empty.
bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
    });
}

ParsedHead refused(int status) {
    ParsedHead parsed;
    parsed.status = status;
    return parsed;
}

} // namespace

std::string percentDecodePath(std::string_view text) { return percentDecode(text, false); }

ParsedHead parseRequestHead(std::string_view text) {
    // The size test comes first because the subtraction would wrap on shorter text and make substr
    // throw.
    if (text.size() < 4 || text.substr(text.size() - 4) != "\r\n\r\n")
        return refused(400);
    text.remove_suffix(2); // every line, the last included, now ends in "\r\n"

    // Needs a "\r\n" still ahead, since end + 2 would wrap without one. The trimmed text ends in
    // "\r\n", so this holds as long as text is not empty, which the header loop checks.
    auto nextLine = [&text]() {
        const auto end = text.find("\r\n");
        const auto line = text.substr(0, end);
        text.remove_prefix(end + 2);
        return line;
    };

    // Request line: METHOD SP TARGET SP HTTP/1.x
    const auto requestLine = nextLine();
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    // Equal positions mean a single space, as in "GET /a", so the version is missing.
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return refused(400);
    ParsedHead parsed;
    auto& head = parsed.head;
    head.method = std::string(requestLine.substr(0, firstSpace));
    const auto target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const auto version = requestLine.substr(lastSpace + 1);
    if (!isToken(head.method))
        return refused(400);
    if (target.size() > kMaxRequestTargetBytes)
        return refused(414);
    // The version starts after the last space, so in "GET /a b HTTP/1.1" the target becomes "/a b"
    // and is refused here.
    if (target.empty() || target.front() != '/' || target.find(' ') != std::string_view::npos)
        return refused(400);
    // HTTP/1.0 closes by default, and a Connection header can turn that round below. Of the other
    // versions, "HTTP/2.0" gets 505 and "FOO" gets 400.
    if (version == "HTTP/1.0")
        head.keepAlive = false;
    else if (version != "HTTP/1.1")
        return refused(version.substr(0, 5) == "HTTP/" ? 505 : 400);
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
    head.path = percentDecodePath(target.substr(0, target.find('?')));

    while (!text.empty()) {
        const auto line = nextLine();
        const auto colon = line.find(':');
        // The name must be a token right up to the colon, so "Host : x" is refused as well.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return refused(400); // also a folded line, which begins with white space
        const auto name = line.substr(0, colon);
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        if (equalsNoCase(name, "Content-Length")) {
            // Eighteen digits always fit in 64 bits, so std::stoull cannot overflow; the digit
            // test also rules out signs such as "-1", which it would accept.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return refused(400);
            const auto length = std::stoull(std::string(value));
            // A repeated length is accepted when the values agree, so "5" and "05" pass together
            // while "5" and "6" do not.
            if (head.contentLength && *head.contentLength != length)
                return refused(400);
            head.contentLength = length;
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            head.transferEncoding = true;
        } else if (equalsNoCase(name, "Connection")) {
            // Within one header line "close" wins over "keep-alive".
            if (containsTokenNoCase(value, "close"))
                head.keepAlive = false;
            else if (containsTokenNoCase(value, "keep-alive") && version == "HTTP/1.0")
                head.keepAlive = true;
        } else if (equalsNoCase(name, "Expect")) {
            head.expectContinue = equalsNoCase(value, "100-continue");
        } else if (equalsNoCase(name, "Content-Type")) {
            head.contentType = std::string(value);
        }
    }
    return parsed;
}

} // namespace vantorel::kitforge
