#pragma once
// One HTTP request of a run, on a libcurl handle it owns: the run's options (TLS checks,
// connect and stall timeouts, no signals, an error buffer), the bandwidth limit all of the
// run's requests share, a progress callback that ends the transfer as soon as the run is
// asked to stop, and the verdict on what came back (TransferFailure). The same object
// can make one request after another on the same connection.
#include "engine/transfer/RateLimit.h"
#include "engine/transfer/TransferFailure.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vantorel::engine {

struct RequestOptions {
    bool skipPeerVerify = false;
    bool skipHostVerify = false;
    long connectTimeoutSeconds = 30;
    // Less than kStallBytesPerSecond over this long counts as stalled.
    long stallTimeoutSeconds = 60;
};

class Request {
public:
    // libcurl's write and header callbacks.
    using Sink = std::size_t (*)(char* data, std::size_t size, std::size_t count, void* user);

    // `rate` is shared by every request of the run; `stopAsked` is asked while a transfer
    // runs, and ends it when it answers true.
    Request(const RequestOptions& options, RateLimit& rate, std::function<bool()> stopAsked);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // False when libcurl could not make a handle: nothing can be fetched.
    bool valid() const { return handle_ != nullptr; }

    // The next request: every option back to the run's own, the answer's body to `body`
    // and its header lines to `header`, both called with `user`.
    void prepare(const std::string& url, Sink body, Sink header, void* user);
    // Options of the request prepared.
    void post(std::string fields);
    void range(std::int64_t from); // "from-": the rest of the file from that byte
    void deadline(std::chrono::milliseconds left);

    // Makes the request and returns its verdict.
    TransferFailure perform();

    // For the sinks, while the answer comes: true when it has an error status, whose body
    // is refused unread.
    bool refusesErrorAnswer();
    // Waits as the bandwidth limit asks for `bytes` that just arrived.
    void throttle(std::size_t bytes);

    // Of the last request.
    long status() const { return status_; }
    CURLcode code() const { return code_; }
    TransferFailure failure() const { return failure_; }
    // Body bytes arrived, and when the last of them did.
    bool bodyArrived() const { return bodyBytes_ > 0; }
    std::chrono::steady_clock::time_point bodyBytesAt() const { return bodyBytesAt_; }
    // Bytes of an answer that is not an error page arrived: the server is there, if slow.
    bool showedLife() const { return bodyArrived() && status_ < kFirstErrorStatus; }
    // What the library said about the failed request, for the details of a box; the
    // status of an error answer; empty when a sink or the run ended the request (it has
    // said why then).
    std::u16string libraryWords() const;

private:
    static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t);

    CURL* handle_;
    RequestOptions options_;
    RateLimit& rate_;
    std::function<bool()> stopAsked_;
    std::string url_;
    std::string fields_;
    std::string range_;
    char error_[CURL_ERROR_SIZE] = {};
    bool inFlight_ = false;
    bool statusChecked_ = false;
    long errorStatus_ = 0;
    long status_ = 0;
    CURLcode code_ = CURLE_OK;
    TransferFailure failure_ = TransferFailure::None;
    curl_off_t bodyBytes_ = 0;
    std::chrono::steady_clock::time_point bodyBytesAt_{};
};

} // namespace vantorel::engine
