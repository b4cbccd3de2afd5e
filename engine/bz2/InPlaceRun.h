#pragma once
// The rest of one stream decoded in place with libbz2, piece after piece from a block's
// start on: for a stream whose marker patterns inside blocks would make joining pieces and
// decoding them again cost more than the stream is long. A block's output is held until
// its CRC passed (at most what one block decodes to). Every piece's bits are fed once.
// Each real block ends where a piece ends, and libbz2 hands out a block only once its
// last bit has been read, so the output of one feed is one whole block or nothing; that
// tells where the blocks end, whose CRCs make up the stream's combined CRC.
#include "engine/bz2/BitString.h"
#include "engine/bz2/Piece.h"

#include <bzlib.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vantorel::bz2 {

class InPlaceRun {
public:
    using Sink = std::function<bool(const char*, std::size_t)>;
    // Returned when the sink refused the output.
    static constexpr int kRefused = 100;

    // `combined`: the stream's combined CRC over the blocks before the first piece.
    InPlaceRun(int level, std::uint32_t combined);
    ~InPlaceRun();
    InPlaceRun(const InPlaceRun&) = delete;
    InPlaceRun& operator=(const InPlaceRun&) = delete;

    // The next piece of the stream (the first one begins a block). BZ_OK, libbz2's error,
    // or kRefused.
    int add(const Piece& piece, const Sink& out);
    // The stream's end follows the last piece added: its last block is handed out.
    int end(const Sink& out);

    std::uint32_t combined() const { return combined_; }
    // Bytes handed to libbz2 so far.
    std::uint64_t inputBytes() const { return inputBytes_; }

private:
    // Feeds `size` bytes and hands out all the output they give; `blockEnded` tells whether
    // a block was completed.
    int feed(const char* data, std::size_t size, const Sink& out, bool& blockEnded);
    // Feeds the completed bytes: the first one alone (it may end the previous piece's
    // block), then the rest.
    int feedCompleted(const Piece* next, const Sink& out);
    void blockEnded();

    bz_stream stream_{};
    bool initialised_ = false;
    BitString bits_;
    std::string buffer_ = std::string(65536, '\0');
    std::string held_; // a block's output until libbz2 has checked its CRC
    std::uint32_t combined_;
    std::uint32_t blockCrc_ = 0;
    bool atBlockStart_ = true;
    std::uint64_t inputBytes_ = 0;
};

} // namespace vantorel::bz2
