#include "engine/bz2/ParallelDecoder.h"

#include "engine/bz2/Markers.h"

#include <bzlib.h>

namespace vantorel::bz2 {

ParallelDecoder::ParallelDecoder(unsigned threads, DecodeConsumer& consumer)
    : consumer_(consumer), inFlightLimit_(2 * static_cast<std::size_t>(threads) + 2),
      splitter_([this](Piece&& piece) { take(std::move(piece)); }), pool_(threads) {}

ParallelDecoder::ParallelDecoder(unsigned threads, DecodeConsumer& consumer, const ResumePoint& from)
    : ParallelDecoder(threads, consumer) {
    splitter_.resumeAt(from);
    combined_ = from.combined;
    output_ = from.output;
    delivered_ = from.byte();
}

bool ParallelDecoder::feed(const char* data, std::size_t size) {
    if (stopped_)
        return false;
    splitter_.feed(reinterpret_cast<const unsigned char*>(data), size);
    if (splitter_.failed())
        deliverAll(false); // the failure is reported with the bytes that caused it
    else
        deliverReady(false);
    return !stopped_;
}

bool ParallelDecoder::finish() {
    if (stopped_)
        return false;
    const bool whole = splitter_.finish();
    deliverAll(true);
    return whole && !stopped_ && !cut_ && jobs_.empty();
}

void ParallelDecoder::take(Piece&& piece) {
    if (stopped_)
        return;
    auto job = std::make_shared<DecodeJob>();
    job->piece = std::move(piece);
    if (job->piece.failure != 0 || !job->piece.hasBlock())
        job->done.store(true);
    else
        pool_.submit(job);
    jobs_.push_back(std::move(job));
    while (jobs_.size() > inFlightLimit_ && !stopped_) {
        deliverReady(false);
        if (jobs_.size() > inFlightLimit_ && !stopped_)
            pool_.wait(*jobs_.front());
    }
}

void ParallelDecoder::deliverAll(bool finishing) {
    while (!jobs_.empty() && !stopped_ && !cut_) {
        pool_.wait(*jobs_.front());
        const auto before = jobs_.size();
        const auto* front = jobs_.front().get();
        deliverReady(finishing);
        if (!jobs_.empty() && jobs_.size() == before && jobs_.front().get() == front &&
            jobs_.front()->done.load(std::memory_order_acquire))
            break; // a failed piece waits for input that will not come in this call
    }
}

void ParallelDecoder::deliverReady(bool finishing) {
    while (!jobs_.empty() && !stopped_) {
        DecodeJob& job = *jobs_.front();
        if (job.piece.failure != 0) {
            stop(job.piece.failure, job.piece.failureOffset);
            return;
        }
        if (!job.done.load(std::memory_order_acquire))
            return;
        if (job.result.status != BZ_OK) {
            if (job.piece.end == Piece::End::StreamEnd) {
                stop(job.result.status); // the block before a confirmed stream end is damaged
                return;
            }
            if (jobs_.size() < 2) {
                if (finishing) {
                    // The input ended inside this piece. Cut short, unless its bits are
                    // already wrong, which decoding in place reports as it reads them.
                    if (!redecoder_)
                        redecoder_ = std::make_unique<BlockDecoder>();
                    if (const int status = redecoder_->statusWhereInputEnds(job.piece); status != BZ_OK) {
                        stop(status);
                        return;
                    }
                    cut_ = true;
                }
                return;
            }
            if (!joinFront())
                return;
            continue;
        }
        if (job.piece.hasBlock()) {
            if (!deliverBlock(job))
                return;
            combined_ = combineCrc(combined_, job.result.crc);
        }
        delivered_ = job.piece.inputEnd - job.piece.streamStart;
        if (job.piece.end == Piece::End::Block) {
            // The block decoded whole up to the next one's marker: a real boundary.
            consumer_.blockBoundary(
                {job.piece.endBit - job.piece.streamStart * 8, job.piece.level, combined_, output_});
        } else if (job.piece.end == Piece::End::Cut) {
            cut_ = true;
        } else if (job.piece.end != Piece::End::Block) {
            if (combined_ != job.piece.streamCrc) {
                stop(BZ_DATA_ERROR);
                return;
            }
            combined_ = 0;
            output_ = 0;
            delivered_ = job.piece.endOffset - job.piece.streamStart; // until the next stream shows
            if (!consumer_.endStream()) {
                stop(BZ_OK);
                return;
            }
            if (job.piece.end == Piece::End::MaybeStreamEnd) {
                // A real end, and what follows is no bzip2 stream.
                stop(job.piece.statusAfterEnd, job.piece.endOffset);
                return;
            }
        }
        jobs_.pop_front();
    }
}

bool ParallelDecoder::deliverBlock(DecodeJob& job) {
    if (!job.result.overflow) {
        output_ += job.result.output.size();
        if (job.result.output.empty() || consumer_.write(job.result.output.data(), job.result.output.size()))
            return true;
        stop(BZ_OK);
        return false;
    }
    if (!redecoder_)
        redecoder_ = std::make_unique<BlockDecoder>();
    const int rc = redecoder_->decodeTo(job.piece, [this](const char* data, std::size_t size) {
        output_ += size;
        return consumer_.write(data, size);
    });
    if (rc == BZ_OK)
        return true;
    stop(rc == BlockDecoder::kRefused ? BZ_OK : rc);
    return false;
}

// The front piece did not decode: it ends at a marker pattern inside its block, so it
// takes in the next piece and is decoded again.
bool ParallelDecoder::joinFront() {
    DecodeJob& front = *jobs_[0];
    const DecodeJob& next = *jobs_[1];
    const int status = front.result.status;
    if (next.piece.failure != 0 || front.piece.bitLength + next.piece.bitLength > maxBlockBits(front.piece.level)) {
        stop(status);
        return false;
    }
    auto joined = std::make_shared<DecodeJob>();
    Piece& piece = joined->piece;
    piece = next.piece;
    const auto keep = static_cast<std::size_t>((front.piece.firstBit + front.piece.bitLength) / 8);
    piece.bytes.assign(front.piece.bytes, 0, keep);
    piece.bytes += next.piece.bytes;
    piece.firstBit = front.piece.firstBit;
    piece.bitLength = front.piece.bitLength + next.piece.bitLength;
    jobs_.pop_front();
    jobs_.front() = joined;
    pool_.submit(std::move(joined));
    return true;
}

void ParallelDecoder::stop(int status, std::uint64_t offset) {
    stopped_ = true;
    status_ = status;
    failureOffset_ = offset;
    jobs_.clear();
}

} // namespace vantorel::bz2
