/*
 * Fetches the update list into memory, then judges it in two steps before any of it is handed on.
 * listPhase runs the request in a loop, with the sinks and the transfer leaving their results in
 * members of the thread, and packs these into a ListAnswer. trustedList checks that answer and
 * cuts the text down to what is trusted, and only then does readList parse it. Neither function
 * touches the thread's state, so each refusal comes back as a RunFailure value.
 */
#include "engine/run/ListPhase.h"

#include "engine/manifest/ManifestSignature.h"
#include "engine/run/DownloaderThread.h"
#include "engine/run/FailureWords.h"
#include "platform/PerformanceCounter.h"
#include "platform/Text.h"

#include <chrono>
#include <utility>

namespace vantorel::engine {

Result<std::string> trustedList(ListAnswer answer, std::u16string_view releaseKey) {
    // A length of -1 means none was announced, so only the transfer's own result counts. With 5000
    // announced and 4800 received, a transfer that ended without failure is still refused, as
    // ConnectionLost.
    if (answer.failure != TransferFailure::None ||
        (answer.contentLength >= 0 && static_cast<std::int64_t>(answer.text.size()) != answer.contentLength)) {
        const FailureKind kind = answer.failure == TransferFailure::None ? FailureKind::ConnectionLost
                                                                         : transferKind(answer.failure, answer.code);
        return RunFailure{.fault = Fault::ListTransfer,
                          .kind = kind,
                          .libraryWords = std::move(answer.libraryWords),
                          .httpStatus = answer.httpStatus};
    }
    const auto trusted = trustedLength(answer.text, releaseKey);
    if (!trusted)
        return RunFailure{.fault = Fault::ListUntrusted};
    answer.text.resize(*trusted);
    return std::move(answer.text);
}

// The document lives on the heap, so what the head points to stays put when the ListRead is moved
// to the caller.
Result<ListRead> readList(const std::string& text, bool signedRelease, double storedTimestamp) {
    ListRead list{.doc = std::make_unique<pugi::xml_document>()};
    const ManifestRead read = ReadManifest(*list.doc, text);
    if (!read.accepted())
        return RunFailure{.fault = Fault::ListUnreadable, .libraryWords = platform::utf8ToUtf16(read.refused)};
    if (signedRelease && olderThanInstalled(read.head.timestamp, storedTimestamp))
        return RunFailure{.fault = Fault::ListUntrusted};
    list.head = read.head;
    return list;
}

Result<ListRead> TDownloaderThread::listPhase() {
    ShowDetails(true);
    buttonsEnabled = false;
    ApplyButtons();

    SetStatusCode(8);
    progress.setStatusText(message(8));
    ApplyProgress();

    url = platform::utf16ToUtf8(settings_.baseUrl) + "files.xml";
    manifestText.clear();
    request_->prepare(url, &TDownloaderThread::manifestSink, &TDownloaderThread::headerSink, this);

    progress.setSpeedText(u"");
    ApplyProgress();

    // A list that drips in just above the stall rate is still given up in the end: its
    // deadline covers every try and every wait between them.
    const auto listDeadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(settings_.manifestDeadlineSeconds);
    TransferFailure failure = TransferFailure::None;
    for (;;) {
        // Worked out anew for each try, so that a retry gets only the time left. Rounding up turns
        // a remaining 0.3 ms into 1 ms, not 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(listDeadline - std::chrono::steady_clock::now());
        request_->deadline(left);
        speedStart = platform::QueryPerformanceCounter();
        // Length and text must belong to the same try, because trustedList compares them.
        contentLength_ = -1;
        manifestText.clear();
        failure = perform(*request_);
        // A failure in found_ ends the loop before waitToRetry is asked, so a list over its bound
        // is not fetched again.
        if (!found_.empty() || !waitToRetry(failure, listDeadline))
            break;
        SetStatusCode(8);
        progress.setStatusText(message(8));
        ApplyProgress();
    }
    // Comes before the failure checks, so a transfer cut short by a stop is not reported as
    // failed.
    if (Terminated())
        return RunEnd::Stopped;
    if (!found_.empty()) {
        // The list passed its bound.
        return std::exchange(found_, {}).back();
    }
    Result<std::string> text = trustedList({.text = std::exchange(manifestText, {}),
                                            .failure = failure,
                                            .code = lastCode_,
                                            .httpStatus = lastHttpStatus_,
                                            .libraryWords = request_->libraryWords(),
                                            .contentLength = contentLength_},
                                           settings_.releaseKey);
    if (!text)
        return *text.failure();
    retry_.progress();

    progress.setStatusText(u"").setSpeedText(u"");
    ShowDetails(false);
    ApplyProgress();

    return readList(*text, !settings_.releaseKey.empty(), *storedTimestamp_);
}

} // namespace vantorel::engine
