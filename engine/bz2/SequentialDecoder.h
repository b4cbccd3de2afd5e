#pragma once
// One libbz2 stream decoding the input in place, stream after stream. With a ledger it
// also learns where the blocks begin, and tells the consumer (blockBoundary).
#include "engine/bz2/BlockLedger.h"
#include "engine/bz2/StreamDecoder.h"

#include <bzlib.h>

#include <memory>
#include <string>
#include <vector>

namespace vantorel::bz2 {

class SequentialDecoder final : public StreamDecoder {
public:
    explicit SequentialDecoder(DecodeConsumer& consumer, bool findBlocks = false)
        : consumer_(consumer), ledger_(findBlocks ? std::make_unique<BlockLedger>(consumer) : nullptr) {}
    ~SequentialDecoder() override;

    bool feed(const char* data, std::size_t size) override;
    bool finish() override;
    bool stopped() const override { return stopped_; }
    int status() const override { return status_; }
    std::uint64_t failureOffset() const override { return failureOffset_; }
    std::uint64_t streamInputDelivered() const override;
    std::uint64_t libraryInput() const override { return consumed_; }

private:
    struct Step {
        std::size_t taken = 0;    // input bytes
        std::size_t produced = 0; // output bytes, handed on
        bool ended = false;       // the stream ended (and was closed)
        bool ok = true;           // false: decoding stopped
    };
    // One libbz2 call on `left` bytes at `next`, its output handed on.
    Step step(const char* next, std::size_t left);
    void stop(int status);

    DecodeConsumer& consumer_;
    std::unique_ptr<BlockLedger> ledger_;
    std::vector<std::uint64_t> pauses_; // of the input being fed: where the ledger looks
    std::uint64_t fed_ = 0;             // input bytes fed so far
    bz_stream strm_{};
    bool active_ = false; // a stream has begun and not ended
    bool stopped_ = false;
    int status_ = BZ_OK;
    std::uint64_t failureOffset_ = 0;
    std::uint64_t consumed_ = 0;      // input bytes taken by the decoder
    std::uint64_t streamStart_ = 0;   // where the current stream began
    std::uint64_t finishedInput_ = 0; // the input of the last stream that ended
    std::string buffer_ = std::string(65536, '\0');
};

} // namespace vantorel::bz2
