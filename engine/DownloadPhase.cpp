// The download phase: files above the single-file threshold one request each, the rest in
// batch requests to download.php, with one resend per entry whose answer is not bzip2.
#include "engine/DownloaderThread.h"
#include "engine/LocalState.h"
#include "engine/TextConvert.h"
#include "engine/TransferState.h"
#include "engine/UrlEscape.h"
#include "platform/Invariant.h"
#include "platform/MessageBox.h"
#include "platform/PerformanceCounter.h"
#include "platform/Text.h"

#include <unistd.h>

namespace vantorel::engine {

using platform::MB_ICONERROR;

std::string TDownloaderThread::batchBody(const std::string& batchList) {
    auto capacity = static_cast<unsigned>(static_cast<double>(batchList.size()) * 1.01 + 1) + 600;
    std::string compressed(capacity, '\0');
    VANTOREL_CHECK(BZ2_bzBuffToBuffCompress(compressed.data(), &capacity, const_cast<char*>(batchList.data()),
                                            static_cast<unsigned>(batchList.size()), 9, 0, 0) == BZ_OK,
                   kEngineSource);
    compressed.resize(capacity);
    return "files=" + escapeBytes(compressed);
}

void TDownloaderThread::setTransferOptions(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TDownloaderThread::fileSink);
    if (skipPeerVerify_)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (skipHostVerify_)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlError_);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TDownloaderThread::fileHeaderSink);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    setTimeouts(handle);
}

// Progress callback of every request: a run asked to stop ends its transfer at once.
int TDownloaderThread::transferProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
    auto& run = *static_cast<TDownloaderThread*>(self);
    if (downloaded > run.bodyBytes_) {
        run.bodyBytes_ = downloaded;
        run.bodyBytesAt_ = std::chrono::steady_clock::now();
    }
    return run.Terminated() ? 1 : 0;
}

void TDownloaderThread::setTimeouts(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TDownloaderThread::transferProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeout_);
    // Less than 1 KiB a second over the whole period counts as stalled: a server that
    // drips a few bytes a second would otherwise hold the run for ever.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallTimeout_);
}

bool TDownloaderThread::performFileRequest(CURL* handle, std::size_t requestEnd) {
    requestEnd_ = requestEnd;
    lastDecodeStatus = BZ_OK;
    makeRequestDecoder();
    answer_ = {};
    beginRequest(handle);
    const CURLcode rc = curl_easy_perform(handle);
    const TransferFailure failure = endRequest(handle, rc);
    requestError_ = transferError(rc);
    ledger_.reset();
    bool decoded = true;
    if (decoder_ && failure == TransferFailure::ErrorStatus) {
        decoder_.reset(); // it was handed nothing
    } else if (decoder_) {
        // The pool still holds the end of the body: deliver it before judging the request.
        // Whatever arrived before a cut or a stall is delivered, as in place.
        decoded = finishDecoding();
        decoder_.reset();
    }
    // A request that ends cleanly before every stream it asked for has ended (an empty or
    // cut-off body, too few streams) has failed as well.
    return failure == TransferFailure::None && decoded && currentFile >= requestEnd;
}

void TDownloaderThread::beginRequest(CURL* handle) {
    requestHandle_ = handle;
    statusChecked_ = false;
    errorStatus_ = 0;
    bodyBytes_ = 0;
}

TransferFailure TDownloaderThread::endRequest(CURL* handle, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    requestHandle_ = nullptr;
    lastHttpStatus_ = status;
    // Bytes of an answer that is not an error page show a live server; an error page does not.
    if (bodyBytes_ > 0 && status < kFirstErrorStatus)
        retry_.alive(bodyBytesAt_);
    lastFailure_ = classifyTransfer(status, code);
    lastCode_ = code;
    return lastFailure_;
}

bool TDownloaderThread::refusesErrorAnswer() {
    if (!statusChecked_ && requestHandle_ != nullptr) {
        statusChecked_ = true;
        long status = 0;
        curl_easy_getinfo(requestHandle_, CURLINFO_RESPONSE_CODE, &status);
        if (status >= kFirstErrorStatus)
            errorStatus_ = status;
    }
    return errorStatus_ != 0;
}

// The phase failed and has been reported.
TDownloaderThread::PhaseEnd TDownloaderThread::failPhase() {
    reportPhaseFailure();
    outcome_ = RunOutcome::Failed;
    return lastFailure_ == TransferFailure::ErrorStatus || fileSystemFailed_ ? PhaseEnd::FailedRunGoesOn
                                                                             : PhaseEnd::Failed;
}

void TDownloaderThread::reportPhaseFailure() {
    abandonFile();
    if (Terminated())
        return; // stopped, not failed: nothing to tell
    SetStatusCode(3);
    // A file that could not be written has had its box, which said what to do.
    if (!fileSystemFailed_)
        showFailure(Failure{transferKind(lastFailure_, lastCode_), currentPath(), lastHttpStatus_},
                    u"Unable to download...", shownPath(currentPath()), requestError_);
    progress.setStatusText(message(3));
    ApplyProgress();
}

TDownloaderThread::PhaseEnd TDownloaderThread::DownloadFiles() {
    fileSystemFailed_ = false;
    if (!MakeDirectories(files, [this](int error, const std::filesystem::path& folder) {
            showFileError(error, std::filesystem::absolute(folder));
        })) {
        fileSystemFailed_ = true;
        fileSystemFailure(); // the folder has been named; nothing was fetched
        return PhaseEnd::FailedRunGoesOn;
    }
    if (files.empty()) {
        // Every file that changed came as a patch: updated all the same.
        const int done = patchedAny_ && !digestMismatch_ ? 6 : 7;
        SetStatusCode(done);
        progress.setStatusText(message(done));
        ApplyProgress();
        outcome_ = done == 6 ? RunOutcome::Updated : RunOutcome::UpToDate;
        return PhaseEnd::Completed;
    }
    {
        std::error_code ec;
        std::filesystem::create_directories(launcherFolder() / localPath(folderPart(gamePath_)), ec);
        if (ec)
            platform::MessageBox(u"Nie utworzono dla run_custom", u"", MB_ICONERROR);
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

    url = platform::utf16ToUtf8(baseUrl_) + "download.php";
    curl_easy_reset(handle_);
    setTransferOptions(handle_);
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());

    std::u16string lastResent;
    std::size_t i = currentFile;
    const std::size_t last = files.size() - 1; // the sentinel
    while (i < last) {
        const BatchList batch = gatherBatch(files, i);
        postFields_ = batchBody(batch.list);
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, postFields_.c_str());
        const std::size_t first = currentFile;
        const bool ok = performFileRequest(handle_, batch.end);
        if (currentFile != first)
            retry_.progress(); // it moved on: the tries in a row start afresh, not the run's budget
        if (ok) {
            i = batch.end;
        } else if (waitToRetry(lastFailure_, files[currentFile].path)) {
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

    if (digestMismatch_) {
        SetStatusCode(3);
        progress.setStatusText(message(3));
        ApplyProgress();
        outcome_ = RunOutcome::Failed;
    } else {
        SetStatusCode(6);
        progress.setStatusText(message(6));
        ApplyProgress();
        outcome_ = RunOutcome::Updated;
    }
    return PhaseEnd::Completed;
}

} // namespace vantorel::engine
