/*
 * Turns the header lines of an answer into the fields of ResponseHeaders, one line per call of
 * take(). A status line clears everything, header lines then fill in what they name, and the blank
 * line sets complete. Numbers that cannot be read become -1, or 0 for the status, so a malformed
 * header looks like an absent one.
 */
#include "engine/transfer/ResponseHeaders.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <string>

namespace vantorel::engine {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Header names are compared without regard to case, since HTTP allows any and HTTP/2 sends them in
// lower case.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::int64_t> number(std::string_view s) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be a number: "12a", an empty text and "-5" all give nothing.
    if (ec != std::errc() || end != s.data() + s.size() || v < 0)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<std::int64_t> parseRetryAfter(std::string_view value, std::int64_t now) {
    value = trim(value);
    if (value.empty())
        return std::nullopt;
    if (const auto seconds = number(value))
        return seconds;
    const std::string text(value);
    const time_t when = curl_getdate(text.c_str(), nullptr);
    if (when < 0)
        return std::nullopt;
    // A date already past means no wait, not a negative one.
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(when) - now);
}

void ResponseHeaders::take(std::string_view line) {
    // An interim answer such as 100 Continue has its own status line and blank line; starting
    // afresh keeps its fields, and complete, out of the final answer.
    if (line.starts_with("HTTP/")) {
        *this = ResponseHeaders{};
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            // Four characters cover the code and what follows it: "HTTP/1.1 206 Partial Content"
            // yields "206 ", trimmed to 206.
            const auto code = trim(line.substr(space + 1, 4));
            status = static_cast<long>(number(code).value_or(0));
        }
        return;
    }
    const std::string_view bare = trim(line);
    if (bare.empty()) {
        complete = true;
        return;
    }
    const auto colon = bare.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string_view name = trim(bare.substr(0, colon));
    const std::string_view value = trim(bare.substr(colon + 1));
    if (sameName(name, "Content-Length")) {
        contentLength = number(value).value_or(-1);
    } else if (sameName(name, "ETag")) {
        etag = value;
    } else if (sameName(name, "Last-Modified")) {
        lastModified = value;
    } else if (sameName(name, "Retry-After")) {
        retryAfterSeconds = parseRetryAfter(value, static_cast<std::int64_t>(std::time(nullptr)));
    } else if (sameName(name, "Content-Range") && value.starts_with("bytes ")) {
        const std::string_view spec = value.substr(6);
        const auto dash = spec.find('-');
        const auto slash = spec.find('/');
        if (dash != std::string_view::npos && slash != std::string_view::npos && dash < slash) {
            rangeStart = number(trim(spec.substr(0, dash))).value_or(-1);
            rangeTotal = number(trim(spec.substr(slash + 1))).value_or(-1);
        }
    }
}

} // namespace vantorel::engine
