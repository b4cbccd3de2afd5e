#include "engine/bz2/StreamSplitter.h"

#include "engine/bz2/BitString.h"
#include "engine/bz2/Markers.h"

#include <bzlib.h>

#include <algorithm>

namespace vantorel::bz2 {

namespace {

constexpr char kSignature[] = "BZh";
// The first bytes of each marker when it begins on a byte boundary.
constexpr unsigned char kBlockBytes[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
constexpr unsigned char kEndBytes[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
// Stream header (4 bytes) and the first marker (6 bytes): enough to tell a stream's start.
constexpr std::uint64_t kStartBytes = 10;

bool headerByteFits(std::uint64_t i, unsigned char b) {
    if (i < 3)
        return b == static_cast<unsigned char>(kSignature[i]);
    return b >= '1' && b <= '9';
}

} // namespace

void StreamSplitter::resumeAt(const ResumePoint& from) {
    bufStart_ = from.byte();
    scanner_.startAt(bufStart_);
    streamStart_ = 0;
    level_ = from.level;
    state_ = State::Body;
    pieceBegin_ = from.bit;
    firstMarker_ = true;
    endPending_ = false;
}

void StreamSplitter::feed(const unsigned char* data, std::size_t size) {
    if (state_ == State::Failed || size == 0)
        return;
    buf_.append(reinterpret_cast<const char*>(data), size);
    scanner_.scan(data, size, found_);
    markers_.insert(markers_.end(), found_.begin(), found_.end());
    found_.clear();
    while (step(false)) {
    }
}

bool StreamSplitter::finish() {
    while (step(true)) {
    }
    // The last block may be whole even when its end marker is not.
    if (state_ == State::Body && !firstMarker_ && bytesHeld() * 8 > pieceBegin_ + kMarkerAndCrcBits) {
        emitPiece(bytesHeld() * 8, Piece::End::Cut);
        pieceBegin_ = bytesHeld() * 8;
    }
    return state_ == State::Header && bytesHeld() == streamStart_;
}

bool StreamSplitter::step(bool finishing) {
    switch (state_) {
    case State::Header:
        return stepHeader(finishing);
    case State::Body:
        return endPending_ ? resolveEnd(finishing) : stepBody();
    case State::Failed:
        return false;
    }
    return false;
}

bool StreamSplitter::stepHeader(bool) {
    const auto have = std::min<std::uint64_t>(bytesHeld() - streamStart_, 4);
    for (std::uint64_t i = 0; i < have; ++i) {
        if (!headerByteFits(i, byteAt(streamStart_ + i))) {
            fail(BZ_DATA_ERROR_MAGIC, streamStart_);
            return false;
        }
    }
    if (have < 4)
        return false;
    level_ = byteAt(streamStart_ + 3) - '0';
    state_ = State::Body;
    pieceBegin_ = (streamStart_ + 4) * 8;
    firstMarker_ = true;
    endPending_ = false;
    while (!markers_.empty() && markers_.front().bit < pieceBegin_)
        markers_.pop_front();
    dropBefore(pieceBegin_);
    return true;
}

bool StreamSplitter::stepBody() {
    if (markers_.empty()) {
        const auto scanned = scanner_.bitsScanned();
        // The stream's first marker would have been found by now.
        if ((firstMarker_ && scanned >= pieceBegin_ + kMarkerBits) || scanned > pieceBegin_ + maxBlockBits(level_))
            fail(BZ_DATA_ERROR, streamStart_);
        return false;
    }
    const Marker m = markers_.front();
    markers_.pop_front();
    if (m.bit < pieceBegin_)
        return true;
    if (firstMarker_) {
        if (m.bit != pieceBegin_) {
            fail(BZ_DATA_ERROR, streamStart_);
            return false;
        }
        firstMarker_ = false;
    } else if (m.bit < pieceBegin_ + kMarkerAndCrcBits) {
        return true; // inside the piece's own marker and CRC: never a boundary
    } else if (m.kind == Marker::Kind::Block) {
        emitPiece(m.bit, Piece::End::Block);
        pieceBegin_ = m.bit;
        dropBefore(pieceBegin_);
        return true;
    }
    if (m.kind == Marker::Kind::StreamEnd) {
        endPending_ = true;
        endBit_ = m.bit;
    }
    return true;
}

// An end-of-stream pattern at endBit_: a real end when a stream starts right after it (or
// the input ends there); otherwise the decoding of the pieces decides.
bool StreamSplitter::resolveEnd(bool finishing) {
    const std::uint64_t end = (endBit_ + kMarkerAndCrcBits + 7) / 8;
    const std::uint64_t held = bytesHeld();
    if (held < end + kStartBytes && !finishing)
        return false;
    if (held < end) {
        // The input stops inside the trailer: the block before it may still be whole.
        endPending_ = false;
        if (endBit_ > pieceBegin_)
            emitPiece(endBit_, Piece::End::Block);
        pieceBegin_ = endBit_;
        markers_.clear();
        return false;
    }
    const auto avail = std::min(held - end, kStartBytes);
    const unsigned char* marker = avail > 4 && byteAt(end + 4) == kEndBytes[0] ? kEndBytes : kBlockBytes;
    bool startFits = true;
    for (std::uint64_t i = 0; i < avail && startFits; ++i)
        startFits = i < 4 ? headerByteFits(i, byteAt(end + i)) : byteAt(end + i) == marker[i - 4];
    endPending_ = false;
    if (startFits) {
        emitPiece(endBit_, Piece::End::StreamEnd);
        // No marker of the old stream can be a boundary of the new one.
        state_ = State::Header;
        streamStart_ = end;
        while (!markers_.empty() && markers_.front().bit < end * 8)
            markers_.pop_front();
        return true;
    }
    const bool headerFits = avail >= 4 && headerByteFits(0, byteAt(end)) && headerByteFits(1, byteAt(end + 1)) &&
                            headerByteFits(2, byteAt(end + 2)) && headerByteFits(3, byteAt(end + 3));
    statusAfterEnd_ = headerFits ? BZ_DATA_ERROR : BZ_DATA_ERROR_MAGIC;
    const bool onlyEnd = endBit_ == pieceBegin_;
    emitPiece(endBit_, Piece::End::MaybeStreamEnd);
    if (onlyEnd) {
        // An empty stream's end cannot be a pattern inside data: nothing that follows is a stream.
        state_ = State::Failed;
        markers_.clear();
        buf_.clear();
        head_ = 0;
        return false;
    }
    pieceBegin_ = endBit_;
    dropBefore(pieceBegin_);
    return true;
}

void StreamSplitter::emitPiece(std::uint64_t endBit, Piece::End end) {
    Piece piece;
    const auto firstByte = pieceBegin_ / 8;
    const auto lastByte = (endBit + 7) / 8;
    piece.bytes.assign(held(), static_cast<std::size_t>(firstByte - bufStart_),
                       static_cast<std::size_t>(lastByte - firstByte));
    piece.firstBit = static_cast<unsigned>(pieceBegin_ % 8);
    piece.bitLength = endBit - pieceBegin_;
    piece.level = level_;
    piece.end = end;
    piece.streamStart = streamStart_;
    piece.inputEnd = lastByte;
    piece.endBit = endBit;
    if (end == Piece::End::StreamEnd || end == Piece::End::MaybeStreamEnd) {
        piece.streamCrc = static_cast<std::uint32_t>(
            readBits(held(), endBit - bufStart_ * 8 + kMarkerBits, kMarkerAndCrcBits - kMarkerBits));
        piece.endOffset = (endBit + kMarkerAndCrcBits + 7) / 8;
        piece.statusAfterEnd = end == Piece::End::MaybeStreamEnd ? statusAfterEnd_ : BZ_OK;
    }
    handler_(std::move(piece));
}

void StreamSplitter::fail(int status, std::uint64_t offset) {
    Piece piece;
    piece.failure = status;
    piece.failureOffset = offset;
    state_ = State::Failed;
    markers_.clear();
    buf_.clear();
    head_ = 0;
    handler_(std::move(piece));
}

void StreamSplitter::dropBefore(std::uint64_t bit) {
    const auto byte = bit / 8;
    if (byte <= bufStart_)
        return;
    head_ += static_cast<std::size_t>(byte - bufStart_);
    bufStart_ = byte;
    // Bytes let go are removed once they are the larger part: linear in the input however
    // large the pieces it arrives in.
    if (head_ > buf_.size() / 2) {
        buf_.erase(0, head_);
        head_ = 0;
    }
}

} // namespace vantorel::bz2
