// Where blocks begin, learnt by the pool decoder and by the ledger beside libbz2 in place,
// and decoding that starts again at any of them with the combined CRC carried on.
#include "engine/bz2/StreamDecoder.h"
#include "tests/bz2/Bz2Samples.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>

namespace vantorel::bz2 {
namespace {

// Decodes the same stream with the pool decoder and with the one-thread decoder, and compares the
// output and the block boundaries each reports. Each boundary is then used as a starting point:
// the consumer is filled with the output before it, the input is cut at its byte, and the resumed
// decoder must produce the rest and report the later boundaries. Points with a shifted bit or a
// changed CRC must not decode to the end. The consumer's output length is the shared measure,
// since each boundary is checked against it as it arrives.
struct Recorder : DecodeConsumer {
    std::string output;
    bool ended = false;
    std::vector<ResumePoint> boundaries;
    bool write(const char* data, std::size_t size) override {
        output.append(data, size);
        return true;
    }
    bool endStream() override {
        ended = true;
        return true;
    }
    void blockBoundary(const ResumePoint& next) override {
        // Every byte before the boundary has been handed on, and nothing after it.
        EXPECT_EQ(next.output, output.size());
        boundaries.push_back(next);
    }
};

// Random piece sizes, many of them tiny, so markers straddle pieces.
std::vector<std::size_t> pieces(std::size_t size, std::uint32_t seed) {
    // The sizes depend on the seed alone and add up to exactly `size`; a size of 0 gives no
    // pieces.
    std::mt19937 rng(seed);
    std::vector<std::size_t> out;
    for (std::size_t at = 0; at < size;) {
        std::size_t n = rng() % 2 ? 1 + rng() % 8 : 1 + rng() % 40000;
        n = std::min(n, size - at);
        out.push_back(n);
        at += n;
    }
    return out;
}

Recorder decodeOnPool(const std::string& input, std::uint32_t seed) {
    Recorder r;
    auto decoder = makeStreamDecoder(3, r);
    std::size_t at = 0;
    for (const auto n : pieces(input.size(), seed)) {
        EXPECT_TRUE(decoder->feed(input.data() + at, n));
        at += n;
    }
    EXPECT_TRUE(decoder->finish());
    return r;
}

// libbz2 in place, the ledger beside it: the decoder the download sink uses with one thread.
Recorder decodeInPlace(const std::string& input, std::uint32_t seed) {
    Recorder r;
    auto decoder = makeStreamDecoder(1, r, true);
    std::size_t at = 0;
    for (const auto n : pieces(input.size(), seed)) {
        EXPECT_TRUE(decoder->feed(input.data() + at, n));
        at += n;
    }
    EXPECT_TRUE(decoder->finish());
    return r;
}

Recorder resume(const std::string& input, const std::string& plain, const ResumePoint& from, unsigned threads,
                std::uint32_t seed) {
    Recorder r;
    // Offsets in a ResumePoint count from the start of the whole output, so without this prefix
    // the check in blockBoundary and the comparison with the full plain text would fail.
    r.output = plain.substr(0, from.output); // what was written before
    auto decoder = makeResumedDecoder(threads, r, from);
    // A block may start in the middle of a byte. The input is cut at the byte holding that bit,
    // and the decoder learns the exact bit from `from`.
    const std::string rest = input.substr(from.byte());
    std::size_t at = 0;
    bool going = true;
    for (const auto n : pieces(rest.size(), seed)) {
        // After a refusal the remaining pieces are skipped, and finish is not called either.
        going = going && decoder->feed(rest.data() + at, n);
        at += n;
    }
    // Replaces the flag set by endStream: here `ended` means that each feed and the finish
    // succeeded.
    r.ended = going && decoder->finish();
    return r;
}

TEST(BlockResume, BothDecodersFindTheSameBlockStartsAndEveryOneResumes) {
    struct Case {
        const char* name;
        std::string plain;
        int level;
    };
    // In the last case the run of 2,500,000 equal bytes shrinks to about 49,000 in bzip2's first
    // run-length step, 5 bytes for every 255, so it fits in a single block of 100,000.
    const Case cases[] = {
        {"many blocks", test::mixedData(900000, 21), 1},
        {"block marker patterns inside blocks", test::markerInHeaderData(450000, false, 22), 1},
        {"end marker patterns inside blocks", test::markerInHeaderData(450000, true, 23), 1},
        {"blocks larger than the output cap", std::string(2500000, 'a') + test::mixedData(600000, 24), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = test::compress(c.plain, c.level);
        const Recorder pool = decodeOnPool(input, 5);
        // Another seed than for the pool, so the two decoders get the input cut at different
        // places and must still agree.
        const Recorder inPlace = decodeInPlace(input, 6);
        EXPECT_EQ(pool.output, c.plain);
        EXPECT_EQ(inPlace.output, c.plain);
        // Guards the loop below, which would pass without checking anything if no boundary were
        // reported.
        ASSERT_GE(pool.boundaries.size(), 3u);
        EXPECT_EQ(inPlace.boundaries, pool.boundaries);
        for (std::size_t i = 0; i < pool.boundaries.size(); ++i) {
            const ResumePoint& b = pool.boundaries[i];
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE("boundary " + std::to_string(i) + ", threads " + std::to_string(threads));
                const Recorder r = resume(input, c.plain, b, threads, static_cast<std::uint32_t>(i));
                EXPECT_TRUE(r.ended);
                // Compared as a bool so that a failure does not print megabytes of data.
                EXPECT_TRUE(r.output == c.plain) << "output differs";
                // The boundaries after the start are those of a decoding from the beginning.
                EXPECT_EQ(r.boundaries, std::vector<ResumePoint>(pool.boundaries.begin() + static_cast<long>(i) + 1,
                                                                 pool.boundaries.end()));
            }
        }
    }
}

TEST(BlockResume, APointThatDoesNotHoldIsRefused) {
    const std::string plain = test::mixedData(900000, 31);
    const std::string input = test::compress(plain, 1);
    const Recorder pool = decodeOnPool(input, 0);
    ASSERT_GE(pool.boundaries.size(), 3u);
    const ResumePoint good = pool.boundaries[1];
    struct Case {
        const char* name;
        ResumePoint from;
    };
    ResumePoint wrongBit = good, wrongCrc = good;
    // Three bits on, the decoder no longer stands at the start of the block marker.
    wrongBit.bit += 3;
    // The blocks themselves still decode. bzip2 rotates the combined CRC and XORs in each block's
    // CRC, so one wrong bit stays one wrong bit until it meets the CRC stored at the end of the
    // stream.
    wrongCrc.combined ^= 0x100;
    const Case cases[] = {{"bit off by three", wrongBit}, {"combined CRC wrong", wrongCrc}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const unsigned threads : {1u, 3u})
            EXPECT_FALSE(resume(input, plain, c.from, threads, 1).ended);
    }
}

} // namespace
} // namespace vantorel::bz2
