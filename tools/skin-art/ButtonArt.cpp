/*
 * Draws one button picture on a transparent canvas: first a base, then the glyph on top. Close and
 * minimise sit on a bronze plate, the link glyphs on a round medallion, and the flags fill their
 * whole rectangle and get a frame. The look changes the brightness of the base, the colour of the
 * glyph and whether the glyph sinks. The disabled look is painted just like the normal one and
 * greyed at the very end, so the helpers need no case for it.
 */
#include "ButtonArt.h"

#include "Effects.h"
#include "Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vantorel::skin {

namespace {

// How bright the face is in each look, and where the glyph sits (down sinks by a pixel).
double faceLevel(Look look) {
    // Up and Disabled share the plain level. Factors above 1 can be used freely because scaled()
    // limits each channel.
    switch (look) {
    case Look::Over:
        return 1.25;
    case Look::Down:
        return 0.78;
    default:
        return 1.0;
    }
}

QColor glyphColour(Look look) { return look == Look::Over ? QColor(255, 238, 190) : palette::GoldLight; }

// A small bronze plate for the window's own buttons (close, minimise).
void drawSmallPlate(QPainter& p, const QSizeF& size, Look look) {
    // Inset by 1.5, so the one-unit rim lies wholly inside the picture with a clear margin of one
    // unit around it.
    const QRectF r(1.5, 1.5, size.width() - 3.0, size.height() - 3.0);
    const double level = faceLevel(look);
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    face.setColorAt(0.0, scaled(palette::BronzeLight, level));
    face.setColorAt(0.5, scaled(palette::Bronze, level));
    face.setColorAt(1.0, scaled(palette::BronzeDark, level));
    QPainterPath plate;
    plate.addRoundedRect(r, palette::Radius, palette::Radius);
    p.fillPath(plate, face);
    QLinearGradient rim(r.topLeft(), r.bottomRight());
    // Pressed, the light and dark ends of the rim change places, so the plate looks pushed in
    // instead of raised.
    rim.setColorAt(0.0, look == Look::Down ? QColor(20, 12, 4) : QColor(250, 220, 160));
    rim.setColorAt(1.0, look == Look::Down ? QColor(220, 180, 120) : QColor(20, 12, 4));
    p.setPen(QPen(QBrush(rim), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(plate);
}

// A round medallion: bronze ring, night-blue centre.
QRectF drawMedallion(QPainter& p, const QSizeF& size, Look look) {
    // One size for every medallion, whatever the width of its button.
    const double d = std::min({size.width(), size.height(), 54.0}) - 4.0;
    // Centres the ring in the button; in one of 66 x 64 it starts at 8, 7.
    const QRectF ring((size.width() - d) / 2.0, (size.height() - d) / 2.0, d, d);
    const double level = faceLevel(look);
    QLinearGradient bronze(ring.topLeft(), ring.bottomRight());
    bronze.setColorAt(0.0, scaled(palette::GoldLight, level));
    bronze.setColorAt(0.4, scaled(palette::Bronze, level));
    bronze.setColorAt(1.0, scaled(palette::BronzeDark, level));
    p.setPen(QPen(palette::Ink, 1.0));
    p.setBrush(bronze);
    p.drawEllipse(ring);
    // Leaves a bronze ring five units wide, so a medallion of 50 has a centre of 40.
    const QRectF inner = ring.adjusted(5, 5, -5, -5);
    // The bright point sits up and to the left of the middle, matching the light on the ring.
    QRadialGradient field(inner.center() - QPointF(inner.width() * 0.2, inner.height() * 0.2), inner.width() * 0.8);
    field.setColorAt(0.0, scaled(palette::NightLight, level));
    field.setColorAt(1.0, scaled(palette::NightDeep, level));
    p.setPen(QPen(QColor(0, 0, 0, 180), 1.0));
    p.setBrush(field);
    p.drawEllipse(inner);
    if (look == Look::Over) {
        // Hovered: a warm glow rises behind the glyph.
        QRadialGradient glow(inner.center(), inner.width() * 0.5);
        // Fades to nothing at the edge of the centre, so the ring is not tinted.
        glow.setColorAt(0.0, QColor(255, 200, 110, 120));
        glow.setColorAt(1.0, QColor(255, 200, 110, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(inner);
    }
    // The glyphs take their proportions from this rectangle, not from the button's size.
    return inner;
}

void drawGlobe(QPainter& p, const QRectF& field, const QColor& ink) {
    // A fifth is left free on each side: a field of 40 holds a globe of 24.
    const QRectF g =
        field.adjusted(field.width() * 0.2, field.height() * 0.2, -field.width() * 0.2, -field.height() * 0.2);
    QPainterPath globe;
    globe.addEllipse(g);
    // The parallels are drawn out to the sides of the square around the globe, and the clip trims
    // them to the circle.
    p.save();
    p.setClipPath(globe);
    p.setPen(QPen(ink, 1.3));
    p.setBrush(Qt::NoBrush);
    // Meridians: ellipses of falling width; parallels: arcs bending towards the poles.
    for (double width : {0.62, 0.26}) {
        // Splits the missing width evenly over both sides. For 0.62 on a globe of 24 that is 4.56
        // each, a meridian 14.88 wide.
        const double inset = g.width() * (1.0 - width) / 2.0;
        p.drawEllipse(g.adjusted(inset, 0, -inset, 0));
    }
    p.drawLine(QPointF(g.center().x(), g.top()), QPointF(g.center().x(), g.bottom()));
    p.drawLine(QPointF(g.left(), g.center().y()), QPointF(g.right(), g.center().y()));
    // y grows downwards, so -1 is the upper parallel and 1 the lower. The ends lie further from
    // the equator than y and the control point nearer to it, which mirrors the curve for the two
    // halves.
    for (int side : {-1, 1}) {
        const double y = g.center().y() + side * g.height() * 0.3;
        QPainterPath arc;
        arc.moveTo(g.left(), y + side * g.height() * 0.06);
        arc.quadTo(g.center().x(), y - side * g.height() * 0.08, g.right(), y + side * g.height() * 0.06);
        p.drawPath(arc);
    }
    // The clip has to go before the outline is drawn, or it would cut away the outer half of the
    // stroke.
    p.restore();
    p.setPen(QPen(ink, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g);
}

void drawSpeech(QPainter& p, const QRectF& field, const QColor& ink) {
    // More room is left below than above, for the tail. In a field of 40 the bubble is 24 x 16.8
    // and the tail hangs about 7.6 below it.
    const QRectF b =
        field.adjusted(field.width() * 0.2, field.height() * 0.24, -field.width() * 0.2, -field.height() * 0.34);
    QPainterPath bubble;
    bubble.addRoundedRect(b, b.height() * 0.35, b.height() * 0.35);
    QPainterPath tail;
    // The tail starts one unit inside the bubble, so the two overlap and join into a single
    // outline without a seam.
    tail.moveTo(b.left() + b.width() * 0.25, b.bottom() - 1);
    tail.lineTo(b.left() + b.width() * 0.18, b.bottom() + b.height() * 0.45);
    tail.lineTo(b.left() + b.width() * 0.48, b.bottom() - 1);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(bubble.united(tail));
    // Three dots of the field's colour: the words.
    p.setBrush(palette::NightDeep);
    const double r = b.height() * 0.11;
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(QPointF(b.center().x() + i * b.width() * 0.24, b.center().y()), r, r);
}

void drawCoin(QPainter& p, const QRectF& field, const QColor& ink) {
    const QRectF c =
        field.adjusted(field.width() * 0.2, field.height() * 0.2, -field.width() * 0.2, -field.height() * 0.2);
    QRadialGradient gold(c.topLeft() + QPointF(c.width() * 0.3, c.height() * 0.3), c.width());
    // The inner colour is the glyph colour, so the coin brightens with the hovered look as the
    // other glyphs do.
    gold.setColorAt(0.0, ink);
    gold.setColorAt(1.0, palette::GoldDark);
    p.setPen(QPen(palette::Ink, 1.0));
    p.setBrush(gold);
    p.drawEllipse(c);
    p.setPen(QPen(palette::GoldDark, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c.adjusted(2.5, 2.5, -2.5, -2.5));
    // A heart struck on the coin.
    const QPointF m = c.center();
    const double s = c.width() * 0.22;
    QPainterPath heart;
    // Starts at the lower tip, runs up the left side to the notch and comes back down the right
    // side. The control points mirror each other about the centre line, so a change to one side
    // needs the same change on the other.
    heart.moveTo(m.x(), m.y() + s * 1.1);
    heart.cubicTo(m.x() - s * 1.6, m.y() - s * 0.1, m.x() - s * 0.8, m.y() - s * 1.3, m.x(), m.y() - s * 0.45);
    heart.cubicTo(m.x() + s * 0.8, m.y() - s * 1.3, m.x() + s * 1.6, m.y() - s * 0.1, m.x(), m.y() + s * 1.1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(140, 40, 24));
    p.drawPath(heart);
}

void drawCross(QPainter& p, const QSizeF& size, const QColor& ink) {
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    const double s = 4.5;
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-s, -s), c + QPointF(s, s));
    p.drawLine(c + QPointF(-s, s), c + QPointF(s, -s));
}

void drawDash(QPainter& p, const QSizeF& size, const QColor& ink) {
    // Three units below the middle, where a minimise sign usually sits.
    const QPointF c(size.width() / 2.0, size.height() / 2.0 + 3);
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(-5.5, 0), c + QPointF(5.5, 0));
}

void drawFlagEnglish(QPainter& p, const QSizeF& size) {
    const QRectF r(0, 0, size.width(), size.height());
    const QColor blue(24, 38, 104), red(190, 24, 36), white(246, 246, 244);
    p.fillRect(r, blue);
    // Drawn for its small size: thin saltires so the blue still shows.
    p.setPen(QPen(white, 1.8));
    // The order matters: white diagonals, thinner red ones over them, then the upright cross
    // covering the point where they meet.
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
    p.setPen(QPen(red, 0.7));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
    // White four units wide under red two units wide leaves a white border of one unit on each
    // side of the red.
    p.fillRect(QRectF(r.center().x() - 2.0, 0, 4, r.height()), white);
    p.fillRect(QRectF(0, r.center().y() - 2.0, r.width(), 4), white);
    p.fillRect(QRectF(r.center().x() - 1.0, 0, 2, r.height()), red);
    p.fillRect(QRectF(0, r.center().y() - 1.0, r.width(), 2), red);
}

void drawFlagPortuguese(QPainter& p, const QSizeF& size) {
    const QRectF r(0, 0, size.width(), size.height());
    // On a flag 19 wide the green part takes 7.6 units, and the emblem is centred on that dividing
    // line.
    const double split = r.width() * 0.4;
    p.fillRect(QRectF(0, 0, split, r.height()), QColor(0, 102, 0));
    p.fillRect(QRectF(split, 0, r.width() - split, r.height()), QColor(200, 16, 28));
    const QPointF c(split, r.center().y());
    p.setPen(QPen(QColor(250, 210, 0), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 3.2, 3.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 248));
    p.drawRoundedRect(QRectF(c.x() - 1.4, c.y() - 1.6, 2.8, 3.4), 1, 1);
}

void drawFlagFrame(QPainter& p, const QSizeF& size, Look look) {
    // Stays fully transparent for the normal and disabled looks, so the fill below then changes
    // nothing.
    QColor shade(0, 0, 0, 0);
    if (look == Look::Over)
        shade = QColor(255, 240, 200, 30);
    if (look == Look::Down)
        shade = QColor(0, 0, 0, 70);
    p.fillRect(QRectF(0, 0, size.width(), size.height()), shade);
    p.setPen(QPen(look == Look::Over ? palette::GoldLight : palette::BronzeDark, 1.0));
    p.setBrush(Qt::NoBrush);
    // Drawn over the flag along the outermost pixels, which also tidies the ends of its stripes.
    p.drawRect(QRectF(0.5, 0.5, size.width() - 1.0, size.height() - 1.0));
}

} // namespace

QImage drawButton(Glyph glyph, QSize size, Look look, double scale) {
    QImage image = canvas(size.width(), size.height(), scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s = size;
    const QColor ink = glyphColour(look);
    const QPointF sink = look == Look::Down ? QPointF(0, 1) : QPointF(0, 0);
    switch (glyph) {
    case Glyph::Close:
    case Glyph::Minimise:
        drawSmallPlate(p, s, look);
        // Moved only after the base is drawn, so the glyph sinks by a unit while plate or
        // medallion stays in place.
        p.translate(sink);
        if (glyph == Glyph::Close)
            drawCross(p, s, ink);
        else
            drawDash(p, s, ink);
        break;
    case Glyph::Globe:
    case Glyph::Speech:
    case Glyph::Coin: {
        const QRectF field = drawMedallion(p, s, look);
        p.translate(sink);
        if (glyph == Glyph::Globe)
            drawGlobe(p, field, ink);
        else if (glyph == Glyph::Speech)
            drawSpeech(p, field, ink);
        else
            drawCoin(p, field, ink);
        break;
    }
    case Glyph::FlagEnglish:
    case Glyph::FlagPortuguese:
        if (glyph == Glyph::FlagEnglish)
            drawFlagEnglish(p, s);
        else
            drawFlagPortuguese(p, s);
        // Flags do not sink; hovering and pressing show only in the tint and the frame.
        drawFlagFrame(p, s, look);
        break;
    }
    // The painter must be finished before desaturate() writes to the pixels directly.
    p.end();
    if (look == Look::Disabled)
        desaturate(image, 0.6);
    return image;
}

} // namespace vantorel::skin
