// Trying a failed transfer again, and fetching a large file so that a broken connection
// costs only the block it broke in: the retry asks for the rest with a Range request from
// the byte that holds the next block's start, and decoding carries on from that block.
// The bandwidth limit of the run.
#include "engine/DownloaderThread.h"
#include "engine/LocalState.h"
#include "engine/ResumeRecord.h"
#include "engine/TextConvert.h"
#include "engine/TransferState.h"
#include "engine/UrlEscape.h"
#include "platform/Text.h"

namespace vantorel::engine {

namespace {

std::string withSlashes(std::string path) {
    for (auto& ch : path)
        if (ch == '\\')
            ch = '/';
    return path;
}

std::string singleFileUrl(const std::u16string& baseUrl, const std::u16string& path) {
    std::string u = platform::utf16ToUtf8(baseUrl) + escapeBytes(withSlashes(TextToUtf8(path)));
    for (std::size_t at = u.find("%2F"); at != std::string::npos; at = u.find("%2F", at + 1))
        u.replace(at, 3, "/");
    return u + ".bz2";
}

} // namespace

void TDownloaderThread::throttle(std::size_t bytes) {
    if (!rateLimit_.limited())
        return;
    const auto wait = rateLimit_.take(bytes, std::chrono::steady_clock::now());
    if (wait.count() > 0)
        waitUnlessStopped(std::chrono::ceil<std::chrono::milliseconds>(wait), [this] { return Terminated(); });
}

// After a failed request: waits and returns true when it is to be tried again.
bool TDownloaderThread::waitToRetry(RetryPolicy& policy, TransferFailure failure, const std::u16string& what) {
    if (Terminated() || !mayPass(failure, lastHttpStatus_))
        return false;
    const auto delay = policy.nextDelay(answer_.retryAfterSeconds);
    if (!delay)
        return false;
    (void)what;
    // The status line counts the wait down: "Connection lost. Trying again in 3 s (2 of 4)".
    const FailureKind kind = transferKind(failure, lastCode_);
    auto left = *delay;
    SetStatusCode(-13);
    while (left.count() > 0) {
        const long seconds = static_cast<long>((left.count() + 999) / 1000);
        progress.setStatusText(retryStatus(kind, seconds, policy.used() + 1, policy.retries() + 1, *messages_))
            .setSpeedText(u"");
        ApplyProgress();
        const auto step = std::min(left, std::chrono::milliseconds(1000));
        if (!waitUnlessStopped(step, [this] { return Terminated(); }))
            return false;
        left -= step;
    }
    return true;
}

std::size_t TDownloaderThread::fileHeaderSink(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<TDownloaderThread*>(self)->onFileHeader(data, size * count);
}

std::size_t TDownloaderThread::onFileHeader(const char* data, std::size_t length) {
    answer_.take(std::string_view(data, length));
    if (answer_.complete && answer_.status >= 200 && !startBody())
        return 0;
    return length;
}

// The head of a large file's answer is in: decide what its body is.
bool TDownloaderThread::startBody() {
    if (!trackBlocks_)
        return true;
    if (answer_.status == 200) {
        if (resumeFrom_)
            restartInRequest(); // the whole file came instead of the rest
        validators_ = {answer_.contentLength, answer_.etag, answer_.lastModified};
        return true;
    }
    if (!resumeFrom_)
        return true; // an error page: the sink refuses it
    if (answer_.status == 416) {
        startAgain_ = true;
        return false;
    }
    if (answer_.status != 206)
        return true;
    const bool same = answer_.rangeStart == static_cast<std::int64_t>(resumeFrom_->byte()) &&
                      answer_.rangeTotal == validators_.length && answer_.etag == validators_.etag &&
                      answer_.lastModified == validators_.lastModified;
    if (!same)
        startAgain_ = true; // the file changed on the server: fetch it whole
    return same;
}

// A request for the rest was answered with the whole file: decode it from the beginning.
void TDownloaderThread::restartInRequest() {
    resumeFrom_.reset();
    resumedAttempt_ = false;
    file.discard();
    dropResumeRecord();
    boundary_.reset();
    received = receivedAtFileStart_;
    decoder_.reset();
    makeRequestDecoder();
}

void TDownloaderThread::makeRequestDecoder() {
    ledger_.reset();
    requestInput_ = 0;
    receivedAtRequest_ = received;
    if (resumeFrom_)
        decoder_ = bz2::makeResumedDecoder(decodeThreads_, decodedOutput_, *resumeFrom_);
    else if (decodeThreads_ > 1)
        decoder_ = bz2::makeStreamDecoder(decodeThreads_, decodedOutput_);
    else if (trackBlocks_)
        ledger_ = std::make_unique<bz2::BlockLedger>(decodedOutput_);
    ledgerInput_ = 0;
}

void TDownloaderThread::noteBlockBoundary(const bz2::ResumePoint& next) {
    if (!trackBlocks_)
        return;
    boundary_ = next;
    const auto now = std::chrono::steady_clock::now();
    // The record keeps up with the part on disk, so a run that is killed can be resumed.
    if (next.worthResuming() && now - recordWritten_ > std::chrono::milliseconds(50)) {
        recordWritten_ = now;
        writeRecord();
    }
}

// Back to byte 0 for the file being fetched.
void TDownloaderThread::restartFile() {
    abandonFile();
    BZ2_bzDecompressEnd(&strm);
    dropResumeRecord();
    boundary_.reset();
    validators_ = {};
    received = receivedAtFileStart_;
}

// The large file at currentFile, from the part a previous run kept when there is one,
// tried again while the failures may pass. False after a failure that has not been shown.
bool TDownloaderThread::fetchLargeFile() {
    const File entry = files[currentFile];
    RetryPolicy policy(retrySettings_);
    boundary_.reset();
    resumeFrom_.reset();
    validators_ = {};
    startAgain_ = false;
    receivedAtFileStart_ = received;
    recordPath_ = resumeRecordPath(StagedFile::finalTarget(localPath(entry.path)));
    adoptStagedPart();
    bool startedAgain = false;
    for (;;) {
        CURL* single = curl_easy_init();
        if (single == nullptr) {
            lastFailure_ = TransferFailure::Other;
            return false;
        }
        url = singleFileUrl(baseUrl_, entry.path);
        setTransferOptions(single);
        curl_easy_setopt(single, CURLOPT_URL, url.c_str());
        std::string range;
        if (resumeFrom_) {
            range = std::to_string(resumeFrom_->byte()) + "-";
            curl_easy_setopt(single, CURLOPT_RANGE, range.c_str());
        }
        resumedAttempt_ = resumeFrom_.has_value();
        trackBlocks_ = true;
        const bool ok = performFileRequest(single, currentFile + 1);
        trackBlocks_ = false;
        resumedAttempt_ = false;
        resumeFrom_.reset();
        const TransferFailure failure = lastFailure_;
        const long status = lastHttpStatus_;
        curl_easy_cleanup(single);
        if (ok) {
            dropResumeRecord();
            return true;
        }
        if (Terminated()) {
            keepStagedPart();
            return false;
        }
        if (startAgain_ && (failure != TransferFailure::ErrorStatus || status == 416) && !startedAgain) {
            // What was kept did not hold: once more, whole, at once.
            startedAgain = true;
            startAgain_ = false;
            restartFile();
            continue;
        }
        startAgain_ = false;
        if (!waitToRetry(policy, failure, entry.path)) {
            keepStagedPart();
            return false;
        }
        if (boundary_ && boundary_->worthResuming() && file.isOpen() && validators_.length > 0 &&
            resumeStagedFile(*boundary_))
            resumeFrom_ = boundary_;
        else
            restartFile();
        SetStatusCode(-4);
        progress.setStatusText(message(4) + entry.path);
        ApplyProgress();
    }
}

} // namespace vantorel::engine
