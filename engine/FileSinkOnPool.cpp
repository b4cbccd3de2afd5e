// The file sink when files are decoded on a pool of threads: the transfer thread hands the
// chunks on, and the decoded bytes come back in order to be digested and written here, on
// the transfer thread, with the same steps, messages and outcomes as in-place decoding.
#include "engine/DownloaderThread.h"
#include "engine/LocalState.h"
#include "engine/TransferState.h"
#include "platform/Invariant.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <cerrno>
#include <unistd.h>

namespace vantorel::engine {

using platform::MB_ICONERROR;
using platform::MB_OK;

namespace {

std::u16string decoderCaption(int status) { return u"BZ_Error: " + platform::utf8ToUtf16(std::to_string(status)); }

bool headerByteFits(std::uint64_t index, unsigned char b) {
    if (index < 3)
        return b == static_cast<unsigned char>("BZh"[index]);
    return b >= '1' && b <= '9';
}

} // namespace

std::size_t TDownloaderThread::onFileChunkOnPool(const char* data, std::size_t length) {
    if (!phaseStarted_) {
        phaseStarted_ = true;
        if (!openFirstFile())
            return 0;
    }
    if (!file.isOpen() && currentFile < requestEnd_ && currentFile < files.size() && !files[currentFile].isSentinel()) {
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
    showChunkProgress(static_cast<std::int64_t>(decoder_->streamInputDelivered()));
    return length;
}

bool TDownloaderThread::writeDecoded(const char* data, std::size_t size) {
    if (!file.isOpen()) {
        refuseExtraBytes();
        return false;
    }
    if (!acceptDecoded(size)) {
        lastDecodeStatus = BZ_DATA_ERROR;
        return false;
    }
    VANTOREL_CHECK(MD5_Update(&c, data, size) == 1, kEngineSource);
    std::size_t written = 0;
    while (written < size) {
        const auto n = ::write(file.descriptor(), data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    if (written != size) {
        const int err = errno;
        showFileError(err, std::filesystem::absolute(localPath(files[currentFile].path)),
                      files[currentFile].length >= 0 ? files[currentFile].length - decoded_ : -1);
        return false;
    }
    return true;
}

bool TDownloaderThread::endDecodedStream() {
    if (!file.isOpen()) {
        refuseExtraBytes();
        return false;
    }
    if (!finishStream())
        return false;
    ++currentFile;
    while (currentFile < files.size() && files[currentFile].size == -1 && !files[currentFile].path.empty())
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
    platform::MessageBox(platform::utf8ToUtf16(lastChunk_), decoderCaption(lastDecodeStatus), MB_OK);
}

// The decoder stopped; `chunkStart` is where the chunk being handed on began in the body.
void TDownloaderThread::reportDecoderStop(std::uint64_t chunkStart) {
    const int status = decoder_->status();
    if (status == BZ_OK)
        return; // the writing steps refused and have said why
    if (resumedAttempt_) {
        // The rest does not continue the part kept from before (or is an error page): the
        // caller decides between trying again and fetching the file whole.
        lastDecodeStatus = status;
        startAgain_ = true;
        return;
    }
    if (!file.isOpen()) {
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
    platform::MessageBox(platform::utf8ToUtf16(lastChunk_), decoderCaption(status), MB_OK);
}

} // namespace vantorel::engine
