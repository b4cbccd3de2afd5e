#pragma once
// A plain HTTP client for tests (libcurl): one request, the whole answer in memory.
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

struct HttpAnswer {
    int curlCode = 0; // CURLcode; 0 when the transfer completed
    long status = 0;  // HTTP status, 0 when none arrived
    std::string body; // what arrived, even when the transfer failed
    std::optional<long long> contentLength;
};

// The path is sent as given ("..", "%2e" and the like are not tidied up).
HttpAnswer httpGet(const std::string& url);
HttpAnswer httpPost(const std::string& url, const std::string& body,
                    const std::string& contentType = "application/x-www-form-urlencoded");

// The body a launcher posts for these names: "files=" + the percent-encoded bzip2
// compression of the names joined by "*".
std::string batchBody(const std::vector<std::string>& names);
// The same for an already joined list.
std::string batchBodyOfList(const std::string& list);
// Percent-encodes every byte but letters, digits, "-", ".", "_" and "~".
std::string percentEncode(const std::string& bytes);

} // namespace vantorel::test
