// The build packs data/*.png with kitforge and compiles the pack in as resource 1.
#include "controls/TPngPack.h"

#include <gtest/gtest.h>

namespace vantorel::resources {
// Opens the pack compiled into the test program through a resource store and checks two images by
// size and by single pixels.
std::span<const platform::EmbeddedResource> controlsTestResources();
}

using namespace vantorel;

TEST(EmbeddedPack, BuiltByKitforgeAndCompiledIn) {
    const platform::ResourceStore store(resources::controlsTestResources(), {});
    const controls::TPngPack pack(store, 1u);
    QImage skin;
    pack.GetImage(-1, skin);
    ASSERT_EQ(skin.size(), QSize(6, 4));
    // The pixel is fully transparent yet keeps its blue, which would be lost if colours were
    // multiplied by alpha.
    EXPECT_EQ(skin.pixel(0, 0), qRgba(0, 0, 200, 0));
    EXPECT_EQ(skin.pixel(1, 2), qRgba(40, 120, 200, 255));
    QImage start;
    pack.GetImage(54, start);
    ASSERT_EQ(start.size(), QSize(3, 2));
    EXPECT_EQ(start.pixel(2, 1), qRgba(255, 128, 21, 255));
}
