/*
 * Checks in which format TPicture keeps an image given to setPng, and which images it turns away.
 * The first test sends in images of many formats and reads back the held format, the pixels and
 * the number of change calls. The second offers translucent premultiplied images to a picture that
 * already holds something, and expects an exception that leaves the held image and the change
 * count untouched. Both compare pixels through samePixels, so a change of format alone is no
 * difference.
 */
#include "controls/TPicture.h"

#include "platform/Exception.h"
#include "tests/controls/TestImages.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantorel;
using namespace vantorel::controls;
using test::noise;
using test::samePixels;

namespace {

// An image with an alpha channel whose colour table holds translucent entries.
QImage indexed() {
    QImage image(9, 4, QImage::Format_Indexed8);
    image.setColorTable({qRgba(10, 20, 30, 0), qRgba(200, 100, 50, 128), qRgba(1, 2, 3, 255)});
    // Index (x + y) % 3 runs through the three colours along a row and shifts by one from row to
    // row, so the transparent, half-transparent and opaque entries are all used: row 0 starts 0,
    // 1, 2 and row 1 starts 1, 2, 0.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, static_cast<uint>((x + y) % 3));
    return image;
}

} // namespace

TEST(TPictureTest, EveryFormatIsHeldStraightAndExact) {
    struct Case {
        const char* name;
        QImage image;
        QImage::Format held;
    };
    const QImage translucent = noise(9, 4, 7);
    // With alpha 255 everywhere, converting to a format without alpha loses nothing and
    // premultiplying leaves the colours as they are, so those cases can demand exact pixels.
    const QImage opaque = noise(9, 4, 8, true);
    const std::vector<Case> cases = {
        {"straight 32-bit", translucent, QImage::Format_ARGB32},
        {"opaque 32-bit", opaque.convertToFormat(QImage::Format_RGB32), QImage::Format_RGB32},
        {"three bytes a pixel", opaque.convertToFormat(QImage::Format_RGB888), QImage::Format_RGB32},
        {"three bytes, blue first", opaque.convertToFormat(QImage::Format_BGR888), QImage::Format_RGB32},
        {"bytes in RGBA order", translucent.convertToFormat(QImage::Format_RGBA8888), QImage::Format_ARGB32},
        {"a palette with alpha", indexed(), QImage::Format_ARGB32},
        {"grey", opaque.convertToFormat(QImage::Format_Grayscale8), QImage::Format_RGB32},
        {"premultiplied but opaque", opaque.convertToFormat(QImage::Format_ARGB32_Premultiplied),
         QImage::Format_ARGB32},
        {"16 bits a channel stay as they are", translucent.convertToFormat(QImage::Format_RGBA64),
         QImage::Format_RGBA64},
    };
    for (const Case& c : cases) {
        TPicture picture;
        int changes = 0;
        picture.setOnChange([&](TPicture&) { ++changes; });
        picture.setPng(c.image);
        EXPECT_EQ(changes, 1) << c.name;
        EXPECT_EQ(picture.image().format(), c.held) << c.name;
        std::string where;
        // pixel() reads every format as straight 0xAARRGGBB.
        EXPECT_TRUE(samePixels(picture.image(), c.image, &where)) << c.name << ": " << where;
    }
}

TEST(TPictureTest, TranslucentPremultipliedPicturesAreRefused) {
    // Colours under alpha 0 and under partial alpha: a straight copy would lose both.
    QImage premultiplied(3, 1, QImage::Format_ARGB32_Premultiplied);
    premultiplied.setPixel(0, 0, qRgba(0, 0, 0, 0));
    premultiplied.setPixel(1, 0, qRgba(10, 20, 30, 40));
    premultiplied.setPixel(2, 0, qRgba(1, 2, 3, 255));
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888_Premultiplied,
                                        QImage::Format_RGBA64_Premultiplied}) {
        TPicture picture;
        const QImage before = noise(2, 2, 3);
        // Set before the handler is attached, so the counter sees only what the refused call does.
        picture.setPng(before);
        int changes = 0;
        picture.setOnChange([&](TPicture&) { ++changes; });
        try {
            picture.setPng(premultiplied.convertToFormat(format));
            ADD_FAILURE() << "format " << format << " was accepted";
        } catch (const platform::Exception& e) {
            EXPECT_STREQ(e.what(), "A premultiplied picture cannot be kept exactly!");
        }
        EXPECT_EQ(changes, 0);
        EXPECT_TRUE(picture.isPng());
        EXPECT_TRUE(samePixels(picture.image(), before)) << "the picture stays as it was";
    }
}
