#pragma once
// Decodes one piece of a stream with libbz2 as a stream of its own: the piece's bits are
// moved behind a stream header of the same block size and followed by an end marker whose
// combined CRC is the block's CRC. libbz2 then checks the block's CRC, and that the block
// ends exactly where the piece ends.
#include "engine/bz2/BitString.h"
#include "engine/bz2/BlockAllocator.h"
#include "engine/bz2/Piece.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vantorel::bz2 {

struct BlockResult {
    int status = 0;        // BZ_OK when the piece is one whole, sound block
    std::uint32_t crc = 0; // the block's CRC
    std::string output;    // the decoded bytes, at most the cap
    bool overflow = false; // more bytes than the cap: decode again to deliver them
};

class BlockDecoder {
public:
    // Returned by decodeTo when the receiver refused the output.
    static constexpr int kRefused = 100;

    void decode(const Piece& piece, std::size_t cap, BlockResult& result);
    // Decodes again, handing the output to `out` part by part.
    int decodeTo(const Piece& piece, const std::function<bool(const char*, std::size_t)>& out);
    // How libbz2 reading the stream in place takes a piece where the input ended: BZ_OK
    // when its bits are a sound beginning of a block (the input was cut short), else the
    // error it reports on them.
    int statusWhereInputEnds(const Piece& piece);

    // Bytes of output kept for a block of `level`: what nearly every block decodes to.
    static std::size_t outputCap(int level) { return static_cast<std::size_t>(level) * 125000u + 65536u; }
    // Bytes handed to libbz2 so far.
    std::uint64_t inputBytes() const { return inputBytes_; }

private:
    bool wrap(const Piece& piece);
    void wrapBeginning(const Piece& piece);
    template <typename Sink> int run(Sink&& sink);

    BlockAllocator allocator_;
    BitString stream_;
    std::string scratch_;
    bool runUsedAllInput_ = false; // the last run stopped for want of input, not for an error
    std::uint64_t inputBytes_ = 0;
};

} // namespace vantorel::bz2
