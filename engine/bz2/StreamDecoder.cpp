/*
 * Chooses the implementation behind the StreamDecoder interface and hands its ownership to the
 * caller.
 */
#include "engine/bz2/StreamDecoder.h"

#include "engine/bz2/ParallelDecoder.h"
#include "engine/bz2/SequentialDecoder.h"

#include <algorithm>

namespace vantorel::bz2 {

std::unique_ptr<StreamDecoder> makeStreamDecoder(unsigned threads, DecodeConsumer& consumer, bool findBlocks) {
    if (threads <= 1)
        return std::make_unique<SequentialDecoder>(consumer, findBlocks);
    return std::make_unique<ParallelDecoder>(threads, consumer);
}

std::unique_ptr<StreamDecoder> makeResumedDecoder(unsigned threads, DecodeConsumer& consumer, const ResumePoint& from) {
    // A count of 0 is raised to 1; even one thread gets the pool decoder here, never the
    // sequential one.
    return std::make_unique<ParallelDecoder>(std::max(threads, 1u), consumer, from);
}

} // namespace vantorel::bz2
