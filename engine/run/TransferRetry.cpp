// Trying a failed transfer again, and fetching a large file so that a broken connection
// costs only the block it broke in: the retry asks for the rest with a Range request from
// the byte that holds the next block's start, and decoding carries on from that block.
// The bandwidth limit of the run.
#include "engine/install/LocalState.h"
#include "engine/manifest/TextConvert.h"
#include "engine/run/DownloaderThread.h"
#include "engine/transfer/ResumeRecord.h"
#include "engine/transfer/UrlEscape.h"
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
    if (inFlight_ != nullptr)
        inFlight_->throttle(bytes);
}

bool TDownloaderThread::waitToRetry(TransferFailure failure,
                                    std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (Terminated())
        return false;
    const auto delay = retry_.afterFailure(failure, lastHttpStatus_, answer_.retryAfterSeconds,
                                           std::chrono::steady_clock::now(), deadline);
    return delay && countDown(*delay, transferKind(failure, lastCode_));
}

bool TDownloaderThread::countDown(std::chrono::milliseconds delay, FailureKind kind) {
    // The status line counts the wait down: "Connection lost. Trying again in 3 s (2 of 4)".
    auto left = delay;
    SetStatusCode(-13);
    while (left.count() > 0) {
        const long seconds = static_cast<long>((left.count() + 999) / 1000);
        progress.setStatusText(retryStatus(kind, seconds, retry_.used() + 1, retry_.retries() + 1, *settings_.messages))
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
    writer_.reset();
    dropResumeRecord();
    boundary_.reset();
    received = receivedAtFileStart_;
    decoder_.reset();
    makeRequestDecoder();
}

void TDownloaderThread::makeRequestDecoder() {
    requestInput_ = 0;
    receivedAtRequest_ = received;
    if (resumeFrom_)
        decoder_ = bz2::makeResumedDecoder(settings_.decodeThreads, decodedOutput_, *resumeFrom_);
    else
        decoder_ = bz2::makeStreamDecoder(settings_.decodeThreads, decodedOutput_, trackBlocks_);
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
    dropResumeRecord();
    boundary_.reset();
    validators_ = {};
    received = receivedAtFileStart_;
}

// The large file at currentFile, from the part a previous run kept when there is one,
// tried again while the failures may pass. False after a failure that has not been shown.
bool TDownloaderThread::fetchLargeFile() {
    const File entry = files[currentFile];
    boundary_.reset();
    resumeFrom_.reset();
    validators_ = {};
    startAgain_ = false;
    receivedAtFileStart_ = received;
    recordPath_ = resumeRecordPath(StagedFile::finalTarget(localPath(entry.path)));
    adoptStagedPart();
    bool startedAgain = false;
    for (;;) {
        const std::unique_ptr<Request> single = makeRequest();
        if (!single->valid()) {
            lastFailure_ = TransferFailure::Other;
            return false;
        }
        url = singleFileUrl(settings_.baseUrl, entry.path);
        prepareFileRequest(*single, url);
        if (resumeFrom_)
            single->range(static_cast<std::int64_t>(resumeFrom_->byte()));
        resumedAttempt_ = resumeFrom_.has_value();
        const std::uint64_t keptBefore = resumeFrom_ ? resumeFrom_->output : 0;
        trackBlocks_ = true;
        const bool ok = performFileRequest(*single, currentFile + 1);
        trackBlocks_ = false;
        resumedAttempt_ = false;
        resumeFrom_.reset();
        const TransferFailure failure = lastFailure_;
        const long status = lastHttpStatus_;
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
        if (boundary_ && boundary_->worthResuming() && boundary_->output > keptBefore)
            retry_.progress(); // the part kept grew: the tries in a row start afresh
        if (!waitToRetry(failure)) {
            keepStagedPart();
            return false;
        }
        if (boundary_ && boundary_->worthResuming() && writer_ && validators_.length > 0 &&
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
