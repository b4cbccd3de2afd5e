// The launcher's bzip2 decoding of what a file server sends: streams back to back, cut into
// pieces at their block markers and decoded on a pool of threads. Whatever the bytes and
// however they arrive, the pool must agree with libbz2 decoding the same bytes in place:
// the same input is complete for both or for neither, and the streams both finished are
// the same bytes.
//
// Input: one byte choosing how the bytes arrive (0: at once, else pieces of 1 to 8 bytes or
// up to 64 KiB, from that seed), one byte choosing 2 or 3 decoding threads, then the bytes.
#include "FuzzCheck.h"

#include "engine/bz2/DecodeConsumer.h"
#include "engine/bz2/StreamDecoder.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

struct Recorder : bz2::DecodeConsumer {
    std::vector<std::string> streams;
    std::string current;
    bool write(const char* data, std::size_t size) override {
        current.append(data, size);
        return current.size() < (std::size_t{64} << 20); // a bomb ends the input, not the run
    }
    bool endStream() override {
        streams.push_back(std::move(current));
        current.clear();
        return true;
    }
};

struct Outcome {
    bool complete = false;
    std::vector<std::string> streams;
};

Outcome decode(const std::string& input, unsigned threads, unsigned chunking) {
    Recorder recorder;
    auto decoder = bz2::makeStreamDecoder(threads, recorder);
    std::mt19937 rng(chunking);
    bool going = true;
    for (std::size_t at = 0; at < input.size() && going;) {
        std::size_t n = input.size() - at;
        if (chunking != 0)
            n = std::min<std::size_t>(n, rng() % 2 ? 1 + rng() % 8 : 1 + rng() % 65536);
        going = decoder->feed(input.data() + at, n);
        at += n;
    }
    return {going && decoder->finish(), std::move(recorder.streams)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const unsigned chunking = data[0];
    const unsigned threads = 2 + data[1] % 2;
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

    const Outcome inPlace = decode(input, 1, 0);
    const Outcome pool = decode(input, threads, chunking);
    FUZZ_CHECK(pool.complete == inPlace.complete);
    if (inPlace.complete)
        FUZZ_CHECK(pool.streams == inPlace.streams);
    return 0;
}
