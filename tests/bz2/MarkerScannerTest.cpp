// The marker scanner finds both markers at every bit offset, however the input is cut.
#include "engine/bz2/MarkerScanner.h"
#include "engine/bz2/BitString.h"
#include "engine/bz2/Markers.h"

#include <gtest/gtest.h>

#include <random>

namespace vantorel::bz2 {
namespace {

// Builds a bit string with two markers at known positions, then has a scanner search it in pieces
// of 1, 3 and 7 bytes and as a whole. One scanner serves all pieces of a pass, so a marker cut by
// a piece edge is found only if its state carries over between scan calls. Positions must come
// back counted in bits from the first byte of the first piece.
TEST(MarkerScanner, FindsMarkersAtEveryBitOffsetAcrossChunkEdges) {
    std::mt19937 rng(5);
    for (unsigned offset = 0; offset < 24; ++offset) {
        for (const bool end : {false, true}) {
            // Zero bits hold no marker; the two markers sit at offset and 300 bits later.
            BitString bits;
            bits.put(0, offset);
            // The marker is 48 bits, written as its upper 32 and then its lower 16.
            bits.put(static_cast<std::uint32_t>((end ? kEndMagic : kBlockMagic) >> 16), 32);
            bits.put(static_cast<std::uint32_t>((end ? kEndMagic : kBlockMagic) & 0xFFFF), 16);
            // 48 marker bits and 252 zeros make the distance of 300; with offset 7 the second
            // marker starts at bit 307.
            for (int i = 0; i < 252; ++i)
                bits.put(0, 1);
            bits.put(static_cast<std::uint32_t>(kBlockMagic >> 16), 32);
            bits.put(static_cast<std::uint32_t>(kBlockMagic & 0xFFFF), 16);
            bits.put(0, 13);
            bits.pad();
            const auto& bytes = bits.bytes();
            for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, bytes.size()}) {
                MarkerScanner scanner;
                std::vector<Marker> found;
                // The last piece may be shorter, hence the min below.
                for (std::size_t at = 0; at < bytes.size(); at += chunk)
                    scanner.scan(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                                 std::min(chunk, bytes.size() - at), found);
                ASSERT_EQ(found.size(), 2u) << "offset " << offset << " chunk " << chunk;
                EXPECT_EQ(found[0].bit, offset);
                EXPECT_EQ(found[0].kind, end ? Marker::Kind::StreamEnd : Marker::Kind::Block);
                EXPECT_EQ(found[1].bit, offset + 300u);
                EXPECT_EQ(found[1].kind, Marker::Kind::Block);
            }
        }
    }
}

} // namespace
} // namespace vantorel::bz2
