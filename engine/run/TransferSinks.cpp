// The three libcurl sinks of a run: response headers, the manifest body, and the file
// sink. The file sink hands each chunk to the request's decoder (in place, or on a pool of
// threads); the decoded bytes come back in order, on the transfer thread, to be checked
// against the list's length or the free space, digested and written to the staged file,
// which is put in place when its stream ends with the list's digest.
#include "engine/install/LocalState.h"
#include "engine/run/DownloaderThread.h"
#include "engine/transfer/ContentLength.h"
#include "engine/transfer/TransferText.h"
#include "engine/transfer/WriteAll.h"
#include "platform/PerformanceCounter.h"
#include "platform/Text.h"

#include <algorithm>
#include <bzlib.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::engine {

std::size_t TDownloaderThread::headerSink(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<TDownloaderThread*>(self)->onHeader(data, size * count);
}

std::size_t TDownloaderThread::manifestSink(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<TDownloaderThread*>(self)->onManifestChunk(data, size * count);
}

std::size_t TDownloaderThread::fileSink(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<TDownloaderThread*>(self)->onFileChunk(data, size * count);
}

std::size_t TDownloaderThread::onHeader(const char* data, std::size_t length) {
    answer_.take(std::string_view(data, length));
    // A line without a number leaves the bars as they are.
    if (const auto value = contentLengthOfHeader(std::string_view(data, length))) {
        contentLength_ = *value;
        progress.setFilePosition(0).setFileMaximum(*value).setTotalPosition(0).setTotalMaximum(*value);
        ApplyProgress();
    }
    return length;
}

std::size_t TDownloaderThread::onManifestChunk(const char* data, std::size_t length) {
    if (refusesErrorAnswer())
        return 0;
    if (static_cast<std::int64_t>(manifestText.size() + length) > settings_.manifestMaxBytes) {
        found({.fault = Fault::ListTooLarge, .needed = settings_.manifestMaxBytes});
        return 0;
    }
    throttle(length);
    manifestText.append(data, length);
    const auto have = static_cast<std::int64_t>(manifestText.size());
    progress.setSizeText(manifestSizeText(have, totalMaximumShown_));
    progress.setFilePosition(have).setTotalPosition(have);
    speedNow = platform::QueryPerformanceCounter();
    if (speedNow > speedStart) {
        const double seconds = static_cast<double>(speedNow - speedStart) / static_cast<double>(counterFrequency);
        progress.setSpeedText(speedText(static_cast<double>(have) / seconds));
    }
    ApplyProgress();
    return length;
}

bool TDownloaderThread::openTarget(const std::filesystem::path& target) {
    writer_.reset();
    writer_ = FileWriter::open(target, files[currentFile].length, settings_.freeSpaceReserve);
    if (!writer_)
        return false;
    receivedAtFileStart_ = received;
    return true;
}

bool TDownloaderThread::openFirstFile() {
    const File& entry = files[currentFile];
    std::filesystem::path target = localPath(entry.path);
    if (platform::utf8ToUtf16(settings_.launcherPath.filename().string()) == entry.path)
        target += ".new";
    if (!openTarget(target)) {
        const int err = errno;
        found(fileFailure(err, std::filesystem::absolute(target).parent_path()));
        return false;
    }
    SetStatusCode(-4);
    ShowDetails(true);
    progress.setStatusText(message(4) + entry.path).setFilePosition(0).setFileMaximum(entry.size).setSpeedText(u"");
    ApplyProgress();
    receivedAtLastSpeed = 0;
    return true;
}

bool TDownloaderThread::openNextFile() {
    const File& entry = files[currentFile];
    if (!openTarget(localPath(entry.path))) {
        const int err = errno;
        found(fileFailure(err, std::filesystem::absolute(localPath(entry.path)).parent_path()));
        return false;
    }
    progress.setStatusText(message(4) + entry.path).setFilePosition(0).setFileMaximum(entry.size);
    return true;
}

void TDownloaderThread::abandonFile() { writer_.reset(); }

// The current file's stream has ended: check its digest and put it in place, or drop it
// so that the previous file stays. False when it could not be put in place.
bool TDownloaderThread::finishStream() {
    const File& entry = files[currentFile];
    const FileWriter::Ended ended = writer_->finish(entry.hash);
    const int err = errno;
    writer_.reset();
    if (ended == FileWriter::Ended::WrongDigest && largeFile_.resumedAttempt()) {
        // The part kept from before did not hold: the file is fetched whole instead.
        largeFile_.partDidNotHold();
        return false;
    }
    if (ended == FileWriter::Ended::WrongDigest) {
        found({.fault = Fault::DigestMismatch, .path = entry.path});
        return true;
    }
    if (ended == FileWriter::Ended::NotMoved) {
        found(fileFailure(err, std::filesystem::absolute(localPath(entry.path))));
        return false;
    }
    if (!settings_.gamePath.empty() && localPath(entry.path) == localPath(settings_.gamePath)) {
        // The game client must stay runnable after it has been replaced.
        ::chmod(localPath(entry.path).c_str(), 0755);
    }
    rememberWritten(entry);
    return true;
}

std::size_t TDownloaderThread::onFileChunk(const char* data, std::size_t length) {
    if (refusesErrorAnswer())
        return 0; // an error page: nothing is opened, decoded or written
    throttle(length);
    if (!phaseStarted_) {
        phaseStarted_ = true;
        if (!openFirstFile())
            return 0;
    }
    if (!writer_ && currentFile < requestEnd_ && currentFile < files.size() && !files[currentFile].isSentinel()) {
        // The previous request ended with the stream before this one: this request begins
        // the next file.
        if (!openNextFile())
            return 0;
    }
    lastChunk_.assign(data, length);
    const std::uint64_t chunkStart = requestInput_;
    requestInput_ += length;
    if (!decoder_->feed(data, length)) {
        reportDecoderStop(chunkStart);
        return 0;
    }
    received += static_cast<std::int64_t>(length);
    // With no file open (the request ended with a stream) the counter still holds the
    // finished file's input, so the file bar ends full.
    showChunkProgress(static_cast<std::int64_t>(decoder_->streamInputDelivered()));
    return length;
}

void TDownloaderThread::showChunkProgress(std::int64_t finishedInput) {
    // The file bar follows the bytes received for the file, not the decoder, which takes
    // them a block at a time; once the request's last file has ended it shows its input.
    std::int64_t filePosition = finishedInput;
    if (writer_ && currentFile < files.size() && files[currentFile].size > 0)
        filePosition = std::clamp<std::int64_t>(received - receivedAtFileStart_, 0, files[currentFile].size);
    progress.setTotalPosition(received);
    progress.setFilePosition(filePosition);
    progress.setSizeText(sizeText(received, total));
    speedNow = platform::QueryPerformanceCounter();
    if (speedNow - speedStart > counterFrequency) {
        const double seconds = static_cast<double>(speedNow - speedStart) / static_cast<double>(counterFrequency);
        progress.setSpeedText(speedText(static_cast<double>(received - receivedAtLastSpeed) / seconds));
        speedStart = speedNow;
        receivedAtLastSpeed = received;
    }
    ApplyProgress();
}

namespace {

bool headerByteFits(std::uint64_t index, unsigned char b) {
    if (index < 3)
        return b == static_cast<unsigned char>("BZh"[index]);
    return b >= '1' && b <= '9';
}

} // namespace

bool TDownloaderThread::writeDecoded(const char* data, std::size_t size) {
    if (!writer_) {
        refuseExtraBytes();
        return false;
    }
    switch (writer_->write(data, size)) {
    case FileWriter::Written::Yes:
        return true;
    case FileWriter::Written::TooLong:
        found({.fault = Fault::DigestMismatch, .path = files[currentFile].path});
        break;
    case FileWriter::Written::NoRoom:
        found(fileFailure(ENOSPC, std::filesystem::absolute(writer_->temporaryPath()).parent_path()));
        break;
    case FileWriter::Written::Failed: {
        const int err = errno;
        found(fileFailure(err, std::filesystem::absolute(localPath(files[currentFile].path)), writer_->missing()));
        return false;
    }
    }
    lastDecodeStatus = BZ_DATA_ERROR;
    return false;
}

bool TDownloaderThread::endDecodedStream() {
    if (!writer_) {
        refuseExtraBytes();
        return false;
    }
    if (!finishStream())
        return false;
    ++currentFile;
    while (currentFile < files.size() && files[currentFile].needsNoDownload())
        ++currentFile;
    if (currentFile >= requestEnd_ || currentFile >= files.size() || files[currentFile].isSentinel())
        return true; // nothing more may arrive in this request
    return openNextFile();
}

// The body is complete, or the transfer broke off: the pool delivers the rest. False when
// that failed or the input ended inside a stream.
bool TDownloaderThread::finishDecoding() {
    if (decoder_->stopped())
        return false; // the sink refused a chunk and has said why
    if (!decoder_->finish()) {
        reportDecoderStop(requestInput_);
        return false;
    }
    // The bars as decoding in place leaves them: the last file's whole input.
    showChunkProgress(static_cast<std::int64_t>(decoder_->streamInputDelivered()));
    return true;
}

// Bytes after the last stream the request asked for.
void TDownloaderThread::refuseExtraBytes() {
    lastDecodeStatus = BZ_SEQUENCE_ERROR;
    found({.fault = Fault::Decoder, .decoderStatus = lastDecodeStatus, .text = platform::utf8ToUtf16(lastChunk_)});
}

// The decoder stopped; `chunkStart` is where the chunk being handed on began in the body.
void TDownloaderThread::reportDecoderStop(std::uint64_t chunkStart) {
    const int status = decoder_->status();
    if (status == BZ_OK)
        return; // the writing steps refused and have said why
    if (largeFile_.resumedAttempt()) {
        // The rest does not continue the part kept from before (or is an error page): the
        // caller decides between trying again and fetching the file whole.
        lastDecodeStatus = status;
        largeFile_.partDidNotHold();
        return;
    }
    if (!writer_) {
        refuseExtraBytes();
        return;
    }
    lastDecodeStatus = status;
    if (status == BZ_DATA_ERROR_MAGIC) {
        // The file's answer does not begin as bzip2. As with in-place decoding, the bytes
        // up to the first one that does not fit the signature count as received; the file
        // stays open and empty for a request that delivers it again.
        const std::uint64_t start = decoder_->failureOffset();
        std::uint64_t bad = start;
        for (std::uint64_t at = std::max(start, chunkStart); at < chunkStart + lastChunk_.size(); ++at) {
            bad = at;
            if (at - start >= 4 || !headerByteFits(at - start, static_cast<unsigned char>(lastChunk_[at - chunkStart])))
                break;
        }
        received = receivedAtRequest_ + static_cast<std::int64_t>(bad + 1);
        return;
    }
    abandonFile();
    found({.fault = Fault::Decoder, .decoderStatus = status, .text = platform::utf8ToUtf16(lastChunk_)});
}

} // namespace vantorel::engine
