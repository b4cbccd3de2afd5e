#include "PlateArt.h"

#include "Effects.h"
#include "Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantorel::skin {

namespace {

constexpr QSize StartSize{201, 40};
constexpr QSize CheckSize{47, 74};

double level(Look look) {
    switch (look) {
    case Look::Over:
        return 1.18;
    case Look::Down:
        return 0.85;
    default:
        return 1.0;
    }
}

QPainterPath platePath(const QSizeF& size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(1.5, 1.5, size.width() - 3.0, size.height() - 3.0), palette::Radius, palette::Radius);
    return path;
}

// A gold plate with a bronze rim, lit from the top left.
void drawPlate(QPainter& p, const QSizeF& size, Look look) {
    const double f = level(look);
    const QPainterPath plate = platePath(size);
    QLinearGradient face(0, 1.5, 0, size.height() - 1.5);
    face.setColorAt(0.0, scaled(palette::GoldLight, f));
    face.setColorAt(0.42, scaled(palette::Gold, f));
    face.setColorAt(0.58, scaled(palette::GoldDark, f));
    face.setColorAt(1.0, scaled(palette::Amber, f * 0.85));
    p.fillPath(plate, face);
    p.setPen(QPen(palette::BronzeDark, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(plate);
    // The bevel: a light inner line at the top left, a dark one at the bottom right.
    QPainterPath inner;
    inner.addRoundedRect(QRectF(2.5, 2.5, size.width() - 5.0, size.height() - 5.0), palette::Radius - 1,
                         palette::Radius - 1);
    QLinearGradient bevel(0, 0, size.width() * 0.3, size.height());
    bevel.setColorAt(0.0, QColor(255, 246, 214, 210));
    bevel.setColorAt(0.6, QColor(255, 246, 214, 0));
    bevel.setColorAt(1.0, QColor(60, 30, 0, 160));
    p.setPen(QPen(QBrush(bevel), 1.0));
    p.drawPath(inner);
}

void drawCaption(QPainter& p, const QString& family, const QString& caption, const QRectF& box, int pixels,
                 double spacing, Look look) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    QPainterPath path;
    path.addText(0, 0, font, caption);
    // Shrink a caption that would not fit its box.
    while (path.boundingRect().width() > box.width() - 8 && font.pixelSize() > 6) {
        font.setPixelSize(font.pixelSize() - 1);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        path = QPainterPath();
        path.addText(0, 0, font, caption);
    }
    const QRectF b = path.boundingRect();
    path.translate(box.center().x() - b.center().x(), box.center().y() - b.center().y());
    const QPointF sink = look == Look::Down ? QPointF(0, 1) : QPointF(0, 0);
    // Engraved: a light edge below, dark letters above it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 240, 200, pixels < 14 ? 90 : 150));
    p.drawPath(path.translated(sink + QPointF(0, 1)));
    p.setBrush(scaled(palette::Ink, 1.0));
    p.drawPath(path.translated(sink));
}

// The highlight's centre, in plate widths, at frame k of n: across and back, eased.
double sweepAt(int k, int n) {
    const int half = n / 2;
    const double t = k <= half ? static_cast<double>(k) / half : static_cast<double>(n - k) / (n - half);
    return 0.5 - 0.5 * std::cos(std::numbers::pi * t);
}

void drawSweep(QPainter& p, const QSizeF& size, double at) {
    // A slanted band of light, soft at both sides, leaning like the light from the top left.
    const double band = 34.0;
    const double lean = 14.0;
    // From the left edge to the right one: at both turns a gleam rests on the plate's end.
    const double x = at * size.width();
    QPolygonF shape;
    shape << QPointF(x - band + lean, 0) << QPointF(x + band + lean, 0) << QPointF(x + band - lean, size.height())
          << QPointF(x - band - lean, size.height());
    QLinearGradient light(QPointF(x - band, 0), QPointF(x + band, 0));
    light.setColorAt(0.0, QColor(255, 248, 220, 0));
    light.setColorAt(0.5, QColor(255, 248, 220, 170));
    light.setColorAt(1.0, QColor(255, 248, 220, 0));
    // Atop the plate: the light changes colours only, never the plate's outline.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawPolygon(shape);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawArrows(QPainter& p, const QPointF& c, double r, const QColor& ink) {
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    for (int half = 0; half < 2; ++half) {
        const double start = 30.0 + half * 180.0;
        const double span = 120.0;
        p.drawArc(box, static_cast<int>(start * 16), static_cast<int>(span * 16));
        // The head at the arc's end, pointing along the turn.
        const double a = (start + span) * std::numbers::pi / 180.0;
        const QPointF tip(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        const QPointF along(-std::sin(a), -std::cos(a));
        const QPointF out(std::cos(a), -std::sin(a));
        QPainterPath head;
        head.moveTo(tip + along * 4.5);
        head.lineTo(tip + out * 3.8 - along * 0.5);
        head.lineTo(tip - out * 3.8 - along * 0.5);
        head.closeSubpath();
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(head);
        p.restore();
    }
}

} // namespace

std::vector<QImage> drawStartFrames(const QString& family, const QString& caption, Look look, int frames,
                                    double scale) {
    const int count = std::max(frames, 1);
    std::vector<QImage> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        QImage frame = canvas(StartSize.width(), StartSize.height(), scale);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        drawPlate(p, StartSize, look);
        // The light passes under the letters, which stay crisp.
        if (count > 1)
            drawSweep(p, StartSize, sweepAt(k, count));
        drawCaption(p, family, caption, QRectF(0, 0, StartSize.width(), StartSize.height()), 22, 4, look);
        p.end();
        if (look == Look::Disabled)
            desaturate(frame, 0.62);
        out.push_back(frame);
    }
    return out;
}

QImage drawFullCheck(const QString& family, const QString& caption, Look look, double scale) {
    QImage image = canvas(CheckSize.width(), CheckSize.height(), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawPlate(p, CheckSize, look);
    const QPointF sink = look == Look::Down ? QPointF(0, 1) : QPointF(0, 0);
    // A night-blue well for the glyph.
    const QPointF c = QPointF(CheckSize.width() / 2.0, 28) + sink;
    QRadialGradient well(c - QPointF(4, 4), 20);
    well.setColorAt(0.0, palette::NightLight);
    well.setColorAt(1.0, palette::NightDeep);
    p.setPen(QPen(palette::BronzeDark, 1.0));
    p.setBrush(well);
    p.drawEllipse(c, 16.5, 16.5);
    drawArrows(p, c, 10, look == Look::Over ? QColor(255, 238, 190) : palette::GoldLight);
    drawCaption(p, family, caption, QRectF(0, 50, CheckSize.width(), 18), 10, 0.5, look);
    p.end();
    if (look == Look::Disabled)
        desaturate(image, 0.62);
    return image;
}

} // namespace vantorel::skin
