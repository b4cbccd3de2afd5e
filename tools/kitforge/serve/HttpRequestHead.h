#pragma once
// The head of an HTTP/1.x request (request line and header lines, through the blank line),
// parsed into what the file server needs. Malformed heads are refused with a status.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::kitforge {

inline constexpr std::size_t kMaxRequestHeadBytes = 16384;
inline constexpr std::size_t kMaxRequestTargetBytes = 8192;

struct HttpRequestHead {
    std::string method;
    std::string path; // the target's path, percent-decoded ("+" stays), without the query
    bool keepAlive = true;
    std::optional<std::uint64_t> contentLength;
    bool transferEncoding = false; // any Transfer-Encoding: bodies of unknown length are not taken
    bool expectContinue = false;
    std::string contentType;
};

struct ParsedHead {
    int status = 200; // 200, or 400 / 414 / 505 for a head that cannot be served
    HttpRequestHead head;
};

// `text` is the head including its final blank line.
ParsedHead parseRequestHead(std::string_view text);

// "%XX" becomes the byte; a "%" without two hex digits stays as it is.
std::string percentDecodePath(std::string_view text);

} // namespace vantorel::kitforge
