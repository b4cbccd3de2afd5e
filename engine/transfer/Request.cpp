/*
 * Runs HTTP requests one after another on a single libcurl easy handle. A request starts with
 * prepare(), which clears the handle; post(), range() and deadline() add to it and so must come
 * after, and perform() blocks until the transfer ends. Meanwhile libcurl calls the sinks and
 * onProgress, and the sinks can use refusesErrorAnswer() and throttle(). The status and verdict
 * that perform() stores are what libraryWords() reads afterwards.
 */
#include "engine/transfer/Request.h"

#include "engine/settings/DownloadSettings.h"
#include "engine/transfer/RetryPolicy.h"
#include "platform/Text.h"

namespace vantorel::engine {

Request::Request(const RequestOptions& options, RateLimit& rate, std::function<bool()> stopAsked)
    : handle_(curl_easy_init()), options_(options), rate_(rate), stopAsked_(std::move(stopAsked)) {}

Request::~Request() {
    if (handle_ != nullptr)
        curl_easy_cleanup(handle_);
}

void Request::prepare(const std::string& url, Sink body, Sink header, void* user) {
    // The reset drops the options of the request before, such as its range or POST fields, but
    // keeps live connections for reuse.
    curl_easy_reset(handle_);
    url_ = url;
    error_[0] = '\0';
    curl_easy_setopt(handle_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, body);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, user);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, user);
    if (options_.skipPeerVerify)
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 0L);
    if (options_.skipHostVerify)
        curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L); // a worker thread must not get SIGALRM
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &Request::onProgress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds);
    // Less than 1 KiB a second over the whole period counts as stalled: a server that
    // drips a few bytes a second would otherwise hold the run for ever.
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, options_.stallTimeoutSeconds);
}

void Request::post(std::string fields) {
    fields_ = std::move(fields);
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    // libcurl does not copy POST fields, so the text is held in fields_, which must stay unchanged
    // until perform() returns.
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, fields_.c_str());
}

void Request::range(std::int64_t from) {
    range_ = std::to_string(from) + "-";
    curl_easy_setopt(handle_, CURLOPT_RANGE, range_.c_str());
}

void Request::deadline(std::chrono::milliseconds left) {
    // At least 1, because libcurl takes 0 as no time limit: a deadline already passed would
    // otherwise let the request run without end.
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left.count(), 1)));
}

TransferFailure Request::perform() {
    inFlight_ = true;
    statusChecked_ = false;
    errorStatus_ = 0;
    bodyBytes_ = 0;
    code_ = curl_easy_perform(handle_);
    inFlight_ = false;
    status_ = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status_);
    failure_ = classifyTransfer(status_, code_);
    return failure_;
}

bool Request::refusesErrorAnswer() {
    // The status is looked up at the first call of each request and the answer kept, so later
    // pieces of the same body get the same result without asking libcurl again.
    if (!statusChecked_ && inFlight_) {
        statusChecked_ = true;
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        if (status >= kFirstErrorStatus)
            errorStatus_ = status;
    }
    return errorStatus_ != 0;
}

void Request::throttle(std::size_t bytes) {
    if (!rate_.limited())
        return;
    const auto wait = rate_.take(bytes, std::chrono::steady_clock::now());
    // Rounded up, so that a wait shorter than a millisecond does not become none.
    if (wait.count() > 0)
        waitUnlessStopped(std::chrono::ceil<std::chrono::milliseconds>(wait), stopAsked_);
}

std::u16string Request::libraryWords() const {
    if (failure_ == TransferFailure::ErrorStatus)
        return u"The server answered with status " + platform::utf8ToUtf16(std::to_string(status_));
    if (code_ == CURLE_OK || code_ == CURLE_WRITE_ERROR || code_ == CURLE_ABORTED_BY_CALLBACK)
        return {};
    return platform::utf8ToUtf16(error_[0] != '\0' ? std::string(error_) : curl_easy_strerror(code_));
}

// Ends the transfer when the run is asked to stop, and notes when body bytes last arrived.
int Request::onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto& request = *static_cast<Request*>(self);
    // libcurl also calls this when nothing new has come, so only a grown count moves the time of
    // the last arrival.
    if (downloaded > request.bodyBytes_) {
        request.bodyBytes_ = downloaded;
        request.bodyBytesAt_ = std::chrono::steady_clock::now();
    }
    // A result other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, for
    // which libraryWords() returns nothing.
    return request.stopAsked_() ? 1 : 0;
}

} // namespace vantorel::engine
