/*
 * Decompresses bzip2 streams laid end to end on the calling thread. feed cuts its input at the
 * ledger's pauses and gives each stretch to step, which makes one libbz2 call, hands on the output
 * and closes a stream that ends. finish then drains what libbz2 still holds. active_ tells whether
 * strm_ is open, and after stop both feed and finish return false.
 */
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

SequentialDecoder::Step SequentialDecoder::step(const char* next, std::size_t left) {
    Step r;
    strm_.next_in = const_cast<char*>(next);
    strm_.avail_in = static_cast<unsigned>(left);
    strm_.next_out = buffer_.data();
    strm_.avail_out = static_cast<unsigned>(buffer_.size());
    const int rc = BZ2_bzDecompress(&strm_);
    r.taken = left - strm_.avail_in;
    r.produced = buffer_.size() - strm_.avail_out;
    consumed_ += r.taken;
    if (rc != BZ_OK && rc != BZ_STREAM_END) {
        failureOffset_ = streamStart_;
        stop(rc);
        r.ok = false;
        return r;
    }
    if (r.produced > 0 && !consumer_.write(buffer_.data(), r.produced)) {
        // BZ_OK with stopped_ set marks a refusal by the consumer, not damaged data.
        stop(BZ_OK);
        r.ok = false;
        return r;
    }
    if (ledger_ && r.produced > 0)
        ledger_->output(buffer_.data(), r.produced);
    if (rc == BZ_STREAM_END) {
        // Read while active_ is still set: afterwards the call would return the previous stream's
        // count.
        finishedInput_ = streamInputDelivered();
        BZ2_bzDecompressEnd(&strm_);
        active_ = false;
        r.ended = true;
        if (!consumer_.endStream()) {
            stop(BZ_OK);
            r.ok = false;
        }
    }
    return r;
}

bool SequentialDecoder::feed(const char* data, std::size_t size) {
    if (stopped_)
        return false;
    // With a ledger, decoding stops just past every marker pattern, so that the ledger can
    // tell where the blocks begin.
    pauses_.clear();
    if (ledger_)
        ledger_->scan(data, size, pauses_);
    const std::uint64_t chunkAt = fed_;
    fed_ += size;
    std::size_t pause = 0;
    const char* next = data;
    std::size_t left = size;
    bool outputFull = false;
    // A full buffer may leave output inside libbz2, so the loop goes on even with no input left.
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
        const std::size_t done = size - left;
        // Pauses are offsets in the whole input: with chunkAt 1000, a pause at 1005 and 2 bytes
        // done, this step gets 3 bytes.
        const std::size_t limit =
            pause < pauses_.size() ? static_cast<std::size_t>(pauses_[pause] - chunkAt) - done : left;
        const Step r = step(next, limit);
        if (!r.ok)
            return false;
        next += r.taken;
        left -= r.taken;
        outputFull = !r.ended && r.produced == buffer_.size();
        // The ledger is told only once the output due before the pause is drained; until then
        // steps run with a limit of 0.
        if (!r.ended && !outputFull && pause < pauses_.size() && chunkAt + (size - left) == pauses_[pause]) {
            ledger_->reached();
            ++pause;
            continue;
        }
        // No progress despite input would loop forever.
        if (!r.ended && r.taken == 0 && r.produced == 0 && limit > 0)
            break;
    }
    return true;
}

bool SequentialDecoder::finish() {
    if (stopped_)
        return false;
    // Output the decoder still holds for input it has already taken.
    while (active_) {
        const Step r = step(nullptr, 0);
        if (!r.ok)
            return false;
        if (r.ended)
            return true;
        // status_ stays BZ_OK here; only the false result tells of the cut.
        if (r.produced == 0)
            return false; // the stream was cut short
    }
    return true;
}

} // namespace vantorel::bz2
