#include "engine/bz2/StreamDecoder.h"

#include "engine/bz2/ParallelDecoder.h"
#include "engine/bz2/SequentialDecoder.h"

#include <sched.h>

#include <thread>

namespace vantorel::bz2 {

std::unique_ptr<StreamDecoder> makeStreamDecoder(unsigned threads, DecodeConsumer& consumer, bool findBlocks) {
    if (threads <= 1)
        return std::make_unique<SequentialDecoder>(consumer, findBlocks);
    return std::make_unique<ParallelDecoder>(threads, consumer);
}

std::unique_ptr<StreamDecoder> makeResumedDecoder(unsigned threads, DecodeConsumer& consumer, const ResumePoint& from) {
    return std::make_unique<ParallelDecoder>(std::max(threads, 1u), consumer, from);
}

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace vantorel::bz2
