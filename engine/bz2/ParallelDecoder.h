#pragma once
// Decodes the blocks of arriving bzip2 streams on a pool of threads. The calling thread
// only cuts the input into pieces at the markers, hands them to the pool and delivers
// finished blocks in order; it waits only when the pieces in flight reach their bound.
// A piece that does not decode is joined with the next one (a marker pattern inside a
// block cut it), up to the largest size a block can take. After a few joins for one block
// the rest of that stream is decoded in place, so that a stream full of marker patterns
// costs no more than its length.
#include "engine/bz2/BlockDecoder.h"
#include "engine/bz2/DecodePool.h"
#include "engine/bz2/InPlaceRun.h"
#include "engine/bz2/StreamDecoder.h"
#include "engine/bz2/StreamSplitter.h"

#include <deque>
#include <memory>

namespace vantorel::bz2 {

class ParallelDecoder final : public StreamDecoder {
public:
    ParallelDecoder(unsigned threads, DecodeConsumer& consumer);
    // Decodes the rest of a stream from a block: the input begins with the byte that holds
    // the block's first bit, and the CRC of the blocks before it is carried on.
    ParallelDecoder(unsigned threads, DecodeConsumer& consumer, const ResumePoint& from);

    bool feed(const char* data, std::size_t size) override;
    bool finish() override;
    bool stopped() const override { return stopped_; }
    int status() const override { return status_; }
    std::uint64_t failureOffset() const override { return failureOffset_; }
    std::uint64_t streamInputDelivered() const override { return delivered_; }
    std::uint64_t libraryInput() const override;

    // Joins within one block after which the rest of its stream is decoded in place.
    static constexpr int kJoinsBeforeInPlace = 3;

private:
    void take(Piece&& piece);
    // Delivers every piece at the front that is ready. With `finishing`, a failed piece
    // with nothing left to join ends the input as cut short.
    void deliverReady(bool finishing);
    // Delivers everything, waiting for the pool.
    void deliverAll(bool finishing);
    bool deliverBlock(DecodeJob& job);
    bool joinFront();
    // In place: feeds the piece; false when decoding stopped.
    bool deliverInPlace(const Piece& piece);
    // After the front piece's block: its stream's end, or the input's. False when stopped.
    bool endPiece(const Piece& piece);
    void leaveInPlace();
    void stop(int status, std::uint64_t offset = 0);

    DecodeConsumer& consumer_;
    std::size_t inFlightLimit_;
    StreamSplitter splitter_;
    std::deque<std::shared_ptr<DecodeJob>> jobs_; // in input order
    std::unique_ptr<BlockDecoder> redecoder_;     // for blocks larger than the output cap
    std::unique_ptr<InPlaceRun> inPlace_;         // the rest of the current stream, in place
    int joins_ = 0;                               // of the front block
    std::uint64_t inPlaceInput_ = 0;              // of the in-place runs that ended
    std::uint32_t combined_ = 0;                  // the current stream's CRC so far
    std::uint64_t delivered_ = 0;
    std::uint64_t output_ = 0; // decoded bytes of the current stream delivered
    bool stopped_ = false;
    bool cut_ = false; // the input ended inside a piece that did not decode
    int status_ = 0;
    std::uint64_t failureOffset_ = 0;
    DecodePool pool_; // last: its threads stop before the jobs go
};

} // namespace vantorel::bz2
