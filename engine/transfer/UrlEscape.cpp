/*
 * Percent-encodes bytes through libcurl, whose returned buffer is owned by a unique_ptr that
 * releases it with curl_free.
 */
#include "engine/transfer/UrlEscape.h"

#include <curl/curl.h>

#include <memory>

namespace vantorel::engine {

namespace {
struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};
} // namespace

std::string escapeBytes(const std::string& bytes) {
    std::unique_ptr<char, CurlFree> escaped(curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size())));
    // A null result becomes an empty string.
    return escaped ? std::string(escaped.get()) : std::string{};
}

} // namespace vantorel::engine
