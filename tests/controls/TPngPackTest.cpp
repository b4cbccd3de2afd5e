/*
 * Tests TPngPack from a sealed resource to a decoded image. The fixture builds a pack with
 * PackWriter and files it in a ResourceStore; a test then loads it by id or name, looks at the
 * entry table and asks GetImage for pictures to compare with the ones put in. Tests on bad data
 * either edit the unsealed payload and seal it again, or flip bytes in the sealed resource, which
 * separates records that load but cannot be decoded from packs that do not load at all.
 */
#include "controls/TPngPack.h"

#include "imagepack/PackSeal.h"
#include "imagepack/PackWriter.h"
#include "platform/Exception.h"
#include "tests/controls/TestImages.h"

#include <gtest/gtest.h>

using namespace vantorel;
using controls::TPngPack;
using controls::test::noise;
using controls::test::png;
using controls::test::samePixels;
using controls::test::solid;

namespace {

class TPngPackTest : public testing::Test {
protected:
    // Three images of different sizes under ids -1, 10 and 11; id 10 twice, the later one
    // the real image 10.
    TPngPackTest() {
        // The order of the calls is the order of the table: -1, 10, 11, 10. Read from the end it
        // becomes 10, 11, 10, -1, so a search for 10 meets the later image before the red square.
        imagepack::PackWriter writer;
        writer.add(-1, png(skin));
        writer.add(10, png(solid(3, 3, 0xFFFF0000)));
        writer.add(11, png(button));
        writer.add(10, png(later));
        store.add(platform::ResourceKey::byId(platform::RT_RCDATA, 1), writer.resource());
        store.add(platform::ResourceKey::byName(platform::RT_RCDATA, "Skin"), writer.resource());
    }

    // Turns the outcome of a lookup into text: the exception's message, or a fixed phrase when
    // nothing was thrown. The decoded image is dropped, so a test that cares about the target
    // calls GetImage itself.
    std::string decodeError(std::int32_t id, const TPngPack& pack) {
        try {
            QImage target;
            pack.GetImage(id, target);
        } catch (const platform::Exception& e) {
            return e.what();
        }
        return "no exception";
    }

    const QImage skin = noise(40, 30, 1);
    const QImage button = noise(17, 9, 2, true);
    const QImage later = noise(5, 6, 3);
    platform::ResourceStore store;
};

} // namespace

TEST_F(TPngPackTest, DecodesImagesByIdFromResourceIdOrName) {
    for (const imagepack::ResourceName& name : {imagepack::ResourceName(1u), imagepack::ResourceName("SKIN")}) {
        TPngPack pack(store, name);
        QImage image;
        pack.GetImage(-1, image);
        EXPECT_TRUE(samePixels(image, skin));
        pack.GetImage(11, image);
        EXPECT_TRUE(samePixels(image, button));
        pack.GetImage(10, image);
        EXPECT_TRUE(samePixels(image, later)) << "the record nearer the end of the table wins";
    }
}

TEST_F(TPngPackTest, EntriesAreTheTableLastRecordFirst) {
    const TPngPack pack(store, 1u);
    ASSERT_EQ(pack.Entries().size(), 4u);
    EXPECT_EQ(pack.Entries().front().Id, 10);
    EXPECT_EQ(pack.Entries().back().Id, -1);
    EXPECT_EQ(pack.Entries().back().Offset, 0u);
}

TEST_F(TPngPackTest, SingleRecordPack) {
    imagepack::PackWriter writer;
    writer.add(5, png(button));
    store.add(platform::ResourceKey::byId(platform::RT_RCDATA, 2), writer.resource());
    const TPngPack pack(store, 2u);
    QImage image;
    pack.GetImage(5, image);
    EXPECT_TRUE(samePixels(image, button));
    EXPECT_EQ(decodeError(-1, pack), "No such image!");
}

TEST_F(TPngPackTest, UnknownIdLeavesTheTargetAlone) {
    const TPngPack pack(store, 1u);
    QImage target = later;
    EXPECT_THROW(pack.GetImage(12, target), platform::Exception);
    EXPECT_EQ(decodeError(12, pack), "No such image!");
    EXPECT_TRUE(samePixels(target, later));
}

TEST_F(TPngPackTest, NullNameKeepsWhatIsLoadedAndLoadingAgainStartsAfresh) {
    TPngPack empty(store);
    EXPECT_TRUE(empty.Entries().empty());
    EXPECT_EQ(decodeError(-1, empty), "No such image!");

    TPngPack pack(store, "skin");
    // A copy, not a reference, so that the later loads cannot change what they are compared with.
    const auto once = pack.Entries();
    EXPECT_TRUE(pack.LoadFromResource(nullptr));
    EXPECT_TRUE(pack.LoadFromResource(static_cast<const char*>(nullptr)));
    EXPECT_EQ(pack.Entries(), once);
    // Loading the same pack again, by id this time, must give the same four entries and not eight:
    // the old table is dropped first.
    EXPECT_TRUE(pack.LoadFromResource(1u));
    EXPECT_EQ(pack.Entries(), once);
    QImage image;
    pack.GetImage(-1, image);
    EXPECT_TRUE(samePixels(image, skin));
}

TEST_F(TPngPackTest, DataThatIsNotAPngRaisesTheDecodersError) {
    // Records pointing at bytes that are no PNG, and past the end of the payload.
    imagepack::PackWriter writer;
    writer.add(1, png(button));
    writer.add(2, std::vector<unsigned char>{'B', 'M', 0, 0, 0, 0});
    auto payload = writer.payload();
    payload.resize(payload.size() + imagepack::TEntry::Size);
    // The added record goes at the very end, where reading of the table begins. Its offset of
    // 0xFFFFFFF0 lies far beyond the payload, so there is nothing there for the decoder to read.
    imagepack::TEntry{3, 0, 0xFFFFFFF0u}.write(payload.data() + payload.size() - imagepack::TEntry::Size);
    // Sealing comes after the edits, so the pack loads as intact and the fault shows only when an
    // image is asked for.
    store.add(platform::ResourceKey::byId(platform::RT_RCDATA, 3), imagepack::seal(payload));

    const TPngPack pack(store, 3u);
    for (std::int32_t id : {2, 3}) {
        QImage target = later;
        const std::string error = decodeError(id, pack);
        EXPECT_NE(error, "no exception") << id;
        EXPECT_NE(error, "No such image!") << id;
        // decodeError uses a target of its own; this second call is the one that shows a failed
        // decode leaves the caller's image alone.
        EXPECT_THROW(pack.GetImage(id, target), platform::Exception);
        EXPECT_TRUE(samePixels(target, later)) << id;
    }
}

TEST_F(TPngPackTest, TableWithoutOffsetZeroStopsAtThePayloadStart) {
    imagepack::PackWriter writer;
    writer.add(1, png(button));
    auto payload = writer.payload();
    // Make the only record point elsewhere: nothing ends the walk but the start.
    imagepack::TEntry{1, 0, 4}.write(payload.data() + payload.size() - imagepack::TEntry::Size);
    store.add(platform::ResourceKey::byId(platform::RT_RCDATA, 4), imagepack::seal(payload));
    const TPngPack pack(store, 4u);
    // The walk goes back one record size at a time, through the PNG bytes too, and leaves out a
    // remainder shorter than a record: a payload of five records and 3 more bytes would give 5
    // entries.
    EXPECT_EQ(pack.Entries().size(), payload.size() / imagepack::TEntry::Size);
}

// A missing or damaged pack loads nothing: the load says so and the pack is left empty,
// whatever it held before.
TEST_F(TPngPackTest, MissingOrDamagedPackLoadsNothing) {
    const std::vector<unsigned char> good = *store.findRcData(1);
    struct Case {
        const char* name;
        std::vector<unsigned char> resource;
    };
    std::vector<Case> cases = {{"first payload byte", good},
                               {"last payload byte", good},
                               {"a byte of the table", good},
                               {"a trailer byte", good},
                               {"shorter than the trailer", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                               {"empty", {}}};
    cases[0].resource.front() ^= 1;
    // The trailer is the last 20 bytes, so the byte at size - 21 is the last of the payload; size
    // - 30 is nine bytes before it, inside the table.
    cases[1].resource[good.size() - 21] ^= 0x40;
    cases[2].resource[good.size() - 30] ^= 0x02;
    cases[3].resource.back() ^= 0x80;
    std::uint32_t id = 100;
    std::vector<std::pair<std::string, imagepack::ResourceName>> names;
    for (const Case& c : cases) {
        store.add(platform::ResourceKey::byId(platform::RT_RCDATA, id), c.resource);
        names.emplace_back(c.name, imagepack::ResourceName(id++));
    }
    names.emplace_back("missing by id", imagepack::ResourceName(99u));
    names.emplace_back("missing by name", imagepack::ResourceName("NoSuchPack"));
    for (const auto& [what, name] : names) {
        TPngPack pack(store, 1u);
        ASSERT_FALSE(pack.Entries().empty());
        EXPECT_FALSE(pack.LoadFromResource(name)) << what;
        EXPECT_TRUE(pack.Entries().empty()) << what;
        EXPECT_EQ(decodeError(-1, pack), "No such image!") << what;
        EXPECT_TRUE(TPngPack(store, name).Entries().empty()) << what;
    }
}
