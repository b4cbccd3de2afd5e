#pragma once
// Decodes bzip2 streams, back to back, as their bytes arrive, and hands the decoded bytes
// on in order. With more than one thread, blocks are decoded on a pool of that many
// threads; with one, the streams are decoded in place with libbz2.
#include "engine/bz2/DecodeConsumer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantorel::bz2 {

class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    // Takes the next bytes. False once decoding has stopped: a decoder error (status()) or
    // a consumer that refused. Waits only when the pieces in flight reach their bound.
    virtual bool feed(const char* data, std::size_t size) = 0;
    // The input is complete: delivers the rest. True when the input ended at a stream
    // boundary and nothing failed.
    virtual bool finish() = 0;
    // Decoding has stopped: feed() or finish() returned false for an error or a refusal.
    virtual bool stopped() const = 0;
    // BZ_OK, or the libbz2 status that stopped decoding.
    virtual int status() const = 0;
    // With BZ_DATA_ERROR_MAGIC: how many input bytes came before the stream that did not
    // begin as bzip2.
    virtual std::uint64_t failureOffset() const = 0;
    // Input bytes up to the end of the output delivered so far, counted from the start of
    // the current stream; after a stream's end, that stream's whole length.
    virtual std::uint64_t streamInputDelivered() const = 0;
    // Bytes handed to libbz2 so far, counting every decoding again: the work done.
    virtual std::uint64_t libraryInput() const = 0;
};

// threads <= 1: in place; otherwise a pool of `threads` decoding threads. `findBlocks`: the
// consumer hears of every block start (the pool always tells it).
std::unique_ptr<StreamDecoder> makeStreamDecoder(unsigned threads, DecodeConsumer& consumer, bool findBlocks = false);
// The rest of one stream from the block at `from` (the input begins with the byte that
// holds it), decoded on a pool of `threads` (at least one) decoding threads.
std::unique_ptr<StreamDecoder> makeResumedDecoder(unsigned threads, DecodeConsumer& consumer, const ResumePoint& from);

} // namespace vantorel::bz2
