#pragma once
// One piece on its way through the pool, with what decoding it gave.
#include "engine/bz2/BlockDecoder.h"
#include "engine/bz2/Piece.h"

#include <atomic>

namespace vantorel::bz2 {

struct DecodeJob {
    Piece piece;
    BlockResult result;
    std::atomic<bool> done{false}; // result is final; set by the pool's thread
    bool deferred = false;         // not handed to the pool (yet): the stream is decoded in place
};

} // namespace vantorel::bz2
