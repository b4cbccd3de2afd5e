#include "engine/bz2/InPlaceRun.h"

#include "engine/bz2/Markers.h"

namespace vantorel::bz2 {

InPlaceRun::InPlaceRun(int level, std::uint32_t combined) : combined_(combined) {
    initialised_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    bits_.put('B', 8);
    bits_.put('Z', 8);
    bits_.put('h', 8);
    bits_.put(static_cast<std::uint32_t>('0' + level), 8);
}

InPlaceRun::~InPlaceRun() {
    if (initialised_)
        BZ2_bzDecompressEnd(&stream_);
}

int InPlaceRun::feed(const char* data, std::size_t size, const Sink& out, bool& blockEnded) {
    blockEnded = false;
    stream_.next_in = const_cast<char*>(data);
    stream_.avail_in = static_cast<unsigned>(size);
    for (;;) {
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<unsigned>(buffer_.size());
        const unsigned before = stream_.avail_in;
        const int rc = BZ2_bzDecompress(&stream_);
        inputBytes_ += before - stream_.avail_in;
        const std::size_t produced = buffer_.size() - stream_.avail_out;
        if (produced > 0) {
            blockEnded = true;
            held_.append(buffer_.data(), produced);
        }
        if (rc != BZ_OK) {
            held_.clear();
            return rc == BZ_STREAM_END ? BZ_DATA_ERROR : rc; // the stream's end is never fed
        }
        if (produced == 0 && stream_.avail_in == 0)
            break;
    }
    // libbz2 checks a block's CRC after its output: it is handed on only once that passed.
    const bool taken = held_.empty() || out(held_.data(), held_.size());
    held_.clear();
    if (held_.capacity() > buffer_.size() * 32)
        held_.shrink_to_fit();
    return taken ? BZ_OK : kRefused;
}

void InPlaceRun::blockEnded() {
    combined_ = combineCrc(combined_, blockCrc_);
    atBlockStart_ = true;
}

int InPlaceRun::feedCompleted(const Piece* next, const Sink& out) {
    const std::string bytes = bits_.takeBytes();
    bool ended = false;
    if (!bytes.empty()) {
        if (const int rc = feed(bytes.data(), 1, out, ended); rc != BZ_OK)
            return rc;
        if (ended)
            blockEnded();
    }
    if (next != nullptr && atBlockStart_) {
        // A block ended right before this piece, so its marker is a real one.
        blockCrc_ = static_cast<std::uint32_t>(readBits(next->bytes, next->firstBit + kMarkerBits, 32));
        atBlockStart_ = false;
    }
    if (bytes.size() > 1) {
        if (const int rc = feed(bytes.data() + 1, bytes.size() - 1, out, ended); rc != BZ_OK)
            return rc;
        if (ended)
            blockEnded();
    }
    return BZ_OK;
}

int InPlaceRun::add(const Piece& piece, const Sink& out) {
    if (!initialised_)
        return BZ_MEM_ERROR;
    if (!piece.hasBlock())
        return BZ_OK;
    bits_.append(piece.bytes, piece.firstBit, piece.firstBit + piece.bitLength);
    return feedCompleted(&piece, out);
}

int InPlaceRun::end(const Sink& out) {
    if (!initialised_)
        return BZ_MEM_ERROR;
    // The end marker completes the last block's bytes; its CRC is not fed, so libbz2 does
    // not compare a combined CRC of its own: the caller compares ours.
    bits_.put(static_cast<std::uint32_t>(kEndMagic >> 24), 24);
    bits_.put(static_cast<std::uint32_t>(kEndMagic & 0xFFFFFFu), 24);
    return feedCompleted(nullptr, out);
}

} // namespace vantorel::bz2
