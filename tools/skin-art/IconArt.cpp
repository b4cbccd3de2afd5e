/*
 * Paints a medallion icon from back to front: a blurred shadow, a bronze-ringed disc, a dark field
 * and the letter V in the family the caller names. Every measure is a fraction of the side, so the
 * same numbers serve all sizes.
 */
#include "IconArt.h"

#include "Effects.h"
#include "Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorel::skin {

QImage drawAppIcon(const QString& family, int size) {
    QImage image = canvas(size, size);
    const double s = size;
    const QRectF disc(s * 0.06, s * 0.05, s * 0.88, s * 0.88);

    QImage shape = canvas(size, size);
    {
        // The inner scope ends this painter before blurredShadow reads the shape.
        QPainter h(&shape);
        h.setRenderHint(QPainter::Antialiasing);
        h.setBrush(Qt::black);
        h.setPen(Qt::NoPen);
        h.drawEllipse(disc.translated(0, s * 0.02));
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Whole-number division: the blur radius is 8 at size 256 and 0 below 32.
    p.drawImage(0, 0, blurredShadow(shape, size / 32, QColor(0, 0, 0, 170)));

    QLinearGradient ring(disc.topLeft(), disc.bottomRight());
    ring.setColorAt(0.0, palette::GoldLight);
    ring.setColorAt(0.4, palette::Bronze);
    ring.setColorAt(1.0, palette::BronzeDark);
    p.setPen(QPen(palette::Ink, s / 128));
    p.setBrush(ring);
    p.drawEllipse(disc);

    // Leaves 7% of the side as visible ring, about 18 pixels at 256.
    const QRectF field = disc.adjusted(s * 0.07, s * 0.07, -s * 0.07, -s * 0.07);
    QRadialGradient night(field.center() - QPointF(s * 0.1, s * 0.12), field.width() * 0.75);
    night.setColorAt(0.0, palette::NightLight);
    night.setColorAt(1.0, palette::NightDeep);
    p.setPen(QPen(QColor(0, 0, 0, 200), s / 128));
    p.setBrush(night);
    p.drawEllipse(field);

    QFont font(family);
    font.setPixelSize(static_cast<int>(s * 0.56));
    QPainterPath letter;
    letter.addText(0, 0, font, QStringLiteral("V"));
    const QRectF b = letter.boundingRect();
    // addText puts the baseline at the origin, so the outline is centred by its bounding box, then
    // lowered by 1% of the side.
    letter.translate(field.center().x() - b.center().x(), field.center().y() - b.center().y() + s * 0.01);
    const QRectF placed = letter.boundingRect();
    QLinearGradient gold(placed.topLeft(), placed.bottomLeft());
    gold.setColorAt(0.0, palette::GoldLight);
    gold.setColorAt(0.5, palette::Gold);
    gold.setColorAt(1.0, palette::GoldDark);
    p.setPen(QPen(palette::Ink, s / 96));
    p.setBrush(gold);
    p.drawPath(letter);
    return image;
}

} // namespace vantorel::skin
