/*
 * Sends one blocking HTTP request through libcurl and builds the form bodies that go with it. Both
 * request functions end in one shared routine, which makes a new handle for each call, so no
 * connection or cookie carries over. Transfer failures are reported in the answer and not thrown.
 * Body building runs from joined names through bzip2 to percent-encoding.
 */
#include "tests/support/Http.h"

#include "tests/support/Files.h"

#include <curl/curl.h>

#include <memory>

namespace vantorel::test {

namespace {

// libcurl may call this many times per answer, so it appends. Returning anything but the full byte
// count would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

HttpAnswer perform(const std::string& url, const std::string* postBody, const std::string& contentType) {
    HttpAnswer answer;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    if (postBody) {
        curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
        // libcurl keeps this pointer and does not copy the bytes, so the body must live until the
        // transfer ends. The explicit size lets it hold zero bytes.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
        headers.reset(curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str()));
        // No "Expect: 100-continue" round trip for large bodies.
        headers.reset(curl_slist_append(headers.release(), "Expect:"));
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    // An HTTP error status is not a transfer error here: a 404 gives curlCode 0, status 404 and
    // the error page as body.
    answer.curlCode = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
    // libcurl reports -1 when the server named no length, and contentLength then stays empty.
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        answer.contentLength = static_cast<long long>(length);
    return answer;
}

} // namespace

HttpAnswer httpGet(const std::string& url) { return perform(url, nullptr, {}); }

HttpAnswer httpPost(const std::string& url, const std::string& body, const std::string& contentType) {
    return perform(url, &body, contentType);
}

std::string percentEncode(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : bytes) {
        // Unsigned, so that bytes from 0x80 up give a table index of 0 to 15 below: 0xE9 becomes
        // "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string batchBodyOfList(const std::string& list) { return "files=" + percentEncode(bzip(list)); }

std::string batchBody(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        if (!list.empty())
            list += '*';
        list += name;
    }
    return batchBodyOfList(list);
}

} // namespace vantorel::test
