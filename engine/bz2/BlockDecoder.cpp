#include "engine/bz2/BlockDecoder.h"

#include "engine/bz2/BlockCrc.h"
#include "engine/bz2/Markers.h"

#include <bzlib.h>

#include <algorithm>
#include <array>

namespace vantorel::bz2 {

namespace {

constexpr std::size_t kPart = 65536;

} // namespace

bool BlockDecoder::wrap(const Piece& piece) {
    if (piece.bitLength < kMarkerAndCrcBits || readBits(piece.bytes, piece.firstBit, kMarkerBits) != kBlockMagic)
        return false;
    const auto crc = static_cast<std::uint32_t>(readBits(piece.bytes, piece.firstBit + kMarkerBits, 32));
    wrapBeginning(piece);
    stream_.put(static_cast<std::uint32_t>(kEndMagic >> 24), 24);
    stream_.put(static_cast<std::uint32_t>(kEndMagic & 0xFFFFFFu), 24);
    stream_.put(crc, 32);
    stream_.pad();
    return true;
}

// Feeds the wrapped piece to libbz2; sink(data, size) takes each part of the output and
// returns false to stop.
template <typename Sink> int BlockDecoder::run(Sink&& sink) {
    bz_stream s{};
    s.bzalloc = &BlockAllocator::allocate;
    s.bzfree = &BlockAllocator::release;
    s.opaque = &allocator_;
    runUsedAllInput_ = false;
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return BZ_MEM_ERROR;
    const auto& in = stream_.bytes();
    s.next_in = const_cast<char*>(in.data());
    s.avail_in = static_cast<unsigned>(in.size());
    inputBytes_ += in.size();
    scratch_.resize(kPart);
    int status = BZ_OK;
    for (;;) {
        s.next_out = scratch_.data();
        s.avail_out = kPart;
        const int rc = BZ2_bzDecompress(&s);
        const std::size_t produced = kPart - s.avail_out;
        if (produced > 0 && !sink(scratch_.data(), produced)) {
            status = kRefused;
            break;
        }
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
            status = rc;
            break;
        }
        if (rc == BZ_STREAM_END)
            break;
        if (produced == 0 && s.avail_in == 0) {
            status = BZ_DATA_ERROR; // the block runs past the piece: no block ends here
            runUsedAllInput_ = true;
            break;
        }
    }
    BZ2_bzDecompressEnd(&s);
    return status;
}

void BlockDecoder::decode(const Piece& piece, std::size_t cap, BlockResult& result) {
    result = BlockResult{};
    if (!wrap(piece)) {
        result.status = BZ_DATA_ERROR;
        return;
    }
    result.crc = static_cast<std::uint32_t>(readBits(piece.bytes, piece.firstBit + kMarkerBits, 32));
    result.output.reserve(std::min(cap, static_cast<std::size_t>(piece.level) * 100000u + kPart));
    result.status = run([&](const char* data, std::size_t size) {
        if (result.overflow || result.output.size() + size > cap)
            result.overflow = true;
        else
            result.output.append(data, size);
        return true;
    });
    // Cut input: libbz2 outputs a block before it reads the marker after it, so a block
    // whose output matches its CRC is whole even though no marker follows.
    if (piece.end == Piece::End::Cut && result.status != BZ_OK && !result.overflow && !result.output.empty() &&
        BlockCrc::of(result.output) == result.crc)
        result.status = BZ_OK;
    if (result.status != BZ_OK) {
        result.output.clear();
        result.overflow = false;
    } else if (result.overflow) {
        result.output.clear();
        result.output.shrink_to_fit();
    }
}

// The stream header and the piece's whole bytes, with no end: what libbz2 in place would
// have seen when the input stopped.
void BlockDecoder::wrapBeginning(const Piece& piece) {
    stream_.clear();
    stream_.put('B', 8);
    stream_.put('Z', 8);
    stream_.put('h', 8);
    stream_.put(static_cast<std::uint32_t>('0' + piece.level), 8);
    stream_.append(piece.bytes, piece.firstBit, piece.firstBit + piece.bitLength);
}

int BlockDecoder::statusWhereInputEnds(const Piece& piece) {
    if (piece.bitLength < kMarkerBits)
        return BZ_OK; // too short to judge: cut
    wrapBeginning(piece);
    const int status = run([](const char*, std::size_t) { return true; });
    // Input used up without an error: libbz2 would be waiting for more.
    return status == BZ_DATA_ERROR && runUsedAllInput_ ? BZ_OK : status;
}

int BlockDecoder::decodeTo(const Piece& piece, const std::function<bool(const char*, std::size_t)>& out) {
    if (!wrap(piece))
        return BZ_DATA_ERROR;
    return run(out);
}

} // namespace vantorel::bz2
