#pragma once
// Learns where the blocks of one bzip2 stream begin while libbz2 decodes it in place.
// libbz2 hands a block's bytes out only once it has read the block's last bit, so when it
// has taken the input up to the end of a marker pattern and given out all it could, the
// output holds whole blocks. A pattern is a real block start when the output since the
// previous real start is not empty and has the CRC stored after that start's marker;
// a pattern inside compressed data never passes that test.
#include "engine/bz2/BlockCrc.h"
#include "engine/bz2/DecodeConsumer.h"
#include "engine/bz2/MarkerScanner.h"
#include "engine/bz2/ResumePoint.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vantorel::bz2 {

class BlockLedger {
public:
    // Real block starts go to `consumer.blockBoundary`.
    explicit BlockLedger(DecodeConsumer& consumer) : consumer_(consumer) {}

    // Scans the next input bytes. Appends to `pauses` the input offsets (counted from the
    // stream's first byte) just past each marker pattern that ends in them: the decoder
    // stops there, gives out all it can, and then reached() is called.
    void scan(const char* data, std::size_t size, std::vector<std::uint64_t>& pauses);
    // Decoded bytes as they are handed on.
    void output(const char* data, std::size_t size);
    // The decoder has taken the input up to the next pause and given out all it could.
    void reached();

private:
    struct Candidate {
        std::uint64_t bit = 0;
        bool block = true; // else the end-of-stream pattern
        bool crcKnown = false;
        std::uint32_t crc = 0;
    };
    struct Start {
        Candidate at;
        std::uint64_t output = 0;
        std::uint32_t combined = 0; // of the blocks before
    };

    DecodeConsumer& consumer_;
    MarkerScanner scanner_;
    std::vector<Marker> found_;
    std::deque<Candidate> waiting_; // found, not yet reached
    std::string tail_;              // the last input bytes, for the CRCs after markers
    std::uint64_t scanned_ = 0;     // input bytes scanned
    int level_ = 0;                 // 0 until the header is read
    bool haveStart_ = false;
    bool ended_ = false;
    Start start_; // the block being decoded
    BlockCrc crc_;
    std::uint64_t output_ = 0;
};

} // namespace vantorel::bz2
