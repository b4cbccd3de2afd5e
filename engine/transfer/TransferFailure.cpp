/*
 * Sorts the outcome of a libcurl transfer into one TransferFailure and tells which of those merit
 * another try. mayPass takes the HTTP status again because ErrorStatus alone does not tell a
 * passing error from a lasting one.
 */
#include "engine/transfer/TransferFailure.h"

namespace vantorel::engine {

TransferFailure classifyTransfer(long httpStatus, CURLcode code) {
    // Tested before the curl code, so a 503 whose body a sink rejected is ErrorStatus, not
    // Refused.
    if (httpStatus >= kFirstErrorStatus)
        return TransferFailure::ErrorStatus;
    switch (code) {
    case CURLE_OK:
        return TransferFailure::None;
    case CURLE_ABORTED_BY_CALLBACK:
        return TransferFailure::Stopped;
    case CURLE_WRITE_ERROR:
        return TransferFailure::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return TransferFailure::Stalled;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return TransferFailure::Connection;
    default:
        return TransferFailure::Other;
    }
}

bool mayPass(TransferFailure failure, long httpStatus) {
    switch (failure) {
    case TransferFailure::Connection:
    case TransferFailure::Stalled:
        return true;
    case TransferFailure::ErrorStatus:
        // Other 4xx answers, such as 404, are final.
        return httpStatus == 408 || httpStatus == 429 || httpStatus >= 500;
    default:
        return false;
    }
}

} // namespace vantorel::engine
