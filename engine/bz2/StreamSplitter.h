#pragma once
// Cuts arriving bzip2 streams, back to back, into pieces at every marker, and decides
// where each stream ends. The pieces go to a handler in input order; decoding them tells
// real boundaries from marker patterns inside compressed data.
#include "engine/bz2/MarkerScanner.h"
#include "engine/bz2/Piece.h"
#include "engine/bz2/ResumePoint.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::bz2 {

class StreamSplitter {
public:
    using Handler = std::function<void(Piece&&)>;
    explicit StreamSplitter(Handler handler) : handler_(std::move(handler)) {}

    // Before any input: the input begins with the byte that holds the block at `from`,
    // inside a stream that began at offset 0. Markers before the block are not boundaries.
    void resumeAt(const ResumePoint& from);
    // Takes the next bytes of input. Stops handing out pieces after a failure piece.
    void feed(const unsigned char* data, std::size_t size);
    // The input is complete. Hands out what the rest decides. Returns true when the input
    // ended at a stream boundary (or held nothing).
    bool finish();

    bool failed() const { return state_ == State::Failed; }

private:
    enum class State { Header, Body, Failed };

    bool step(bool finishing);
    bool stepHeader(bool finishing);
    bool stepBody();
    bool resolveEnd(bool finishing);
    void emitPiece(std::uint64_t endBit, Piece::End end);
    void fail(int status, std::uint64_t offset);
    void dropBefore(std::uint64_t bit);
    // The input held, from byte bufStart_ on.
    std::string_view held() const { return std::string_view(buf_).substr(head_); }
    unsigned char byteAt(std::uint64_t offset) const { return static_cast<unsigned char>(held()[offset - bufStart_]); }
    std::uint64_t bytesHeld() const { return bufStart_ + buf_.size() - head_; }

    Handler handler_;
    MarkerScanner scanner_;
    std::vector<Marker> found_;
    std::deque<Marker> markers_; // found but not yet taken
    std::string buf_;            // input from byte bufStart_ on, after head_ bytes let go
    std::size_t head_ = 0;
    std::uint64_t bufStart_ = 0;
    State state_ = State::Header;
    std::uint64_t streamStart_ = 0; // byte offset of the current stream
    int level_ = 9;
    std::uint64_t pieceBegin_ = 0; // bit offset of the piece being gathered
    bool firstMarker_ = true;      // the stream's first marker has not been seen
    bool endPending_ = false;      // an end-of-stream pattern at endBit_ waits for what follows
    std::uint64_t endBit_ = 0;
    int statusAfterEnd_ = 0; // what follows a possible end that is no stream start
};

} // namespace vantorel::bz2
