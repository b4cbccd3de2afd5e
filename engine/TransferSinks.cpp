// The three libcurl sinks of a run: response headers, the manifest body, and the file
// sink that decodes bzip2 streams straight into place, one file after another.
#include "engine/ContentLength.h"
#include "engine/DownloaderThread.h"
#include "engine/LocalState.h"
#include "engine/TransferState.h"
#include "engine/TransferText.h"
#include "platform/Exception.h"
#include "platform/Invariant.h"
#include "platform/MessageBox.h"
#include "platform/PerformanceCounter.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::engine {

using platform::MB_ICONERROR;
using platform::MB_OK;

namespace {

constexpr std::size_t kBufferSize = 65536;

// Writes all of `data`; returns how many bytes went out.
std::size_t writeAll(int fd, const unsigned char* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const auto n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t decoderInputCount() {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(strm.total_in_hi32) << 32) | strm.total_in_lo32);
}

} // namespace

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
    if (static_cast<std::int64_t>(manifestText.size() + length) > manifestMaxBytes_) {
        manifestTooLarge_ = true;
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
    if (!file.open(target))
        return false;
    VANTOREL_CHECK(MD5_Init(&c) == 1, kEngineSource);
    if (!decoder_) {
        VANTOREL_CHECK(BZ2_bzDecompressInit(&strm, 0, 0) == BZ_OK, kEngineSource);
    }
    decoded_ = 0;
    spaceBudget_ = 0;
    sinceSpaceCheck_ = 0;
    receivedAtFileStart_ = received;
    return true;
}

bool TDownloaderThread::openFirstFile() {
    const File& entry = files[currentFile];
    std::filesystem::path target = localPath(entry.path);
    if (platform::utf8ToUtf16(launcherPath_.filename().string()) == entry.path)
        target += ".new";
    if (!openTarget(target)) {
        const int err = errno;
        showFileError(err, std::filesystem::absolute(target).parent_path());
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
        showFileError(err, std::filesystem::absolute(localPath(entry.path)).parent_path());
        return false;
    }
    progress.setStatusText(message(4) + entry.path).setFilePosition(0).setFileMaximum(entry.size);
    return true;
}

void TDownloaderThread::abandonFile() {
    if (file.isOpen()) {
        file.discard();
        BZ2_bzDecompressEnd(&strm);
    }
}

// Whether `produced` more decoded bytes of the current file may be written. A stream that
// runs past the length the list gives is refused at its first extra byte; without a
// length, the writing stops before the file system's free space falls under the reserve.
bool TDownloaderThread::acceptDecoded(std::size_t produced) {
    const File& entry = files[currentFile];
    const auto bytes = static_cast<std::int64_t>(produced);
    if (entry.length >= 0) {
        if (decoded_ + bytes > entry.length) {
            digestMismatch_ = true;
            platform::MessageBox(u"Hashes mismatch!", entry.path, MB_ICONERROR);
            return false;
        }
        decoded_ += bytes;
        return true;
    }
    decoded_ += bytes;
    constexpr std::int64_t kRecheckEvery = 4 << 20; // others write to the same disk
    if (spaceBudget_ < bytes || sinceSpaceCheck_ >= kRecheckEvery) {
        const long long available = file.availableBytes();
        spaceBudget_ = available < 0 ? bytes : available - freeSpaceReserve_;
        sinceSpaceCheck_ = 0;
    }
    if (spaceBudget_ < bytes) {
        showFileError(ENOSPC, std::filesystem::absolute(file.temporaryPath()).parent_path());
        return false;
    }
    spaceBudget_ -= bytes;
    sinceSpaceCheck_ += bytes;
    return true;
}

// The current file's stream has ended: check its digest and put it in place, or drop it
// so that the previous file stays. False when it could not be put in place.
bool TDownloaderThread::finishStream() {
    Digest md{};
    VANTOREL_CHECK(MD5_Final(md.data(), &c) == 1, kEngineSource);
    BZ2_bzDecompressEnd(&strm);
    const File& entry = files[currentFile];
    if (md != entry.hash && resumedAttempt_) {
        // The part kept from before did not hold: the file is fetched whole instead.
        file.discard();
        startAgain_ = true;
        return false;
    }
    if (md != entry.hash) {
        file.discard();
        digestMismatch_ = true;
        platform::MessageBox(u"Hashes mismatch!", entry.path, MB_ICONERROR);
        return true;
    }
    if (!file.commit()) {
        const int err = errno;
        showFileError(err, std::filesystem::absolute(localPath(entry.path)));
        return false;
    }
    if (!gamePath_.empty() && localPath(entry.path) == localPath(gamePath_)) {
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
    if (decoder_)
        return onFileChunkOnPool(data, length);
    if (!phaseStarted_) {
        phaseStarted_ = true;
        if (!openFirstFile())
            return 0;
    }
    unsigned char buffer[kBufferSize];
    // With a ledger, decoding stops at the end of every marker pattern so that it can tell
    // where the blocks begin.
    pauses_.clear();
    if (ledger_)
        ledger_->scan(data, length, pauses_);
    const std::uint64_t chunkAt = ledgerInput_;
    ledgerInput_ += length;
    std::size_t pause = 0;
    std::size_t next = 0; // bytes of the chunk the decoder has taken
    bool outputFull = false;
    while (next < length || outputFull) {
        if (!file.isOpen() && currentFile < requestEnd_ && currentFile < files.size() &&
            !files[currentFile].isSentinel()) {
            // The previous request ended with the stream before this one: this request
            // begins the next file.
            if (!openNextFile())
                return 0;
        }
        if (!file.isOpen()) {
            // Bytes after the last stream this request asked for.
            lastDecodeStatus = BZ_SEQUENCE_ERROR;
            platform::MessageBox(platform::utf8ToUtf16(std::string(data, length)),
                                 u"BZ_Error: " + platform::utf8ToUtf16(std::to_string(lastDecodeStatus)), MB_OK);
            return 0;
        }
        const std::size_t limit = pause < pauses_.size() ? static_cast<std::size_t>(pauses_[pause] - chunkAt) : length;
        const std::size_t before = next;
        strm.next_in = const_cast<char*>(data + next);
        strm.avail_in = static_cast<unsigned>(limit - next);
        const unsigned unconsumed = strm.avail_in;
        strm.next_out = reinterpret_cast<char*>(buffer);
        strm.avail_out = kBufferSize;
        lastDecodeStatus = BZ2_bzDecompress(&strm);
        const std::size_t produced = kBufferSize - strm.avail_out;
        next = limit - strm.avail_in;

        if (lastDecodeStatus == BZ_OK || lastDecodeStatus == BZ_STREAM_END) {
            if (!acceptDecoded(produced)) {
                lastDecodeStatus = BZ_DATA_ERROR;
                return 0;
            }
            VANTOREL_CHECK(MD5_Update(&c, buffer, sizeof(buffer) - strm.avail_out) == 1, kEngineSource);
            const std::size_t written = writeAll(file.descriptor(), buffer, produced);
            if (written != produced) {
                const int err = errno;
                showFileError(err, std::filesystem::absolute(localPath(files[currentFile].path)),
                              files[currentFile].length >= 0 ? files[currentFile].length - decoded_ : -1);
                return 0;
            }
            if (ledger_)
                ledger_->output(reinterpret_cast<const char*>(buffer), produced);
            if (lastDecodeStatus == BZ_OK) {
                outputFull = produced == kBufferSize;
                if (!outputFull && pause < pauses_.size() && chunkAt + next == pauses_[pause]) {
                    ledger_->reached();
                    ++pause;
                    continue;
                }
                if (produced == 0 && strm.avail_in == unconsumed && unconsumed > 0)
                    break; // the decoder wants more input
                continue;
            }
            outputFull = false;
            if (!finishStream())
                return 0;
            ++currentFile;
            while (currentFile < files.size() && files[currentFile].size == -1 && !files[currentFile].path.empty())
                ++currentFile;
            if (currentFile >= requestEnd_ || currentFile >= files.size() || files[currentFile].isSentinel())
                continue; // nothing more may arrive in this request
            if (!openNextFile())
                return 0;
            continue;
        }
        if (lastDecodeStatus == BZ_DATA_ERROR_MAGIC) {
            // Not a bzip2 stream at the start of this file: restart the decoder so that a
            // request that delivers the file again continues into it.
            BZ2_bzDecompressEnd(&strm);
            if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK)
                throw platform::Exception("324");
            received += static_cast<std::int64_t>(before);
            return 0;
        }
        abandonFile();
        platform::MessageBox(platform::utf8ToUtf16(std::string(data, length)),
                             u"BZ_Error: " + platform::utf8ToUtf16(std::to_string(lastDecodeStatus)), MB_OK);
        return 0;
    }

    received += static_cast<std::int64_t>(length);
    // With no file open (the request ended with a stream) the counter still holds the
    // finished file's input, so the file bar ends full.
    showChunkProgress(decoderInputCount());
    return length;
}

void TDownloaderThread::showChunkProgress(std::int64_t finishedInput) {
    // The file bar follows the bytes received for the file, not the decoder, which takes
    // them a block at a time; once the request's last file has ended it shows its input.
    std::int64_t filePosition = finishedInput;
    if (file.isOpen() && currentFile < files.size() && files[currentFile].size > 0)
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

} // namespace vantorel::engine
