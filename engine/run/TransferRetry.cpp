// Trying a failed transfer again, and fetching a large file so that a broken connection
// costs only the block it broke in: the retry asks for the rest with a Range request from
// the byte that holds the next block's start, and decoding carries on from that block.
// The bandwidth limit of the run.
#include "engine/install/LocalState.h"
#include "engine/manifest/TextConvert.h"
#include "engine/run/DownloaderThread.h"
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

std::string singleFileUrl(const std::u16string& baseUrl, const std::string& path) {
    std::string u = platform::utf16ToUtf8(baseUrl) + escapeBytes(withSlashes(path));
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
    if (!answer_.complete || answer_.status < 200)
        return length;
    // A large file's answer: is its body the rest asked for?
    switch (largeFile_.judge(answer_)) {
    case LargeFileResume::Body::Take:
        break;
    case LargeFileResume::Body::FromStart:
        restartInRequest();
        break;
    case LargeFileResume::Body::Refuse:
        return 0;
    }
    return length;
}

// A request for the rest was answered with the whole file: decode it from the beginning.
void TDownloaderThread::restartInRequest() {
    writer_.reset();
    received = receivedAtFileStart_;
    decoder_.reset();
    makeRequestDecoder();
}

void TDownloaderThread::makeRequestDecoder() {
    requestInput_ = 0;
    receivedAtRequest_ = received;
    if (const auto& from = largeFile_.resumeFrom())
        decoder_ = bz2::makeResumedDecoder(settings_.decodeThreads, decodedOutput_, *from);
    else
        decoder_ = bz2::makeStreamDecoder(settings_.decodeThreads, decodedOutput_, largeFile_.tracking());
}

// Back to byte 0 for the file being fetched.
void TDownloaderThread::restartFile() {
    abandonFile();
    largeFile_.forgetPart();
    received = receivedAtFileStart_;
}

// A part kept by an earlier run for the entry at currentFile is taken up when its record
// still describes the entry and the part holds what the record says.
void TDownloaderThread::adoptStagedPart() {
    const File& entry = files[currentFile];
    if (platform::utf8ToUtf16(settings_.launcherPath.filename().string()) == entry.path)
        return; // the launcher's own file is staged under another name
    std::unique_ptr<FileWriter> kept = largeFile_.adoptKept(settings_.freeSpaceReserve);
    if (!kept)
        return;
    writer_ = std::move(kept);
    if (!phaseStarted_) {
        phaseStarted_ = true;
        SetStatusCode(-4);
        ShowDetails(true);
        progress.setStatusText(message(4) + entry.path).setFilePosition(0).setFileMaximum(entry.size).setSpeedText(u"");
        ApplyProgress();
        receivedAtLastSpeed = 0;
    } else {
        progress.setStatusText(message(4) + entry.path).setFilePosition(0).setFileMaximum(entry.size);
    }
    if (largeFile_.continueKept(*writer_))
        received = receivedAtFileStart_ + static_cast<std::int64_t>(largeFile_.resumeFrom()->byte());
    else
        writer_.reset(); // shorter than the record says, or unreadable: start again
}

// The run ends during a large file: the part stays for the next run when it can resume it.
void TDownloaderThread::keepStagedPart() {
    if (largeFile_.keep(writer_.get()))
        writer_.reset();
}

// The large file at currentFile, from the part a previous run kept when there is one,
// tried again while the failures may pass. False after a failure that has not been shown.
bool TDownloaderThread::fetchLargeFile() {
    const File entry = files[currentFile];
    receivedAtFileStart_ = received;
    largeFile_.begin(entry, StagedFile::finalTarget(localPath(entry.path)));
    adoptStagedPart();
    bool startedAgain = false;
    for (;;) {
        const std::unique_ptr<Request> single = makeRequest();
        if (!single->valid()) {
            lastFailure_ = TransferFailure::Other;
            return false;
        }
        const BoundedText<std::string> path = TextToUtf8(entry.path);
        if (path.cut)
            report({.fault = Fault::TextTooLong, .text = entry.path});
        url = singleFileUrl(settings_.baseUrl, path.text);
        prepareFileRequest(*single, url);
        if (const auto& from = largeFile_.resumeFrom())
            single->range(static_cast<std::int64_t>(from->byte()));
        const std::uint64_t keptBefore = largeFile_.keptOutput();
        largeFile_.startAttempt();
        const RequestEnd end = performFileRequest(*single, currentFile + 1);
        // What the request found is told now that it is over, before it is tried again.
        if (!Terminated())
            showFound(end.found);
        const bool ok = end.whole;
        largeFile_.endAttempt();
        const TransferFailure failure = lastFailure_;
        const long status = lastHttpStatus_;
        if (ok) {
            largeFile_.done();
            return true;
        }
        if (Terminated()) {
            keepStagedPart();
            return false;
        }
        const bool wholeAgain = largeFile_.takeStartAgain();
        if (wholeAgain && (failure != TransferFailure::ErrorStatus || status == 416) && !startedAgain) {
            // What was kept did not hold: once more, whole, at once.
            startedAgain = true;
            restartFile();
            continue;
        }
        if (largeFile_.grewPast(keptBefore))
            retry_.progress(); // the part kept grew: the tries in a row start afresh
        if (!waitToRetry(failure)) {
            keepStagedPart();
            return false;
        }
        if (largeFile_.continueAfterCut(writer_.get()))
            received = receivedAtFileStart_ + static_cast<std::int64_t>(largeFile_.resumeFrom()->byte());
        else
            restartFile();
        SetStatusCode(-4);
        progress.setStatusText(message(4) + entry.path);
        ApplyProgress();
    }
}

} // namespace vantorel::engine
