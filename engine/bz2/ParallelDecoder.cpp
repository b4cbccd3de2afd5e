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
    else if (inPlace_)
        job->deferred = true; // decoded in place unless its stream ends first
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
        if (!jobs_.front()->deferred)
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
        if (inPlace_) {
            if (!deliverInPlace(job.piece) || !endPiece(job.piece))
                return;
            jobs_.pop_front();
            continue;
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
            if (++joins_ > kJoinsBeforeInPlace) {
                // Marker patterns keep cutting this block: decode the rest of the stream in
                // place, from this block on.
                inPlace_ = std::make_unique<InPlaceRun>(job.piece.level, combined_);
                continue;
            }
            if (!joinFront())
                return;
            continue;
        }
        if (job.piece.hasBlock()) {
            if (!deliverBlock(job))
                return;
            combined_ = combineCrc(combined_, job.result.crc);
            joins_ = 0;
        }
        if (!endPiece(job.piece))
            return;
        jobs_.pop_front();
    }
}

bool ParallelDecoder::endPiece(const Piece& piece) {
    delivered_ = piece.inputEnd - piece.streamStart;
    if (piece.end == Piece::End::Cut) {
        cut_ = true;
        return true;
    }
    if (piece.end == Piece::End::Block) {
        // The block decoded whole up to the next one's marker: a real boundary. While a
        // stream is decoded in place its blocks are not told one by one.
        if (!inPlace_)
            consumer_.blockBoundary({piece.endBit - piece.streamStart * 8, piece.level, combined_, output_});
        return true;
    }
    if (inPlace_ && piece.end == Piece::End::MaybeStreamEnd)
        return true; // an end pattern inside a block: libbz2 reads on through it
    if (inPlace_) {
        const int rc =
            inPlace_->end([this](const char* data, std::size_t size) {
            output_ += size;
            return consumer_.write(data, size);
        });
        combined_ = inPlace_->combined();
        leaveInPlace();
        if (rc != BZ_OK) {
            stop(rc == InPlaceRun::kRefused ? BZ_OK : rc);
            return false;
        }
    }
    joins_ = 0;
    if (combined_ != piece.streamCrc) {
        stop(BZ_DATA_ERROR);
        return false;
    }
    combined_ = 0;
    output_ = 0;
    delivered_ = piece.endOffset - piece.streamStart; // until the next stream shows
    if (!consumer_.endStream()) {
        stop(BZ_OK);
        return false;
    }
    if (piece.end == Piece::End::MaybeStreamEnd) {
        // A real end, and what follows is no bzip2 stream.
        stop(piece.statusAfterEnd, piece.endOffset);
        return false;
    }
    return true;
}

bool ParallelDecoder::deliverInPlace(const Piece& piece) {
    const int rc =
        inPlace_->add(piece, [this](const char* data, std::size_t size) {
            output_ += size;
            return consumer_.write(data, size);
        });
    if (rc == BZ_OK)
        return true;
    stop(rc == InPlaceRun::kRefused ? BZ_OK : rc);
    return false;
}

// The stream decoded in place has ended: the pieces after it go to the pool again.
void ParallelDecoder::leaveInPlace() {
    inPlaceInput_ += inPlace_->inputBytes();
    inPlace_.reset();
    for (auto& job : jobs_)
        if (job->deferred) {
            job->deferred = false;
            pool_.submit(job);
        }
}

std::uint64_t ParallelDecoder::libraryInput() const {
    return pool_.inputBytes() + (redecoder_ ? redecoder_->inputBytes() : 0) + inPlaceInput_ +
           (inPlace_ ? inPlace_->inputBytes() : 0);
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
    if (inPlace_) {
        inPlaceInput_ += inPlace_->inputBytes();
        inPlace_.reset();
    }
    stopped_ = true;
    status_ = status;
    failureOffset_ = offset;
    jobs_.clear();
}

} // namespace vantorel::bz2
