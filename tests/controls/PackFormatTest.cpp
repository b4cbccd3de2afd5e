// The pack format without any image decoding: sealing, the table walk, the writer.
#include "imagepack/PackSeal.h"
#include "imagepack/PackTable.h"
#include "imagepack/PackWriter.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantorel::imagepack;

namespace {

// Checks the pack format on plain bytes, layer by layer. Sealing XORs the payload with its SHA-1
// digest and appends that digest, which unsealing needs both as the key and for the check. Inside
// the payload the images come first and 12-byte records follow; the reader walks these from the
// end towards the front. The writer tests join the layers by unsealing and reading back what was
// written.
std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A payload of `images` filler bytes followed by the given records.
std::vector<unsigned char> payloadWith(std::size_t images, const std::vector<TEntry>& table) {
    // Filler read as a record would have the offset 0xABABABAB, so it cannot end the walk by
    // looking like offset 0.
    std::vector<unsigned char> p(images, 0xAB);
    for (const TEntry& e : table) {
        // Grows the payload by one record and writes into the new last 12 bytes, so the table
        // keeps the order given.
        p.resize(p.size() + TEntry::Size);
        e.write(p.data() + p.size() - TEntry::Size);
    }
    return p;
}

} // namespace

TEST(PackSeal, TrailerIsTheDigestAndTheKey) {
    // SHA-1 of "abc" (FIPS 180 example).
    const std::vector<unsigned char> digest{0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                            0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    const auto sealed = seal(bytes("abc"));
    ASSERT_EQ(sealed.size(), 3 + TrailerSize);
    EXPECT_EQ(std::vector<unsigned char>(sealed.end() - 20, sealed.end()), digest);
    // The first byte is 0x61 ^ 0xA9 = 0xC8, and the third uses the third digest byte.
    EXPECT_EQ(sealed[0], 'a' ^ 0xA9);
    EXPECT_EQ(sealed[2], 'c' ^ 0x3E);
    EXPECT_EQ(unseal(sealed), bytes("abc"));
}

TEST(PackSeal, KeyRepeatsEveryTwentyBytes) {
    // XOR with zero leaves the key itself, so the sealed bytes can be compared with the trailer,
    // which starts at 45. Byte 44 must equal byte 49, the key's byte 4.
    const std::vector<unsigned char> payload(45, 0);
    const auto sealed = seal(payload);
    for (std::size_t i = 0; i < payload.size(); ++i)
        EXPECT_EQ(sealed[i], sealed[45 + i % 20]) << i;
}

TEST(PackSeal, AnyChangedByteIsRefused) {
    const auto sealed = seal(bytes("a payload that spans more than one key length"));
    // The loop runs through the trailer too. A change there alters the key and the expected digest
    // at once.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        for (const int flip : {0x01, 0x80}) {
            auto damaged = sealed;
            damaged[i] = static_cast<unsigned char>(damaged[i] ^ flip);
            EXPECT_FALSE(unseal(damaged)) << "byte " << i << " flip " << flip;
        }
    }
}

TEST(PackSeal, ShortResources) {
    EXPECT_FALSE(unseal({}));
    // One byte short of a trailer.
    EXPECT_FALSE(unseal(std::vector<unsigned char>(19, 0)));
    // Exactly a trailer: an empty payload, valid when the trailer is the digest of nothing.
    const auto empty = seal({});
    ASSERT_EQ(empty.size(), TrailerSize);
    // The result holds an empty vector, which is different from the empty result of a refusal.
    EXPECT_EQ(unseal(empty), std::vector<unsigned char>{});
}

TEST(PackTable, WalksBackwardsToTheRecordOfOffsetZero) {
    struct Case {
        const char* name;
        std::size_t images;
        std::vector<TEntry> table;
        std::vector<TEntry> expected;
    };
    const std::vector<Case> cases = {
        {"single record", 50, {{7, 0, 0}}, {{7, 0, 0}}},
        {"three records",
         90,
         {{1, 0, 0}, {2, 9, 30}, {-1, 0xFFFFFFFF, 60}},
         {{-1, 0xFFFFFFFF, 60}, {2, 9, 30}, {1, 0, 0}}},
        {"offset 0 further on hides the records before it",
         60,
         {{1, 0, 0}, {2, 0, 0}, {3, 0, 20}},
         {{3, 0, 20}, {2, 0, 0}}},
        {"no offset 0: stops at the start of the payload", 0, {{1, 0, 5}, {2, 0, 6}}, {{2, 0, 6}, {1, 0, 5}}},
        {"no offset 0, payload not a multiple of 12", 7, {{1, 0, 5}, {2, 0, 6}}, {{2, 0, 6}, {1, 0, 5}}},
        {"payload shorter than one record", 11, {}, {}},
        {"empty payload", 0, {}, {}},
    };
    // For the records 1, 2 and 3 at offsets 0, 0 and 20 the walk reads 3, then 2, and stops there,
    // so 1 is never seen. With 7 filler bytes and two records it stops because 7 bytes cannot hold
    // another record.
    for (const Case& c : cases)
        EXPECT_EQ(readTable(payloadWith(c.images, c.table)), c.expected) << c.name;
}

TEST(PackTable, FindTakesTheFirstMatchInReadOrder) {
    // Read order is last table record first, so the record nearer the end wins.
    const auto entries = readTable(payloadWith(30, {{5, 0, 0}, {5, 0, 10}, {6, 0, 20}}));
    // Must stop the test on null, since the next line dereferences the result.
    ASSERT_NE(findEntry(entries, 5), nullptr);
    EXPECT_EQ(findEntry(entries, 5)->Offset, 10u);
    EXPECT_EQ(findEntry(entries, 6)->Offset, 20u);
    EXPECT_EQ(findEntry(entries, 4), nullptr);
}

TEST(PackWriter, LaysImagesOutFromZeroAndTheTableFirstRecordFirst) {
    PackWriter writer;
    writer.add(-1, bytes("first"));
    writer.add(2147483647, bytes("second!"));
    writer.add(-2147483647 - 1, bytes("3"));
    const auto payload = writer.payload();
    // The images take 5, 7 and 1 bytes, so they start at 0, 5 and 12, and the records follow at
    // 13, 25 and 37.
    ASSERT_EQ(payload.size(), 13 + 3 * TEntry::Size);
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + 13), "firstsecond!3");
    EXPECT_EQ(TEntry::read(payload.data() + 13), (TEntry{-1, 0, 0}));
    EXPECT_EQ(TEntry::read(payload.data() + 25), (TEntry{2147483647, 0, 5}));
    EXPECT_EQ(TEntry::read(payload.data() + 37), (TEntry{-2147483647 - 1, 0, 12}));
    // The little-endian encoding of the id, byte by byte.
    EXPECT_EQ(payload[13], 0xFF);
    // 2147483647 is 0x7FFFFFFF, stored as FF FF FF 7F, so the fourth byte tells the byte order.
    EXPECT_EQ(payload[25 + 3], 0x7F);
    EXPECT_EQ(unseal(writer.resource()), payload);
    // Only the first record has offset 0, so the backward walk reaches it last and returns all
    // three.
    EXPECT_EQ(readTable(payload).size(), 3u);
}

TEST(PackWriter, RefusesAnEmptyImage) {
    // Its successor would get offset 0 as well and end the table walk there.
    PackWriter writer;
    EXPECT_THROW(writer.add(1, {}), vantorel::platform::Exception);
}
