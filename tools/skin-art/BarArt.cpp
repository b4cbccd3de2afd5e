/*
 * Makes the images of one progress bar in layers that fit over each other. The track is a cut-out
 * of the finished skin with the groove painted on it, and the fill starts as a copy of that track,
 * so the two are identical outside the filled shape. The tip and the highlight are drawn on
 * transparent canvases instead. The scale is taken from the skin's device pixel ratio, so the skin
 * must carry the right one.
 */
#include "BarArt.h"

#include "Effects.h"
#include "Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorel::skin {

namespace {

// Also the diameter of the tip's glow.
constexpr int PeakWidth = 16;

// For a bar of 495 x 23 this is 494 x 20, leaving skin visible in the rows above and below. The
// half units centre the one-unit outline on pixels.
QPainterPath trackPath(const QSizeF& size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 1.5, size.width() - 1.0, size.height() - 3.0), palette::Radius, palette::Radius);
    return path;
}

// Two units inside the track on each side, so the groove's rim stays visible around the fill. The
// radius shrinks by the same two units to keep the corners parallel.
QPainterPath fillPath(const QSizeF& size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(2.5, 3.5, size.width() - 5.0, size.height() - 7.0), palette::Radius - 2,
                        palette::Radius - 2);
    return path;
}

QImage drawTrack(const QImage& skin, const QRect& place) {
    const double scale = skin.devicePixelRatio();
    // copy() counts in device pixels, not window units. At scale 2 the file bar at 166, 334 of 495
    // x 23 is cut from 332, 668 as 990 x 46.
    const QRect pixels((QPointF(place.topLeft()) * scale).toPoint(), (QSizeF(place.size()) * scale).toSize());
    QImage image = skin.copy(pixels).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // With the skin's ratio set, the painter below can work in window units.
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = place.size();
    QLinearGradient well(0, 0, 0, size.height());
    well.setColorAt(0.0, QColor(3, 5, 10));
    well.setColorAt(1.0, QColor(16, 22, 36));
    p.fillPath(trackPath(size), well);
    // Lit from the top left: the lower lip catches the light, the upper lies in shadow.
    QLinearGradient lip(0, 0, 0, size.height());
    lip.setColorAt(0.0, QColor(0, 0, 0, 220));
    lip.setColorAt(0.6, QColor(60, 44, 24, 120));
    lip.setColorAt(1.0, QColor(210, 160, 90, 150));
    p.setPen(QPen(QBrush(lip), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trackPath(size));
    return image;
}

QImage drawFill(const QImage& track, bool warm) {
    QImage image = track.copy();
    image.setDevicePixelRatio(track.devicePixelRatio());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The size in units, 495 x 23 even when the image has 990 x 46 pixels.
    const QSizeF size = unitSize(image);
    QLinearGradient fill(0, 3, 0, size.height() - 3);
    const QColor top = warm ? QColor(250, 204, 120) : palette::GoldLight;
    const QColor mid = warm ? QColor(226, 140, 44) : palette::Gold;
    const QColor bottom = warm ? QColor(150, 64, 14) : palette::Amber.darker(130);
    fill.setColorAt(0.0, top);
    fill.setColorAt(0.45, mid);
    fill.setColorAt(1.0, bottom);
    p.fillPath(fillPath(size), fill);
    // A faint warm deepening along the bar, so a long fill has some life.
    QLinearGradient sweep(0, 0, size.width(), 0);
    sweep.setColorAt(0.0, QColor(120, 50, 0, 60));
    sweep.setColorAt(1.0, QColor(255, 230, 160, 30));
    p.fillPath(fillPath(size), sweep);
    return image;
}

QImage drawPeak(int height, double scale) {
    QImage image = canvas(PeakWidth, height, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(PeakWidth / 2.0, height / 2.0);
    // A round glow of radius 8 inside a taller ellipse. At height 23 it fades out at 3.5 and 19.5,
    // exactly the upper and lower edge of the fill, so the tip does not shine onto the rim.
    QRadialGradient glow(c, PeakWidth / 2.0);
    glow.setColorAt(0.0, QColor(255, 250, 225, 255));
    glow.setColorAt(0.35, QColor(255, 224, 140, 200));
    glow.setColorAt(1.0, QColor(255, 190, 80, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QRectF(0, 3, PeakWidth, height - 6.0));
    return image;
}

QImage drawDecoration(const QSize& size, double scale) {
    QImage image = canvas(size.width(), size.height(), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // At height 23 the gradient is fully clear at 12.5, while the shape ends at 13, so the
    // highlight shows no lower edge.
    QLinearGradient glass(0, 3, 0, size.height() / 2.0 + 1);
    glass.setColorAt(0.0, QColor(255, 250, 235, 64));
    glass.setColorAt(1.0, QColor(255, 255, 255, 0));
    QPainterPath top;
    top.addRoundedRect(QRectF(3.5, 3.5, size.width() - 7.0, size.height() / 2.0 - 2.0), palette::Radius - 3,
                       palette::Radius - 3);
    p.fillPath(top, glass);
    return image;
}

} // namespace

BarImages drawBar(const QImage& skin, const QRect& place, bool warm) {
    BarImages images;
    images.background = drawTrack(skin, place);
    // Needs the finished track, so the background has to be drawn first.
    images.bar = drawFill(images.background, warm);
    images.peak = drawPeak(place.height(), skin.devicePixelRatio());
    images.decoration = drawDecoration(place.size(), skin.devicePixelRatio());
    return images;
}

} // namespace vantorel::skin
