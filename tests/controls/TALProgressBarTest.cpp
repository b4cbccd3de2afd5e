/*
 * Compares what a progress bar paints, pixel by pixel, with frames composed here. The fixture
 * gives the control a noise background and a noise bar, so a fill edge that is one pixel off shows
 * as a mismatch, while solid colours mark the peak and the decoration. Tests then set direction
 * and range, grab the widget and hand expectedFrame the boxes they worked out, which keeps the
 * control's own arithmetic out of the expected side. The remaining tests cover defaults, sizing,
 * alpha blending, stored premultiplied values, image copies and redrawing from the setters.
 */
#include "controls/TALProgressBar.h"

#include "tests/controls/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <optional>

using namespace vantorel::controls;
using test::noise;
using test::samePixels;
using test::solid;

namespace {

// Alpha is 255 here and in the next constant, so painting them over anything leaves exactly these
// values to compare.
constexpr QRgb kPeak = 0xFFFF00FF;
constexpr QRgb kDecoration = 0xFF00FF00;
// Together with kInt64Max this gives a range of 2^64 - 1 steps, a difference that a signed 64-bit
// integer cannot hold.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Rectangles as (left, top, right, bottom), right and bottom exclusive.
struct Box {
    // A box may reach outside the image. Membership is tested per visible pixel, so Box{44, -1,
    // 53, 3} simply covers rows 0 to 2.
    int left, top, right, bottom;
};

// What the control must show: the background and bar made opaque with their colours as
// stored, the bar's pixels in `filled`, solid peak and decoration colours in their boxes.
QImage expectedFrame(const QImage& background, const QImage& bar, std::optional<Box> filled, std::optional<Box> peak,
                     std::optional<Box> decoration = std::nullopt) {
    // QImage data is shared until written to; the first setPixel detaches this one, so the
    // caller's background stays as it was.
    QImage out = background.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // An empty optional makes its test false for every pixel, which is how a caller says
            // that this layer is not drawn.
            const bool inBar =
                filled && x >= filled->left && x < filled->right && y >= filled->top && y < filled->bottom;
            const bool inPeak = peak && x >= peak->left && x < peak->right && y >= peak->top && y < peak->bottom;
            const bool inDecoration = decoration && x >= decoration->left && x < decoration->right &&
                                      y >= decoration->top && y < decoration->bottom;
            // Later assignments win, so the layers stack as background, bar, peak, decoration.
            QRgb p = inBar ? bar.pixel(x, y) : out.pixel(x, y);
            if (inPeak)
                p = kPeak;
            if (inDecoration)
                p = kDecoration;
            // The OR only raises alpha to 255 and does not scale the colours: 0x40102030 becomes
            // 0xFF102030.
            out.setPixel(x, y, p | 0xFF000000u);
        }
    return out;
}

// The frame as it reaches the screen.
QImage shown(TALProgressBar& control) { return control.grab().toImage(); }

// Each test gets a new fixture and so a control in its default state. Cases in a table share one
// control, so whatever a case leaves set is still there for the next.
class TALProgressBarTest : public testing::Test {
protected:
    // Background and bar carry random alpha: an opaque copy must keep their colours.
    void setUp(int width, int height, TProgressDirection direction, const QImage& peak) {
        // The two seeds differ so that bar and background can be told apart at the fill edge. Both
        // images are kept as members because the expected frames are built from them.
        background = noise(width, height, 21);
        barImage = noise(width, height, 22);
        control.SetBackground(background);
        control.SetBar(barImage);
        control.SetPeak(peak);
        control.SetProgressDirection(direction);
    }
    // The control passes through mixed ranges on the way. Going from 0..7 to 100..100, for
    // example, leaves min 100 above max 7 until SetMax runs, and the setters must cope with that.
    void setRange(std::int64_t min, std::int64_t max, std::int64_t position) {
        control.SetMin(min);
        control.SetMax(max);
        control.SetPosition(position);
    }

    TALProgressBar control;
    QImage background;
    QImage barImage;
};

} // namespace

TEST_F(TALProgressBarTest, NewControl) {
    EXPECT_EQ(control.width(), 200);
    EXPECT_EQ(control.height(), 20);
    EXPECT_EQ(control.Min(), 0);
    EXPECT_EQ(control.Max(), 100);
    EXPECT_EQ(control.Position(), 0);
    EXPECT_EQ(control.Direction(), pdLeftToRight);
    // The OR of the four offsets is 0 only if each of them is 0.
    EXPECT_EQ(control.PeakOffsetX() | control.PeakOffsetY() | control.DecorationOffsetX() | control.DecorationOffsetY(),
              0);
    EXPECT_TRUE(control.Background().isNull() && control.Bar().isNull() && control.Peak().isNull() &&
                control.Decoration().isNull());
}

TEST_F(TALProgressBarTest, OnlyTheBackgroundSetsTheSize) {
    // All three images are taller than the default height of 20, so a control that followed one of
    // them would visibly change its size.
    control.SetBar(solid(30, 30, kPeak));
    control.SetPeak(solid(40, 40, kPeak));
    control.SetDecoration(solid(50, 50, kPeak));
    EXPECT_EQ(control.size(), QSize(200, 20));
    control.SetBackground(solid(495, 23, kPeak));
    EXPECT_EQ(control.size(), QSize(495, 23));
}

TEST_F(TALProgressBarTest, HalfOfA495PixelBar) {
    setUp(495, 23, pdLeftToRight, solid(11, 10, kPeak));
    // 495 * 50 / 100 is 247.5 and is cut down to 247 filled columns, not rounded to 248.
    setRange(0, 100, 50);
    const QImage frame = shown(control);
    // Row 0 lies outside the peak: columns 0 to 246 are the bar, 247 on the background.
    for (int x = 0; x < 495; ++x) {
        const QRgb want = (x <= 246 ? barImage.pixel(x, 0) : background.pixel(x, 0)) | 0xFF000000u;
        ASSERT_EQ(frame.pixel(x, 0), want) << x;
    }
    // The 11 x 10 peak on a bar 23 high: 10 columns around 247, rows 6 to 15.
    std::string where;
    EXPECT_TRUE(
        samePixels(frame, expectedFrame(background, barImage, Box{0, 0, 247, 23}, Box{242, 6, 252, 16}), &where))
        << where;
}

TEST_F(TALProgressBarTest, FilledPartAndPeakInEveryDirectionAndRange) {
    struct Case {
        const char* name;
        TProgressDirection direction;
        std::int64_t min, max, position;
        std::optional<int> filled; // m, or nothing when neither bar nor peak is drawn
        // Kept apart from `filled` because a full bar has no peak: at position 100 of 0..100, m is
        // 495 and this is false.
        bool peak;
    };
    // m is length * (position - min) / (max - min), truncated, with length 495 or 150. So 495 * 3
    // / 7 = 212.1 gives 212, 495 * 998 / 1000 = 494.01 gives 494, and 150 * 100 / 300 gives 50.
    // Over the whole 64-bit range, position 0 lies a hair past the middle and still gives 247.
    const std::vector<Case> cases = {
        {"left to right", pdLeftToRight, 0, 100, 50, 247, true},
        {"right to left", pdRightToLeft, 0, 100, 50, 247, true},
        {"top to bottom", pdTopToBottom, 0, 100, 50, 75, true},
        {"bottom to top", pdBottomToTop, 0, 300, 100, 50, true},
        {"quotient truncated", pdLeftToRight, 0, 7, 3, 212, true},
        {"max equal to min", pdLeftToRight, 100, 100, 150, std::nullopt, false},
        {"max below min", pdRightToLeft, 100, 50, 75, std::nullopt, false},
        {"position at min", pdLeftToRight, 10, 110, 10, std::nullopt, false},
        {"position below min", pdTopToBottom, 10, 110, -5, std::nullopt, false},
        {"position at max", pdLeftToRight, 0, 100, 100, 495, false},
        {"position beyond max", pdBottomToTop, 0, 100, 1000, 150, false},
        {"m is 0: peak inside the start edge", pdLeftToRight, 0, 1000, 1, 0, true},
        {"m is 2: peak still whole", pdLeftToRight, 0, 1000, 5, 2, true},
        {"near the end: peak inside the end", pdLeftToRight, 0, 1000, 998, 494, true},
        {"m is 0 from the right", pdRightToLeft, 0, 1000, 1, 0, true},
        {"m is 0 from the bottom", pdBottomToTop, 0, 1000, 1, 0, true},
        {"gigabytes", pdLeftToRight, 0, 8'000'000'000, 4'000'000'000, 247, true},
        {"whole 64-bit range", pdLeftToRight, kInt64Min, kInt64Max, 0, 247, true},
        {"huge position beyond max", pdLeftToRight, kInt64Min, 0, kInt64Max, 495, false},
        {"negative values", pdRightToLeft, -200, -100, -150, 247, true},
    };
    const QImage peak = solid(11, 10, kPeak);
    for (const Case& c : cases) {
        const bool horizontal = c.direction == pdLeftToRight || c.direction == pdRightToLeft;
        const int w = horizontal ? 495 : 23;
        const int h = horizontal ? 23 : 150;
        // The new background also resizes the control, so horizontal and vertical cases can follow
        // each other on one widget.
        setUp(w, h, c.direction, peak);
        setRange(c.min, c.max, c.position);
        std::optional<Box> filled;
        std::optional<Box> peakBox;
        if (c.filled) {
            const int m = *c.filled;
            // The moving end of the fill in widget coordinates. For the two directions that start
            // at the far side it is counted back from there: 495 - 247 = 248 from the right.
            const int edge = c.direction == pdRightToLeft ? w - m : c.direction == pdBottomToTop ? h - m : m;
            switch (c.direction) {
            case pdLeftToRight:
                filled = Box{0, 0, m, h};
                break;
            case pdRightToLeft:
                filled = Box{w - m, 0, w, h};
                break;
            case pdTopToBottom:
                filled = Box{0, 0, w, m};
                break;
            case pdBottomToTop:
                filled = Box{0, h - m, w, h};
                break;
            }
            // Peak 11 x 10: 10 long along a horizontal bar, 10 long (its height) along a
            // vertical one, centred across the 23 pixels of thickness.
            // Near the track's ends the peak slides inwards, whole, rather than being cut.
            if (c.peak) {
                const int length = horizontal ? w : h;
                // With m = 0 the peak would start at -5 and is moved to 0. With m = 494 it would
                // start at 489 and is moved to 485, so it ends exactly at 495.
                const int from = std::clamp(edge - 5, 0, length - 10);
                peakBox = horizontal ? Box{from, 6, from + 10, 16} : Box{6, from, 17, from + 10};
            }
        }
        std::string where;
        // For m = 0 the filled box is empty, for example Box{0, 0, 0, 23}: no bar pixel is
        // expected, yet the peak is.
        EXPECT_TRUE(samePixels(shown(control), expectedFrame(background, barImage, filled, peakBox), &where))
            << c.name << ": " << where;
    }
}

TEST_F(TALProgressBarTest, PeakRectangleWithOddSizesAndOffsets) {
    struct Case {
        const char* name;
        int height, peakWidth, peakHeight, offsetX, offsetY;
        std::optional<Box> peak; // as it must appear on a 101-pixel bar at 50 %: edge 50
    };
    // Half the peak's width, truncated, goes to each side of edge 50: 11 gives 45 to 55, and 1
    // gives nothing. Across the bar, half the height difference is cut towards zero: (20 - 13) / 2
    // = 3 for the top row. Offsets are added afterwards, so -7 moves 45 to 38, and the largest int
    // must not wrap back into view.
    const std::vector<Case> cases = {
        {"odd width loses a column", 23, 11, 10, 0, 0, Box{45, 6, 55, 16}},
        {"even sizes", 20, 8, 6, 0, 0, Box{46, 7, 54, 13}},
        {"thinner by an odd count", 20, 4, 13, 0, 0, Box{48, 3, 52, 16}},
        // 25 high on 20: rows -2 to 21, 24 rows, seen through its two shifted edges.
        {"thicker by an odd count, top edge", 20, 4, 25, 0, 5, Box{48, 3, 52, 20}},
        {"thicker by an odd count, bottom edge", 20, 4, 25, 0, -5, Box{48, 0, 52, 17}},
        {"offsets", 23, 11, 10, -7, 2, Box{38, 8, 48, 18}},
        {"one pixel wide: nothing", 23, 1, 10, 0, 0, std::nullopt},
        {"far away", 23, 11, 10, 2147483647, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        setUp(101, c.height, pdLeftToRight, solid(c.peakWidth, c.peakHeight, kPeak));
        // Set for every case, zeros included, because the offsets of the case before would
        // otherwise still apply.
        control.SetPeakX(c.offsetX);
        control.SetPeakY(c.offsetY);
        setRange(0, 2, 1);
        std::string where;
        EXPECT_TRUE(
            samePixels(shown(control), expectedFrame(background, barImage, Box{0, 0, 50, c.height}, c.peak), &where))
            << c.name << ": " << where;
    }
}

TEST_F(TALProgressBarTest, DecorationLiesOverEverythingAtItsOwnSize) {
    setUp(101, 23, pdLeftToRight, solid(11, 10, kPeak));
    control.SetDecoration(solid(9, 4, kDecoration));
    // Columns 44 to 49 of the decoration lie on the bar and 50 to 52 on the background, so one
    // image crosses the fill edge. Its top row is cut off by the offset of -1.
    control.SetDecorX(44);
    control.SetDecorY(-1);
    setRange(0, 2, 1);
    std::string where;
    EXPECT_TRUE(samePixels(
        shown(control), expectedFrame(background, barImage, Box{0, 0, 50, 23}, Box{45, 6, 55, 16}, Box{44, -1, 53, 3}),
        &where))
        << where;
}

TEST_F(TALProgressBarTest, PeakAndDecorationBlendByTheirAlpha) {
    // Alpha 0 here and 7 for the bar would make both nearly vanish if they were blended; the
    // checks below want their full colours.
    control.SetBackground(solid(20, 10, qRgba(200, 100, 0, 0)));
    control.SetBar(solid(20, 10, qRgba(0, 0, 0, 7)));
    control.SetPeak(solid(4, 10, qRgba(0, 0, 255, 0)));
    control.SetDecoration(solid(2, 2, qRgba(0, 255, 255, 128)));
    // Half of 20 columns is filled, and the 4-pixel peak covers columns 8 to 11. Pixel 15 is
    // therefore bare background, 3 bare bar, and 9 bar under the peak.
    setRange(0, 2, 1);
    const QImage frame = shown(control);
    EXPECT_EQ(frame.pixel(15, 5), qRgb(200, 100, 0)) << "background colour as stored, not blended";
    EXPECT_EQ(frame.pixel(3, 5), qRgb(0, 0, 0)) << "bar colour as stored";
    EXPECT_EQ(frame.pixel(9, 5), qRgb(0, 0, 0)) << "a transparent peak leaves the bar";
    // The decoration sits at the origin over a black bar: 255 * 128 / 255 = 128 for green and
    // blue. One step of tolerance allows for rounding in the blend.
    const QRgb mixed = frame.pixel(0, 0);
    EXPECT_NEAR(qRed(mixed), 0, 1);
    EXPECT_NEAR(qGreen(mixed), 128, 1);
    EXPECT_NEAR(qBlue(mixed), 128, 1);
}

TEST_F(TALProgressBarTest, EmptyPeakAndDecorationAreSkipped) {
    setUp(101, 23, pdLeftToRight, QImage());
    control.SetDecoration(QImage());
    setRange(0, 2, 1);
    EXPECT_TRUE(samePixels(shown(control), expectedFrame(background, barImage, Box{0, 0, 50, 23}, std::nullopt)));
}

TEST_F(TALProgressBarTest, SettersRedrawAtOnceInAnyOrder) {
    setUp(495, 23, pdLeftToRight, QImage());
    // Counts the leading columns of row 0 that show the bar. It reads the control's buffer without
    // grabbing the widget, so no paint event can hide a setter that failed to redraw.
    const auto barEnds = [&] {
        int x = 0;
        while (x < 495 && control.buffer().pixel(x, 0) == (barImage.pixel(x, 0) | 0xFF000000u))
            ++x;
        return x;
    };
    // The steps build on each other, from the default range 0..100: 495 * 50 / 100 = 247, then 495
    // * 50 / 200 = 123, then 495 * 250 / 400 = 309. From the right, column 0 is background, so the
    // count is 0.
    control.SetPosition(50);
    EXPECT_EQ(barEnds(), 247);
    control.SetMax(200);
    EXPECT_EQ(barEnds(), 123);
    control.SetMin(-200);
    EXPECT_EQ(barEnds(), 309);
    control.SetProgressDirection(pdRightToLeft);
    EXPECT_EQ(barEnds(), 0);
}

TEST_F(TALProgressBarTest, CallersImagesAreCopied) {
    QImage mine = solid(30, 10, qRgba(1, 2, 3, 4));
    control.SetBackground(mine);
    mine.fill(0xFFFFFFFF);
    // Alpha 4 comes back as 255, so the getter hands out the control's opaque form and not the
    // caller's image.
    EXPECT_EQ(control.Background().pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(shown(control).pixel(29, 9), qRgb(1, 2, 3));
}

TEST_F(TALProgressBarTest, PremultipliedImagesKeepTheirStoredValues) {
    // Premultiplied pixels: (alpha, red, green, blue) as stored.
    QImage stored(20, 10, QImage::Format_ARGB32_Premultiplied);
    stored.fill(0);
    // qRgba only packs the four bytes here. They are written through scanLine as they stand, which
    // makes them premultiplied values; undoing that would turn red 30 into about 60.
    const QRgb underPartialAlpha = qRgba(30, 60, 90, 128);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            reinterpret_cast<QRgb*>(stored.scanLine(y))[x] = x < 10 ? underPartialAlpha : qRgba(0, 0, 0, 0);
    control.SetBackground(stored);
    control.SetBar(stored);
    // Position equals min, so no bar is drawn and the pixel read next belongs to the background.
    setRange(0, 2, 0);
    EXPECT_EQ(shown(control).pixel(5, 5), qRgb(30, 60, 90)) << "stored values, not un-premultiplied ones";

    // A premultiplied peak adds its stored colour to what the rest of alpha lets through.
    control.SetBackground(solid(20, 10, qRgb(200, 100, 0)));
    QImage peak(4, 10, QImage::Format_ARGB32_Premultiplied);
    peak.fill(qRgba(30, 60, 90, 128));
    control.SetPeak(peak);
    setRange(0, 2, 1); // the bar covers columns 0 to 9; the peak spans 8 to 11
    // Column 11 is under the peak but right of the fill edge at 10, so the peak blends with the
    // plain background here and not with the bar.
    const QRgb overBackground = shown(control).pixel(11, 5);
    EXPECT_EQ(qRed(overBackground), 30 + 100) << "30 + 200 * 127 / 255";
    EXPECT_EQ(qGreen(overBackground), 60 + 50);
    EXPECT_EQ(qBlue(overBackground), 90);
}
