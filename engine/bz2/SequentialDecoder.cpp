#include "engine/bz2/SequentialDecoder.h"

namespace vantorel::bz2 {

SequentialDecoder::~SequentialDecoder() {
    if (active_)
        BZ2_bzDecompressEnd(&strm_);
}

std::uint64_t SequentialDecoder::streamInputDelivered() const {
    if (!active_)
        return finishedInput_;
    return (static_cast<std::uint64_t>(strm_.total_in_hi32) << 32) | strm_.total_in_lo32;
}

void SequentialDecoder::stop(int status) {
    status_ = status;
    stopped_ = true;
    if (active_)
        BZ2_bzDecompressEnd(&strm_);
    active_ = false;
}

bool SequentialDecoder::feed(const char* data, std::size_t size) {
    if (stopped_)
        return false;
    const char* next = data;
    std::size_t left = size;
    bool outputFull = false;
    while (left > 0 || (active_ && outputFull)) {
        if (!active_) {
            strm_ = bz_stream{};
            if (BZ2_bzDecompressInit(&strm_, 0, 0) != BZ_OK) {
                stop(BZ_MEM_ERROR);
                return false;
            }
            active_ = true;
            streamStart_ = consumed_;
        }
        strm_.next_in = const_cast<char*>(next);
        strm_.avail_in = static_cast<unsigned>(left);
        strm_.next_out = buffer_.data();
        strm_.avail_out = static_cast<unsigned>(buffer_.size());
        const int rc = BZ2_bzDecompress(&strm_);
        const std::size_t taken = left - strm_.avail_in;
        const std::size_t produced = buffer_.size() - strm_.avail_out;
        outputFull = strm_.avail_out == 0;
        next += taken;
        left -= taken;
        consumed_ += taken;
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
            failureOffset_ = streamStart_;
            stop(rc);
            return false;
        }
        if (produced > 0 && !consumer_.write(buffer_.data(), produced)) {
            stop(BZ_OK);
            return false;
        }
        if (rc == BZ_STREAM_END) {
            finishedInput_ = streamInputDelivered();
            BZ2_bzDecompressEnd(&strm_);
            active_ = false;
            outputFull = false;
            if (!consumer_.endStream()) {
                stop(BZ_OK);
                return false;
            }
        } else if (taken == 0 && produced == 0) {
            break;
        }
    }
    return true;
}

bool SequentialDecoder::finish() {
    if (stopped_)
        return false;
    // Output the decoder still holds for input it has already taken.
    while (active_) {
        strm_.next_in = nullptr;
        strm_.avail_in = 0;
        strm_.next_out = buffer_.data();
        strm_.avail_out = static_cast<unsigned>(buffer_.size());
        const int rc = BZ2_bzDecompress(&strm_);
        const std::size_t produced = buffer_.size() - strm_.avail_out;
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
            failureOffset_ = streamStart_;
            stop(rc);
            return false;
        }
        if (produced > 0 && !consumer_.write(buffer_.data(), produced)) {
            stop(BZ_OK);
            return false;
        }
        if (rc == BZ_STREAM_END) {
            finishedInput_ = streamInputDelivered();
            BZ2_bzDecompressEnd(&strm_);
            active_ = false;
            if (consumer_.endStream())
                return true;
            stop(BZ_OK);
            return false;
        }
        if (produced == 0)
            return false; // the stream was cut short
    }
    return true;
}

} // namespace vantorel::bz2
