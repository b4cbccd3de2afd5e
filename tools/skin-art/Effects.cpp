/*
 * Holds the pixel work shared by the drawing code: blank canvases, colour scaling, blurred
 * shadows, grain, greying and the final output steps. Pictures are painted with premultiplied
 * alpha, and addGrain() and desaturate() rely on that by keeping each channel at or below alpha.
 * finish() turns a picture into straight alpha, and xorStrip() applies it to its frames before
 * comparing them. Loops over pixels count device pixels, while canvas sizes and the blur radius
 * are given in units and multiplied by the scale.
 */
#include "Effects.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantorel::skin {

namespace {

// One pass of a box blur over the alpha values, along rows or along columns.
void boxBlur(std::vector<int>& alpha, int width, int height, int radius, bool alongRows) {
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    // A copy of the line as it was. Results are written back in place, and without the copy they
    // would leak into the running sum.
    std::vector<int> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> int& {
            const int x = alongRows ? i : l;
            const int y = alongRows ? l : i;
            return alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
        };
        for (int i = 0; i < length; ++i)
            line[static_cast<std::size_t>(i)] = at(i);
        // The window around pixel 0. Places outside the image count as 0, so a shadow thins out
        // towards the image's border.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = sum / (2 * radius + 1);
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0)
                sum -= line[static_cast<std::size_t>(out)];
            if (in < length)
                sum += line[static_cast<std::size_t>(in)];
        }
    }
}

int clampByte(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); }

} // namespace

QImage canvas(int width, int height, double scale) {
    QImage image(static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is painted on
    // it.
    image.fill(Qt::transparent);
    return image;
}

QSizeF unitSize(const QImage& image) { return image.deviceIndependentSize(); }

QColor scaled(const QColor& colour, double factor) {
    // The limit is 254, not 255, so a brightened colour cannot turn into pure white. Alpha is left
    // alone.
    auto ch = [&](int v) { return std::clamp(static_cast<int>(std::lround(v * factor)), 0, 254); };
    return QColor(ch(colour.red()), ch(colour.green()), ch(colour.blue()), colour.alpha());
}

QImage blurredShadow(const QImage& shape, int radius, const QColor& colour) {
    const int w = shape.width();
    const int h = shape.height();
    // Just the alpha of the shape is used; the colour it was painted in has no effect.
    const QImage source = shape.convertToFormat(QImage::Format_ARGB32);
    std::vector<int> alpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[static_cast<std::size_t>(y * w + x)] = qAlpha(source.pixel(x, y));
    // Three box passes come close to a Gaussian.
    const int box = std::max(1, static_cast<int>(std::lround(radius * shape.devicePixelRatio())) / 2);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, w, h, box, true);
        boxBlur(alpha, w, h, box, false);
    }
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The colour's alpha is the strongest the shadow can get: full cover with alpha 210
            // gives 210.
            const int a = alpha[static_cast<std::size_t>(y * w + x)] * colour.alpha() / 255;
            row[x] = qRgba(colour.red(), colour.green(), colour.blue(), a);
        }
    }
    out.setDevicePixelRatio(shape.devicePixelRatio());
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void addGrain(QImage& image, int amount, std::uint32_t seed) {
    // Must not come out as zero, because the shifts below would keep it at zero for the whole
    // picture.
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Stepped for transparent pixels too, so the grain at a place depends on the seed and
            // the picture's width, not on what is painted around it.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int a = qAlpha(row[x]);
            if (a == 0)
                continue;
            // Premultiplied colours: scale the grain by alpha so edges stay valid.
            const int d = (static_cast<int>(state % static_cast<std::uint32_t>(2 * amount + 1)) - amount) * a / 255;
            // With amount 3 the shift runs from -3 to 3, and at alpha 128 it shrinks to at most 1.
            // All three channels get the same shift, so it changes brightness rather than tint.
            row[x] = qRgba(std::clamp(qRed(row[x]) + d, 0, a), std::clamp(qGreen(row[x]) + d, 0, a),
                           std::clamp(qBlue(row[x]) + d, 0, a), a);
        }
    }
}

void desaturate(QImage& image, double dim) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            const double lum = 0.30 * qRed(p) + 0.59 * qGreen(p) + 0.11 * qBlue(p);
            // Four fifths brightness and one fifth the channel's own value, then dimmed. An opaque
            // 200, 100, 50 has brightness 124.5 and at 0.6 becomes 84, 72, 66. The cap at alpha
            // keeps the premultiplied pixel valid.
            auto mix = [&](int c) { return std::min(clampByte((0.8 * lum + 0.2 * c) * dim), qAlpha(p)); };
            row[x] = qRgba(mix(qRed(p)), mix(qGreen(p)), mix(qBlue(p)), qAlpha(p));
        }
    }
}

QImage finish(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    out.setDevicePixelRatio(image.devicePixelRatio());
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] & 0x00FFFFFFu) == 0x00FFFFFFu)
                row[x] = (row[x] & 0xFF000000u) | 0x00FEFEFEu;
    }
    return out;
}

QImage xorStrip(const std::vector<QImage>& frames) {
    // Needs at least one frame, and all frames must share the first one's size.
    const int w = frames.front().width();
    const int h = frames.front().height();
    const int n = static_cast<int>(frames.size());
    QImage strip(w, h * n, QImage::Format_ARGB32);
    strip.setDevicePixelRatio(frames.front().devicePixelRatio());
    std::vector<QImage> straight;
    // Differences are taken between finished frames, because the first frame is stored finished
    // and the later ones build on it.
    straight.reserve(frames.size());
    for (const QImage& f : frames)
        straight.push_back(finish(f));
    // Frame 0 goes in whole, with its alpha; the blocks below it hold differences.
    for (int y = 0; y < h; ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(straight[0].constScanLine(y)), w,
                    reinterpret_cast<QRgb*>(strip.scanLine(y)));
    for (int k = 1; k < n; ++k)
        for (int y = 0; y < h; ++y) {
            const auto* now = reinterpret_cast<const QRgb*>(straight[static_cast<std::size_t>(k)].constScanLine(y));
            // Compared with the frame just before, not with the first, so blocks must be applied
            // in order. A channel going from 0x20 to 0x25 stores 0x05, and 0x20 XOR 0x05 gives
            // 0x25 back; an unchanged pixel stores black.
            const auto* before =
                reinterpret_cast<const QRgb*>(straight[static_cast<std::size_t>(k - 1)].constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(strip.scanLine(k * h + y));
            // The alpha of a difference block is not read; keep it opaque so no tool on the
            // way drops the colours of transparent pixels.
            for (int x = 0; x < w; ++x)
                out[x] = 0xFF000000u | ((now[x] ^ before[x]) & 0x00FFFFFFu);
        }
    return strip;
}

} // namespace vantorel::skin
