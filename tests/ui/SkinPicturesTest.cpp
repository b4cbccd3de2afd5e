// The skin's pictures of the launcher: Start's strips, shown only after the first paint, are
// not decoded before it, so that they do not take a processor from it.
#include "ui/SkinPictures.h"
#include "tests/ui/WindowFixture.h"
#include "ui/TMainForm.h"

#include <thread>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;

TEST(SkinPictures, PicturesForAfterTheFirstPaintWaitForIt) {
    const platform::ResourceStore store = launcherResources();
    const std::vector<std::int32_t> later = ui::TMainForm::laterPictureIds(0);
    {
        ui::SkinPictures pictures(store);
        pictures.Prefetch(later);
        ASSERT_TRUE(pictures.LoadPack());
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(pictures.laterDecoded()) << "decoded before the window painted";
        pictures.DecodeLater();
        EXPECT_TRUE(waitUntil([&] { return pictures.laterDecoded(); }));
        EXPECT_FALSE(pictures.packImage(later[0]).isNull());
    }
    {
        // Asked for before any paint (a run that ends first): decoded then, without a paint.
        ui::SkinPictures pictures(store);
        pictures.Prefetch(later);
        EXPECT_FALSE(pictures.packImage(later[1]).isNull());
    }
    {
        // Gone before any paint: nothing is left waiting for one.
        ui::SkinPictures pictures(store);
        pictures.Prefetch(later);
    }
}
