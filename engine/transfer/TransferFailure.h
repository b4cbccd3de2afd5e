#pragma once
// What went wrong with a transfer, from the answer's HTTP status and libcurl's result. One
// place decides, so that whatever acts on a failure (the failure path, a retry) agrees.
#include <curl/curl.h>

namespace vantorel::engine {

enum class TransferFailure {
    None,        // the answer arrived whole with a status below 400
    ErrorStatus, // the server answered 400 or above: its body is an error page, never data
    Connection,  // no connection, or it broke: refused, reset, closed before the end
    Stalled,     // too slow for too long, or not done within its deadline
    Refused,     // the sink refused the data (a damaged stream, a file that could not be written)
    Stopped,     // the run was asked to stop
    Other,       // anything else libcurl reports (a certificate refused, a bad address)
};

// `httpStatus` is CURLINFO_RESPONSE_CODE (0 when no answer came); `code` what
// curl_easy_perform returned. An error status wins over the abort it causes in the sinks.
TransferFailure classifyTransfer(long httpStatus, CURLcode code);

// Whether the same request may well succeed if made again a little later: a connection
// that failed or stalled, or an answer that says so (408, 429, 5xx).
bool mayPass(TransferFailure failure, long httpStatus);

// The status from which an answer is an error page.
inline constexpr long kFirstErrorStatus = 400;

} // namespace vantorel::engine
