/*
 * Paints the window's backdrop from back to front on one transparent canvas: shadow, frame and
 * field, then grain, then the emblem, the status well and the title. Coordinates are window units
 * throughout, and the canvas's device pixel ratio turns them into pixels, so the same code serves
 * each scale. The shadow and the title's halo are first drawn as black shapes on canvases of their
 * own, blurred, and then laid under what follows. The painter is closed around the grain step,
 * which writes to the pixels directly.
 */
#include "Backdrop.h"

#include "ArtLayout.h"
#include "Effects.h"
#include "Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace vantorel::skin {

namespace {

// The field starts this far inside the panel: 100, 80, 680 x 390 becomes 110, 90, 660 x 370. The
// gold bead is placed from the same number, so the two move together.
constexpr int FrameWidth = 10;

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The scale of the picture a painter draws on.
double scaleOf(const QPainter& p) { return p.device()->devicePixelRatioF(); }

void drawShadow(QPainter& p) {
    // Same size and scale as the target, so the blurred result can be drawn at 0, 0 and lines up.
    QImage shape = canvas(layout::Window.width(), layout::Window.height(), scaleOf(p));
    {
        // The block ends this painter before the image is read for blurring.
        QPainter s(&shape);
        s.setRenderHint(QPainter::Antialiasing);
        // The shape runs from 102 to 778 across and from 84 to 472 down, against a panel ending at
        // 470. It is tucked in at the sides and top and drops below the bottom, as if lit from
        // above.
        s.fillPath(roundedRect(QRectF(layout::Panel).adjusted(2, 4, -2, 2), palette::Radius + 4), Qt::black);
    }
    p.drawImage(0, 0, blurredShadow(shape, 12, QColor(0, 0, 0, 210)));
}

void drawFrame(QPainter& p) {
    // Half a unit inside the panel, so the outline is centred on pixels and not on the seam
    // between them.
    const QRectF outer = QRectF(layout::Panel).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient bronze(outer.topLeft(), outer.bottomRight());
    bronze.setColorAt(0.0, palette::BronzeLight);
    bronze.setColorAt(0.35, palette::Bronze);
    bronze.setColorAt(1.0, palette::BronzeDark);
    p.fillPath(roundedRect(outer, palette::Radius + 4), bronze);

    // Bevel lit from the top left: a light outer rim fading into a dark one.
    QLinearGradient rim(outer.topLeft(), outer.bottomRight());
    rim.setColorAt(0.0, QColor(250, 220, 160, 220));
    rim.setColorAt(0.5, QColor(150, 110, 60, 120));
    rim.setColorAt(1.0, QColor(20, 12, 4, 230));
    p.setPen(QPen(QBrush(rim), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedRect(outer, palette::Radius + 4));

    // A thin engraved line runs around the middle of the frame.
    const QRectF groove = outer.adjusted(5, 5, -5, -5);
    p.setPen(QPen(QColor(30, 18, 6, 150), 1.0));
    p.drawPath(roundedRect(groove, palette::Radius + 1));
    // The same line again in a light tone, one unit down and to the right of the dark one. The
    // pair reads as a cut in the metal.
    p.setPen(QPen(QColor(240, 200, 130, 70), 1.0));
    p.drawPath(roundedRect(groove.translated(1, 1), palette::Radius + 1));

    // A gold bead where the frame meets the field.
    const QRectF bead = outer.adjusted(FrameWidth - 1.5, FrameWidth - 1.5, -(FrameWidth - 1.5), -(FrameWidth - 1.5));
    QLinearGradient gold(bead.topLeft(), bead.bottomRight());
    gold.setColorAt(0.0, palette::GoldLight);
    gold.setColorAt(0.5, palette::Gold);
    gold.setColorAt(1.0, palette::GoldDark);
    p.setPen(QPen(QBrush(gold), 1.0));
    p.drawPath(roundedRect(bead, palette::Radius + 1));

    p.setBrush(Qt::NoBrush);
}

QRectF fieldRect() { return QRectF(layout::Panel).adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth); }

void drawField(QPainter& p) {
    const QRectF field = fieldRect();
    // Centred at 440, 240, behind the link buttons. The radius is about 409 and the field's
    // farthest corners lie about 397 away, so the darkening runs on right into the corners.
    QRadialGradient glow(QPointF(field.center().x(), field.top() + 150), field.width() * 0.62);
    glow.setColorAt(0.0, palette::NightLight);
    glow.setColorAt(0.55, palette::Night);
    glow.setColorAt(1.0, palette::NightDeep);
    p.fillPath(roundedRect(field, palette::Radius), glow);

    // Recessed: dark edge top and left, a faint light edge bottom and right.
    QLinearGradient edge(field.topLeft(), field.bottomRight());
    edge.setColorAt(0.0, QColor(0, 0, 0, 200));
    edge.setColorAt(0.5, QColor(0, 0, 0, 60));
    edge.setColorAt(1.0, QColor(230, 190, 120, 90));
    p.setPen(QPen(QBrush(edge), 1.5));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, which keeps the whole stroke inside the field.
    p.drawPath(roundedRect(field.adjusted(0.75, 0.75, -0.75, -0.75), palette::Radius));
}

// A faint eight-pointed star inside two rings, behind the link buttons.
void drawEmblem(QPainter& p) {
    // The buttons run from 216 to 280 down, so 248 is their middle; 442 is about the middle of
    // their span from 320 to 565.
    const QPointF c(442, 248);
    // The clip set next would also cut whatever is drawn later, so the state is saved here and
    // restored at the end.
    p.save();
    p.setClipPath(roundedRect(fieldRect(), palette::Radius));
    QColor line = palette::Gold;
    line.setAlpha(22);
    p.setPen(QPen(line, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 150, 150);
    p.drawEllipse(c, 138, 138);
    QPainterPath star;
    // Sixteen corners at steps of 22.5 degrees, starting straight up. Even ones lie at radius 132
    // and odd ones at 54, which gives eight tips; corner 4, for example, is the tip pointing
    // right.
    for (int i = 0; i < 16; ++i) {
        const double a = i * std::numbers::pi / 8 - std::numbers::pi / 2;
        const double r = (i % 2 == 0) ? 132.0 : 54.0;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            star.moveTo(pt);
        else
            star.lineTo(pt);
    }
    star.closeSubpath();
    QColor fill = palette::Gold;
    fill.setAlpha(9);
    p.fillPath(star, fill);
    p.drawPath(star);
    p.restore();
}

// The text is turned into a path, so it can be measured, moved, blurred for the halo and filled
// with a gradient.
void drawTitle(QPainter& p, const QString& family) {
    QFont font(family);
    font.setPixelSize(54);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    const QString text = QStringLiteral("VANTOREL");
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF box = path.boundingRect();
    // Placed by the real outline of the letters and not by font metrics: the middle goes to x 440,
    // the panel's centre, and the lowest point to y 184, whatever the face.
    path.translate(440 - box.center().x(), 184 - box.bottom());
    const QRectF placed = path.boundingRect();

    // A soft dark halo first, so the letters lift off the field.
    QImage halo = canvas(layout::Window.width(), layout::Window.height(), scaleOf(p));
    {
        QPainter h(&halo);
        h.setRenderHint(QPainter::Antialiasing);
        h.fillPath(path.translated(0, 3), Qt::black);
    }
    p.drawImage(0, 0, blurredShadow(halo, 6, QColor(0, 0, 0, 230)));

    // Spans the letters where they now stand, so it needs the box measured after the move.
    QLinearGradient gold(placed.topLeft(), placed.bottomLeft());
    gold.setColorAt(0.0, palette::GoldLight);
    // The two close stops make an almost hard step from light to dark at mid height, like a
    // reflection on polished metal.
    gold.setColorAt(0.48, palette::Gold);
    gold.setColorAt(0.52, palette::GoldDark);
    gold.setColorAt(1.0, palette::Gold);
    p.setPen(QPen(palette::Ink, 1.4));
    p.setBrush(gold);
    p.drawPath(path);

    // A rule under the title with a diamond in its middle.
    const double y = 200.5;
    QLinearGradient rule(QPointF(270, y), QPointF(610, y));
    rule.setColorAt(0.0, QColor(218, 166, 68, 0));
    rule.setColorAt(0.5, QColor(218, 166, 68, 200));
    rule.setColorAt(1.0, QColor(218, 166, 68, 0));
    p.setPen(QPen(QBrush(rule), 1.0));
    p.drawLine(QPointF(270, y), QPointF(610, y));
    QPainterPath diamond;
    diamond.moveTo(440, y - 4);
    diamond.lineTo(444, y);
    diamond.lineTo(440, y + 4);
    diamond.lineTo(436, y);
    diamond.closeSubpath();
    p.setPen(QPen(palette::Ink, 1.0));
    p.setBrush(palette::Gold);
    p.drawPath(diamond);
}

// The status area: a slightly darker recessed band behind the labels and bars.
void drawStatusWell(QPainter& p) {
    // Reaches from 150 to 746 across and 316 to 402 down, which takes in both bars, the status
    // labels and the Full check button.
    const QRectF well(150, 316, 596, 86);
    QColor shade = palette::NightDeep;
    shade.setAlpha(140);
    p.setPen(Qt::NoPen);
    p.fillPath(roundedRect(well, palette::Radius), shade);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 140), 1.0));
    p.drawPath(roundedRect(well.adjusted(0.5, 0.5, -0.5, -0.5), palette::Radius));
    p.setPen(QPen(QColor(218, 166, 68, 40), 1.0));
    p.drawLine(QPointF(well.left() + 6, well.bottom() + 0.5), QPointF(well.right() - 6, well.bottom() + 0.5));
}

} // namespace

QImage drawBackdrop(const QString& family, double scale) {
    QImage image = canvas(layout::Window.width(), layout::Window.height(), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawShadow(p);
    drawFrame(p);
    drawField(p);
    p.end();
    // The fixed seed gives the same grain on each run. It goes on before the emblem, well and
    // title, so those stay smooth.
    addGrain(image, 3, 7);
    // Beginning again resets the painter, so antialiasing has to be switched on once more.
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawEmblem(p);
    drawStatusWell(p);
    drawTitle(p, family);
    p.end();
    return image;
}

} // namespace vantorel::skin
