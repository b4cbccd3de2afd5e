// The download phase: files above the single-file threshold one request each, the rest in
// batch requests to download.php, with one resend per entry whose answer is not bzip2.
#include "engine/install/LocalState.h"
#include "engine/manifest/TextConvert.h"
#include "engine/run/DownloaderThread.h"
#include "engine/transfer/UrlEscape.h"
#include "platform/Invariant.h"
#include "platform/PerformanceCounter.h"
#include "platform/Text.h"

#include <bzlib.h>

#include <unistd.h>

namespace vantorel::engine {

std::string TDownloaderThread::batchBody(const std::string& batchList) {
    auto capacity = static_cast<unsigned>(static_cast<double>(batchList.size()) * 1.01 + 1) + 600;
    std::string compressed(capacity, '\0');
    VANTOREL_CHECK(BZ2_bzBuffToBuffCompress(compressed.data(), &capacity, const_cast<char*>(batchList.data()),
                                            static_cast<unsigned>(batchList.size()), 9, 0, 0) == BZ_OK,
                   "engine/DownloadPhase");
    compressed.resize(capacity);
    return "files=" + escapeBytes(compressed);
}

std::unique_ptr<Request> TDownloaderThread::makeRequest() {
    const RequestOptions options{settings_.skipPeerVerify, settings_.skipHostVerify, settings_.connectTimeoutSeconds,
                                 settings_.stallTimeoutSeconds};
    return std::make_unique<Request>(options, rateLimit_, [this] { return Terminated(); });
}

void TDownloaderThread::prepareFileRequest(Request& request, const std::string& address) {
    request.prepare(address, &TDownloaderThread::fileSink, &TDownloaderThread::fileHeaderSink, this);
}

TDownloaderThread::RequestEnd TDownloaderThread::performFileRequest(Request& request, std::size_t requestEnd) {
    requestEnd_ = requestEnd;
    lastDecodeStatus = BZ_OK;
    makeRequestDecoder();
    const TransferFailure failure = perform(request);
    requestError_ = request.libraryWords();
    bool decoded = true;
    if (failure == TransferFailure::ErrorStatus) {
        decoder_.reset(); // it was handed nothing
    } else {
        // The pool still holds the end of the body: deliver it before judging the request.
        // Whatever arrived before a cut or a stall is delivered, as in place.
        decoded = finishDecoding();
        decoder_.reset();
    }
    // A request that ends cleanly before every stream it asked for has ended (an empty or
    // cut-off body, too few streams) has failed as well.
    return {.whole = failure == TransferFailure::None && decoded && currentFile >= requestEnd,
            .found = std::exchange(found_, {})};
}

TransferFailure TDownloaderThread::perform(Request& request) {
    answer_ = {};
    inFlight_ = &request;
    lastFailure_ = request.perform();
    inFlight_ = nullptr;
    lastHttpStatus_ = request.status();
    lastCode_ = request.code();
    if (request.showedLife())
        retry_.alive(request.bodyBytesAt());
    return lastFailure_;
}

bool TDownloaderThread::refusesErrorAnswer() { return inFlight_ != nullptr && inFlight_->refusesErrorAnswer(); }

// The phase failed and has been reported.
TDownloaderThread::PhaseEnd TDownloaderThread::failPhase() {
    reportPhaseFailure();
    outcome_ = RunOutcome::Failed;
    return lastFailure_ == TransferFailure::ErrorStatus || met(Fault::FileSystem) ? PhaseEnd::FailedRunGoesOn
                                                                                  : PhaseEnd::Failed;
}

void TDownloaderThread::reportPhaseFailure() {
    abandonFile();
    if (Terminated())
        return; // stopped, not failed: nothing to tell
    // A file that could not be written has had its box, which said what to do.
    if (met(Fault::FileSystem)) {
        endRun(Fault::FileSystem);
        return;
    }
    report({.fault = Fault::FileTransfer,
            .kind = transferKind(lastFailure_, lastCode_),
            .path = currentPath(),
            .libraryWords = requestError_,
            .httpStatus = lastHttpStatus_});
}

TDownloaderThread::PhaseEnd TDownloaderThread::DownloadFiles() {
    if (const auto refused = MakeDirectories(files)) {
        // The folder is named; nothing was fetched.
        report(fileFailure(refused->error, std::filesystem::absolute(refused->folder)));
        return PhaseEnd::FailedRunGoesOn;
    }
    if (files.empty()) {
        // Every file that changed came as a patch: updated all the same.
        const int done = patchedAny_ && !met(Fault::DigestMismatch) ? 6 : 7;
        SetStatusCode(done);
        progress.setStatusText(message(done));
        ApplyProgress();
        outcome_ = done == 6 ? RunOutcome::Updated : RunOutcome::UpToDate;
        return PhaseEnd::Completed;
    }
    {
        std::error_code ec;
        std::filesystem::create_directories(launcherFolder() / localPath(folderPart(settings_.gamePath)), ec);
        if (ec)
            report({.fault = Fault::ClientFolder});
    }
    SetTaskbarState(TaskbarState::Normal);
    retry_.progress(); // the check, however long it took, was the run moving on

    currentFile = 0;
    received = 0;
    phaseStarted_ = false;
    progress.setTotalPosition(0).setTotalMaximum(total);
    ApplyProgress();
    speedStart = platform::QueryPerformanceCounter();

    while (files[currentFile].size > kSingleFileThreshold) {
        if (!fetchLargeFile())
            return failPhase();
    }

    url = platform::utf16ToUtf8(settings_.baseUrl) + "download.php";
    prepareFileRequest(*request_, url);

    std::u16string lastResent;
    std::size_t i = currentFile;
    const std::size_t last = files.size() - 1; // the sentinel
    while (i < last) {
        const BatchList batch = gatherBatch(files, i);
        for (const std::u16string& whole : batch.cut)
            report({.fault = Fault::TextTooLong, .text = whole});
        request_->post(batchBody(batch.list));
        const std::size_t first = currentFile;
        const RequestEnd end = performFileRequest(*request_, batch.end);
        // What the request found is told now that it is over, while the batches go on.
        if (!Terminated())
            showFound(end.found);
        const bool ok = end.whole;
        if (currentFile != first)
            retry_.progress(); // it moved on: the tries in a row start afresh, not the run's budget
        if (ok) {
            i = batch.end;
        } else if (waitToRetry(lastFailure_)) {
            // The unfinished file goes; the batch starts again with it.
            abandonFile();
            received = receivedAtFileStart_;
            i = currentFile;
            SetStatusCode(-4);
            progress.setStatusText(message(4) + files[currentFile].path);
            ApplyProgress();
        } else if (lastFailure_ != TransferFailure::ErrorStatus && lastDecodeStatus == BZ_DATA_ERROR_MAGIC &&
                   files[currentFile].path != lastResent) {
            lastResent = files[currentFile].path;
            i = currentFile;
        } else {
            return failPhase();
        }
    }

    if (met(Fault::DigestMismatch)) {
        endRun(Fault::DigestMismatch);
    } else {
        SetStatusCode(6);
        progress.setStatusText(message(6));
        ApplyProgress();
        outcome_ = RunOutcome::Updated;
    }
    return PhaseEnd::Completed;
}

} // namespace vantorel::engine
