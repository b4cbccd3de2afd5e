#pragma once
// Receives decoded bytes in input order, and the end of each stream.
#include "engine/bz2/ResumePoint.h"

#include <cstddef>

namespace vantorel::bz2 {

class DecodeConsumer {
public:
    virtual ~DecodeConsumer() = default;
    // The next decoded bytes of the current stream; false stops decoding.
    virtual bool write(const char* data, std::size_t size) = 0;
    // The current stream ended with its checks passed; false stops decoding.
    virtual bool endStream() = 0;
    // Every byte before `next` has been written: decoding can start again there.
    virtual void blockBoundary(const ResumePoint& next) { (void)next; }
};

} // namespace vantorel::bz2
