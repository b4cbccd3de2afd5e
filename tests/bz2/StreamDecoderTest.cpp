// Streams decoded in place and on the pool, fed in pieces of any size, give libbz2's
// output; damaged input is refused with libbz2's status.
#include "engine/bz2/StreamDecoder.h"
#include "engine/bz2/MarkerScanner.h"
#include "tests/bz2/Bz2Samples.h"
#include "tests/support/FalseMarkerStream.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>

namespace vantorel::bz2 {
namespace {

using test::compress;

// Compares the decoder, with one thread and with several, against known plain text and libbz2's
// status codes. The consumer gathers output in `current` and moves it to `streams` when a stream
// ends, so a test can tell finished streams from an unfinished rest. `decode` drives one run and
// returns both together with the decoder's verdict. The inputs range from valid and concatenated
// streams, through marker patterns inside blocks, to damaged and cut ones; the last test has a
// consumer that refuses to go on.
struct Recorder : DecodeConsumer {
    std::vector<std::string> streams;
    std::string current;
    bool write(const char* data, std::size_t size) override {
        current.append(data, size);
        return true;
    }
    bool endStream() override {
        streams.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before the next stream's
        // bytes are appended.
        current.clear();
        return true;
    }
};

// `complete` and `status` are separate because cut input, or a consumer that refuses, ends a run
// early while the status stays BZ_OK.
struct Outcome {
    std::vector<std::string> streams;
    std::string unfinished; // output of a stream that did not end
    bool complete = false;
    int status = 0;
    std::uint64_t failureOffset = 0;
};

// Feeds `input` in pieces: with `seed` 0 all at once, otherwise random sizes, half of
// them one to eight bytes.
Outcome decode(const std::string& input, unsigned threads, std::uint32_t seed) {
    Recorder recorder;
    auto decoder = makeStreamDecoder(threads, recorder);
    std::mt19937 rng(seed);
    bool going = true;
    // Feeding stops at the first refusal, which also keeps finish from being called.
    for (std::size_t at = 0; at < input.size() && going;) {
        std::size_t n = input.size();
        if (seed != 0)
            n = rng() % 2 ? 1 + rng() % 8 : 1 + rng() % 65536;
        n = std::min(n, input.size() - at);
        going = decoder->feed(input.data() + at, n);
        at += n;
    }
    Outcome out;
    out.complete = going && decoder->finish();
    // Read after finish, since an error may show up only there.
    out.status = decoder->status();
    out.failureOffset = decoder->failureOffset();
    out.streams = std::move(recorder.streams);
    out.unfinished = std::move(recorder.current);
    return out;
}

struct File {
    std::string plain;
    int level = 9;
};

// Input is the concatenation of one compressed stream per file, and the decoder has to report the
// same number of stream ends. A null name marks the cases generated per level.
struct StreamCase {
    const char* name;
    std::vector<File> files; // one stream each, back to back
};

std::vector<StreamCase> streamCases() {
    using test::mixedData;
    // In LongRuns the two runs shrink to about 177,000 bytes in bzip2's first run-length step, 5
    // bytes for every 255. That is below the 900,000 of level 9, so a single block decodes to
    // about nine million bytes.
    std::vector<StreamCase> cases = {
        {"OneBlock", {{mixedData(50000, 1), 9}}},
        {"ManyBlocks", {{mixedData(2600000, 2), 1}}},
        {"EmptyFile", {{"", 9}}},
        {"Concatenated",
         {{"", 9}, {mixedData(300000, 3), 9}, {mixedData(1200000, 4), 2}, {"", 1}, {"x", 5}, {mixedData(10, 5), 9}}},
        {"BlockMarkerInsideBlocks", {{test::markerInHeaderData(350000, false, 6), 1}}},
        // A stream-end pattern inside data, then a real end and another stream.
        {"EndMarkerInsideBlocks",
         {{test::markerInHeaderData(350000, true, 7), 1}, {test::markerInHeaderData(120000, true, 8), 1}}},
        // Blocks that decode to far more than a block's size.
        {"LongRuns", {{std::string(6000000, '\0') + mixedData(1000, 9) + std::string(3000000, 'z'), 9}}},
    };
    // Each size is 1.6 times the block size of its level, 160,000 bytes at level 1 and 1,440,000
    // at level 9. These cases must come after the named ones, because caseName works out the level
    // from the index.
    for (int level = 1; level <= 9; ++level) {
        std::string data = mixedData(static_cast<std::size_t>(level) * 160000, 100 + level);
        // Some bytes bzip2 cannot shrink, so blocks are not all alike.
        std::mt19937 rng(level);
        // Every seventh byte becomes a random value, while the six between keep the compressible
        // pattern.
        for (std::size_t i = 0; i < data.size(); i += 7)
            data[i] = static_cast<char>(rng());
        cases.push_back({nullptr, {{std::move(data), level}}});
    }
    return cases;
}

std::string caseName(const StreamCase& c, std::size_t index) {
    // Seven named cases take the indexes 0 to 6, so index 7 is Level1 and index 15 is Level9. A
    // new named case moves this offset by one.
    return c.name != nullptr ? c.name : "Level" + std::to_string(index - 6);
}

TEST(StreamDecoder, DecodesEveryCaseLikeLibbz2WhateverTheThreadsAndPieces) {
    const auto cases = streamCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string input;
        std::vector<std::string> expected;
        for (const auto& f : c.files) {
            input += compress(f.plain, f.level);
            expected.push_back(f.plain);
        }
        for (const unsigned threads : {1u, 2u, 3u}) {
            for (const std::uint32_t seed : {0u, 11u}) {
                SCOPED_TRACE(caseName(c, i) + ", threads " + std::to_string(threads) + ", seed " +
                             std::to_string(seed));
                const auto out = decode(input, threads, seed);
                EXPECT_TRUE(out.complete);
                EXPECT_EQ(out.status, BZ_OK);
                // Has to stop the test on a mismatch, because the loop below indexes both vectors
                // with the same number.
                ASSERT_EQ(out.streams.size(), expected.size());
                for (std::size_t s = 0; s < expected.size(); ++s)
                    EXPECT_TRUE(out.streams[s] == expected[s]) << "stream " << s;
            }
        }
    }
}

TEST(StreamDecoder, CraftedDataPutsMarkerPatternsInsideBlocks) {
    // Guards the cases above: the patterns are really there, off the block boundaries.
    for (const bool end : {false, true}) {
        const auto stream = compress(test::markerInHeaderData(350000, end, 6), 1);
        MarkerScanner scanner;
        std::vector<Marker> found;
        scanner.scan(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), found);
        std::size_t blocks = 0;
        std::size_t ends = 0;
        std::size_t inside = 0;
        for (std::size_t i = 0; i < found.size(); ++i) {
            // In a block, 48 bits of marker, 32 of CRC, 1 flag bit and 24 of origin pointer come
            // before the table of used bytes: 105 bits. The distance is tested before the kind,
            // since a pattern can look like either marker and would otherwise be counted as a real
            // one.
            const bool pattern = i > 0 && found[i].bit == found[i - 1].bit + 105;
            if (pattern)
                ++inside;
            else if (found[i].kind == Marker::Kind::Block)
                ++blocks;
            else
                ++ends;
        }
        // 350,000 bytes in blocks of 100,000 make three full blocks and a partial one, each with
        // one pattern inside.
        EXPECT_EQ(blocks, 4u);
        EXPECT_EQ(ends, 1u);
        EXPECT_EQ(inside, 4u);
    }
}

// A bit flipped `at` bytes from the end of the first stream (negative) or from the start.
std::string flipped(std::string s, std::ptrdiff_t at) {
    // A negative `at` counts from the end, so -3 is the third byte from the last. The position
    // must lie within the string.
    const auto i = at < 0 ? s.size() - static_cast<std::size_t>(-at) : static_cast<std::size_t>(at);
    s[i] = static_cast<char>(s[i] ^ 0x10);
    return s;
}

// A valid stream with a false block marker every 12 bytes: the pool's work (bytes handed
// to libbz2) stays within a small multiple of the input, and the next stream is decoded as
// usual; damage inside such a stream is refused as in place.
TEST(StreamDecoder, FalseMarkersEveryTwelveBytesCostLinearWork) {
    const auto crafted = test::falseMarkerStream(3, 100000);
    // One byte more than expected, so a stream that decodes to one byte too many shows up as a
    // different length and not as a full buffer.
    std::string check(crafted.plain.size() + 1, '\0');
    auto length = static_cast<unsigned>(check.size());
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(check.data(), &length, const_cast<char*>(crafted.compressed.data()),
                                         static_cast<unsigned>(crafted.compressed.size()), 0, 0),
              BZ_OK);
    // The call took `length` as the room available and left the number of bytes written in it.
    check.resize(length);
    ASSERT_TRUE(check == crafted.plain);
    MarkerScanner scanner;
    std::vector<Marker> found;
    scanner.scan(reinterpret_cast<const unsigned char*>(crafted.compressed.data()), crafted.compressed.size(), found);
    // One marker per 12 bytes would give size / 12. Dividing by 13 leaves room for stretches
    // without markers: for 1,200 bytes at least 92, not 100.
    EXPECT_GE(found.size(), crafted.compressed.size() / 13);

    const std::string normal = test::mixedData(300000, 3);
    // The ordinary stream behind the crafted one shows that the decoder finds its way back to real
    // blocks.
    const std::string input = crafted.compressed + compress(normal, 1);
    for (const unsigned threads : {2u, 4u}) {
        for (const std::uint32_t seed : {0u, 5u}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, seed " << seed);
            Recorder recorder;
            auto decoder = makeStreamDecoder(threads, recorder);
            std::mt19937 rng(seed);
            bool going = true;
            for (std::size_t at = 0; at < input.size() && going;) {
                const std::size_t n =
                    std::min<std::size_t>(seed == 0 ? input.size() : 1 + rng() % 20000, input.size() - at);
                going = decoder->feed(input.data() + at, n);
                at += n;
            }
            EXPECT_TRUE(going && decoder->finish()) << decoder->status();
            ASSERT_EQ(recorder.streams.size(), 2u);
            EXPECT_TRUE(recorder.streams[0] == crafted.plain);
            EXPECT_TRUE(recorder.streams[1] == normal);
            // Decoding from every false marker to the end would grow with the square of the input:
            // 120,000 bytes with 10,000 markers would cost about 600 million bytes, while this
            // bound allows 480,000.
            EXPECT_LE(decoder->libraryInput(), 4 * input.size());
        }
    }
    const std::string damaged = flipped(crafted.compressed, static_cast<std::ptrdiff_t>(crafted.compressed.size() / 2));
    const Outcome inPlace = decode(damaged, 1, 0);
    // Without this the comparison below would also hold if both decoders accepted the damage.
    ASSERT_NE(inPlace.status, BZ_OK);
    for (const unsigned threads : {2u, 4u}) {
        const Outcome pool = decode(damaged, threads, 7);
        EXPECT_EQ(pool.status, inPlace.status) << threads;
        EXPECT_FALSE(pool.complete);
    }
}

TEST(StreamDecoder, RefusesDamagedInputWithLibbz2sStatus) {
    // Many blocks at level 1, so damage halfway leaves good blocks before it and others after it.
    const auto big = test::mixedData(1500000, 21);
    const auto bigStream = compress(big, 1);
    const auto small = compress("small file", 9);
    const std::string page = "<html><body>404 Not Found</body></html>";
    struct Case {
        const char* name;
        // `failureOffset` is left at zero where it is not given and is compared only for
        // BZ_DATA_ERROR_MAGIC. That status stands for a bad stream header; once "BZh9" has been
        // accepted, wrong bytes after it are BZ_DATA_ERROR. The flip at -3 always hits the stored
        // stream CRC, as that is followed by at most 7 padding bits.
        std::string input;
        int status;
        std::size_t streamsDone;
        std::uint64_t failureOffset;
    } cases[] = {
        {"DamagedBlock", flipped(bigStream, static_cast<std::ptrdiff_t>(bigStream.size() / 2)), BZ_DATA_ERROR, 0},
        {"DamagedLastBlock", small + flipped(bigStream, -200), BZ_DATA_ERROR, 1},
        {"DamagedStreamCrc", flipped(bigStream, -3), BZ_DATA_ERROR, 0},
        {"ErrorPageInsteadOfStream", page, BZ_DATA_ERROR_MAGIC, 0, 0},
        {"ErrorPageAfterStreams", small + small + page, BZ_DATA_ERROR_MAGIC, 2, 2 * small.size()},
        {"HeaderWithoutBlock", small + "BZh9" + page, BZ_DATA_ERROR, 1},
        // The input ends inside a block whose bits are already wrong: damaged, not cut.
        {"InputEndsInAWrongBlock", small + "BZh91AY&SY\x1b[2J\x1b]0;x\x07\xff\xfe\r\nend", BZ_DATA_ERROR, 1},
    };
    for (const auto& c : cases) {
        for (const unsigned threads : {1u, 2u}) {
            for (const std::uint32_t seed : {0u, 31u}) {
                SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
                const auto out = decode(c.input, threads, seed);
                EXPECT_FALSE(out.complete);
                EXPECT_EQ(out.status, c.status);
                EXPECT_EQ(out.streams.size(), c.streamsDone);
                if (c.status == BZ_DATA_ERROR_MAGIC) {
                    EXPECT_EQ(out.failureOffset, c.failureOffset);
                }
                // The pool hands on only blocks that passed their checks.
                if (threads > 1 && c.streamsDone == 0 && c.input.size() > page.size()) {
                    // Only the two damaged forms of `bigStream` without a stream before them get
                    // here. One thread is left out because libbz2 gives out a block's bytes before
                    // its CRC is checked. Nothing delivered also passes, being an empty prefix.
                    EXPECT_TRUE(out.unfinished == big.substr(0, out.unfinished.size())) << out.unfinished.size();
                }
            }
        }
    }
}

TEST(StreamDecoder, CutInputEndsIncompleteWithTheWholeBlocksDelivered) {
    const auto plain = test::mixedData(900000, 41);
    const auto stream = compress(plain, 1);
    // The cuts fall in the 4-byte stream header, among the blocks, and twice in the trailer, which
    // is at least 10 bytes long. In the last two each block is whole and only the stream's end is
    // missing.
    for (const std::size_t keep : {std::size_t{2}, stream.size() / 3, stream.size() - 5, stream.size() - 1}) {
        const auto cut = stream.substr(0, keep);
        const auto inPlace = decode(cut, 1, 0);
        for (const unsigned threads : {1u, 2u, 3u}) {
            SCOPED_TRACE("kept " + std::to_string(keep) + ", threads " + std::to_string(threads));
            const auto out = decode(cut, threads, 51);
            EXPECT_FALSE(out.complete);
            // Running out of input is not damage: the status stays BZ_OK and only finish reports
            // the failure.
            EXPECT_EQ(out.status, BZ_OK);
            EXPECT_TRUE(out.streams.empty());
            EXPECT_TRUE(out.unfinished == inPlace.unfinished)
                << out.unfinished.size() << " against " << inPlace.unfinished.size();
        }
    }
}

// Accepts all data and the end of the first stream, then refuses at the end of the second.
struct Refuser : DecodeConsumer {
    std::size_t streams = 0;
    bool write(const char*, std::size_t) override { return true; }
    bool endStream() override { return ++streams < 2; }
};

TEST(StreamDecoder, StopsWhenTheConsumerRefuses) {
    const auto one = compress(test::mixedData(200000, 61), 1);
    for (const unsigned threads : {1u, 2u}) {
        Refuser refuser;
        auto decoder = makeStreamDecoder(threads, refuser);
        const auto input = one + one + one;
        // The refusal may surface in feed or only in finish, so the two results are combined.
        const bool fed = decoder->feed(input.data(), input.size());
        const bool finished = fed && decoder->finish();
        EXPECT_FALSE(finished);
        EXPECT_EQ(decoder->status(), BZ_OK);
        // A third stream end would mean that the decoder kept calling the consumer after it
        // refused.
        EXPECT_EQ(refuser.streams, 2u);
    }
}

} // namespace
} // namespace vantorel::bz2
