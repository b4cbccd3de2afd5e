// The window's shape: the foreground's region, its drag mask, the backdrop's premultiplied
// skin and the pixels that take presses.
#include "ui/WindowShape.h"
#include "controls/TImgBtn.h"
#include "controls/TPngPack.h"
#include "engine/run/ProgressInfo.h"
#include "tests/ui/WindowFixture.h"
#include "ui/LayoutTable.h"
#include "ui/PremultipliedSkin.h"

using namespace vantorel;
using namespace vantorel::test;

namespace {

// The first pixel of `image` whose alpha is (or is not) 0.
std::optional<QPoint> findPixel(const QImage& image, bool transparent) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((qAlpha(image.pixel(x, y)) == 0) == transparent)
                return QPoint(x, y);
    return std::nullopt;
}

} // namespace

TEST(WindowShape, RegionTogglesOnlyTheFullyTransparentPixelsOfPngButtons) {
    QImage picture(4, 2, QImage::Format_ARGB32);
    picture.fill(0xFF102030);
    picture.setPixel(0, 0, 0x00000000); // fully transparent: cut out
    picture.setPixel(1, 0, 0x01FFFFFF); // nearly transparent: kept
    picture.setPixel(3, 1, 0x00FF0000); // transparent whatever its colour
    QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
    const QRect panel(100, 0, 5, 5);
    const QRegion r = ui::foregroundRegion(panel, {{QRect(10, 10, 4, 2), &picture, true},
                                                   {QRect(20, 10, 4, 2), &opaque, true},
                                                   {QRect(30, 10, 4, 2), &picture, false},
                                                   {QRect(40, 10, 6, 6)}});
    EXPECT_FALSE(r.contains(QPoint(10, 10)));
    EXPECT_TRUE(r.contains(QPoint(11, 10)));
    EXPECT_FALSE(r.contains(QPoint(13, 11)));
    // No alpha channel, or not a PNG: the whole rectangle.
    EXPECT_EQ(r.intersected(QRect(20, 10, 4, 2)), QRegion(20, 10, 4, 2));
    EXPECT_EQ(r.intersected(QRect(30, 10, 4, 2)), QRegion(30, 10, 4, 2));
    EXPECT_EQ(r.intersected(QRect(40, 10, 6, 6)), QRegion(40, 10, 6, 6));
    EXPECT_TRUE(r.contains(QPoint(104, 4)));
    EXPECT_FALSE(r.contains(QPoint(50, 50)));
}

TEST(WindowShape, DragMaskIsWhiteExactlyOverItsAreas) {
    const QImage mask = ui::dragMask(QSize(10, 6), {QRect(1, 1, 3, 2), QRect(8, 4, 5, 5)});
    ASSERT_EQ(mask.format(), QImage::Format_Grayscale8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool white = QRect(1, 1, 3, 2).contains(x, y) || QRect(8, 4, 2, 2).contains(x, y);
            EXPECT_EQ(mask.constScanLine(y)[x], white ? 255 : 0) << x << "," << y;
        }
}

TEST(WindowShape, PremultipliesRoundingToNearest) {
    struct Case {
        int channel, alpha, expected;
    };
    // Truncation would give 0, 127, 0 and 254 for the second, third, fifth and last rows.
    const Case cases[] = {{255, 255, 255}, {1, 128, 1}, {255, 128, 128}, {1, 127, 0},
                          {200, 1, 1},     {0, 200, 0}, {77, 0, 0},      {254, 255, 254}};
    QImage skin(static_cast<int>(std::size(cases)), 1, QImage::Format_ARGB32);
    for (int i = 0; i < skin.width(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(ui::mulDiv255(c.channel, c.alpha), c.expected) << c.channel << "*" << c.alpha;
        skin.setPixel(i, 0, qRgba(c.channel, 255 - c.channel, c.channel / 2, c.alpha));
    }
    const QImage out = ui::premultipliedSkin(skin);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < skin.width(); ++i) {
        const Case& c = cases[i];
        const QRgb p = reinterpret_cast<const QRgb*>(out.constScanLine(0))[i];
        EXPECT_EQ(qAlpha(p), c.alpha);
        EXPECT_EQ(qRed(p), c.expected);
        EXPECT_EQ(qGreen(p), ui::mulDiv255(255 - c.channel, c.alpha));
        EXPECT_EQ(qBlue(p), ui::mulDiv255(c.channel / 2, c.alpha));
    }
}

TEST_F(WindowTest, BackdropShowsThePremultipliedSkinAndTakesPressesWhereItIsNotClear) {
    open();
    controls::TPngPack pack(store, 1u);
    QImage skin;
    pack.GetImage(-1, skin);
    skin = skin.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(backdrop->skin(), ui::premultipliedSkin(skin));
    const auto clear = findPixel(skin, true);
    const auto solid = findPixel(skin, false);
    ASSERT_TRUE(clear && solid) << "the skin needs a soft edge";
    EXPECT_FALSE(backdrop->mask().contains(*clear));
    EXPECT_TRUE(backdrop->mask().contains(*solid));
    EXPECT_TRUE(backdrop->mask().contains(QPoint(400, 300)));
}

TEST_F(WindowTest, RegionIsTheVisibleControlsWithoutTheirClearPixelsPlusThePanel) {
    open();
    const QRegion region = fg().mask();
    EXPECT_EQ(region, fg().region());
    // Nothing covers this spot: presses there reach the backdrop.
    EXPECT_FALSE(region.contains(QPoint(200, 150)));
    EXPECT_FALSE(region.contains(QPoint(120, 20))); // LbBtn and ForumBtn are hidden
    // Panel1 is hidden, yet its corner inside the window counts.
    EXPECT_EQ(region.intersected(QRect(772, 8, 28, 21)), QRegion(772, 8, 28, 21));
    // Labels and bars keep their whole rectangles.
    EXPECT_EQ(region.intersected(QRect(166, 334, 495, 23)), QRegion(166, 334, 495, 23));
    EXPECT_EQ(region.intersected(QRect(166, 312, 495, 19)), QRegion(166, 312, 495, 19));

    // A button with partial transparency loses exactly its clear pixels.
    auto* close = control<controls::TImgBtn>("CloseBtn");
    const QImage& picture = close->Picture().image();
    const auto clear = findPixel(picture, true);
    ASSERT_TRUE(clear.has_value()) << "the close button's picture has no clear pixel";
    EXPECT_FALSE(region.contains(close->pos() + *clear));
    EXPECT_EQ(region.intersected(close->geometry()),
              QRegion(close->geometry()).subtracted(ui::alphaRuns(picture, true, close->pos())));
}

TEST_F(WindowTest, ButtonPictureWithoutAlphaKeepsItsWholeRectangle) {
    QImage plain(38, 24, QImage::Format_RGB32);
    plain.fill(0xFF404040);
    store.add(platform::ResourceKey::byName(platform::RT_RCDATA, "LAYOUT_CLOSEBTN_UP"), pngBytes(plain));
    open();
    const QRect close(722, 89, 38, 24);
    EXPECT_EQ(fg().mask().intersected(close), QRegion(close));
}

TEST_F(WindowTest, DragMaskIsExactlyTheBarsAndLabels) {
    open();
    std::vector<QRect> areas;
    for (const char* name : {"file_progress", "total_progress", "downloadStatus", "lblStatus", "speedStatus"})
        areas.push_back(control(name)->geometry());
    EXPECT_EQ(fg().dragMask(), ui::dragMask(QSize(800, 600), areas));
    EXPECT_EQ(fg().dragMask().size(), QSize(800, 600));
}

TEST_F(WindowTest, ForegroundShowsNoPureWhiteSoItsColourKeyHidesNothing) {
    // White is the foreground's see-through colour. It paints no face of its own, so only
    // a pure white pixel of its pictures or texts could be keyed out: there is none, in
    // any state of the buttons or bars.
    open();
    auto whiteInRegion = [&] {
        const QImage shot = fg().grab().toImage().convertToFormat(QImage::Format_RGB32);
        int white = 0;
        for (const QRect& r : fg().region())
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (QRect(0, 0, 800, 600).contains(x, y) && (shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                        ++white;
        return white;
    };
    EXPECT_EQ(whiteInRegion(), 0);
    engine::ProgressInfo p;
    p.setFilePosition(50).setTotalPosition(100).setStatusText(u"Downloading data\\x.dat").setSizeText(u"1 / 2 MB");
    fg().ApplyProgress(p);
    fg().ApplyButtons(true);
    EXPECT_EQ(whiteInRegion(), 0);
    for (const char* name : {"CloseBtn", "MinBtn", "WebsiteBtn", "FbBtn", "CpBtn", "StartBtn", "FullCheckBtn"}) {
        auto* b = control<controls::TImgBtn>(name);
        for (auto* picture : {&b->OverPict(), &b->DownPict()}) {
            b->Picture().Assign(*picture);
            EXPECT_EQ(whiteInRegion(), 0) << name;
        }
    }
}
