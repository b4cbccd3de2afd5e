#include "controls/Raster.h"

#include <algorithm>
#include <cstring>

namespace vantorel::controls::raster {

namespace {

// `area` cut down to (0, 0, width, height); empty when nothing is left.
Rect clip(const Rect& area, std::int64_t width, std::int64_t height) {
    Rect r{std::max<std::int64_t>(area.left, 0), std::max<std::int64_t>(area.top, 0),
           std::min<std::int64_t>(area.right, width), std::min<std::int64_t>(area.bottom, height)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

QRgb* row(QImage& image, std::int64_t y) { return reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y))); }

const QRgb* row(const QImage& image, std::int64_t y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y)));
}

// Source over opaque destination, straight alpha: each channel s * a + d * (255 - a),
// divided by 255 with rounding. Red and blue share one multiplication, each in a 16-bit
// lane that the sum cannot overflow.
inline QRgb over(QRgb s, QRgb d) {
    // Exact for a = 0 and a = 255 as well, so no branch keeps the loops from vectorising.
    const std::uint32_t a = s >> 24;
    const std::uint32_t b = 255 - a;
    std::uint32_t rb = (s & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * b + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t g = (s & 0x0000FF00u) * a + (d & 0x0000FF00u) * b + 0x00008000u;
    g = ((g + ((g >> 8) & 0x0000FF00u)) >> 8) & 0x0000FF00u;
    return 0xFF000000u | rb | g;
}

} // namespace

QImage opaque(const QImage& image) {
    if (image.isNull())
        return {};
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* p = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            p[x] |= 0xFF000000u;
    }
    out.reinterpretAsFormat(QImage::Format_RGB32);
    return out;
}

QImage withAlpha(const QImage& image) {
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32);
}

void copy(const QImage& source, QImage& target, const Rect& area) {
    const Rect r = clip(clip(area, source.width(), source.height()), target.width(), target.height());
    const auto bytes = static_cast<std::size_t>(r.right - r.left) * sizeof(QRgb);
    if (bytes == 0)
        return;
    for (std::int64_t y = r.top; y < r.bottom; ++y)
        std::memcpy(row(target, y) + r.left, row(source, y) + r.left, bytes);
}

void fill(QImage& target, const Rect& area, QRgb colour) {
    const Rect r = clip(area, target.width(), target.height());
    for (std::int64_t y = r.top; y < r.bottom; ++y)
        std::fill(row(target, y) + r.left, row(target, y) + r.right, colour);
}

void blend(const QImage& source, QImage& target, const Rect& area) {
    const std::int64_t width = area.right - area.left;
    const std::int64_t height = area.bottom - area.top;
    if (source.isNull() || width <= 0 || height <= 0)
        return;
    const Rect r = clip(area, target.width(), target.height());
    const bool unscaled = width == source.width();
    for (std::int64_t y = r.top; y < r.bottom; ++y) {
        const QRgb* in = row(source, (y - area.top) * source.height() / height);
        QRgb* out = row(target, y);
        if (unscaled) {
            in += r.left - area.left;
            for (std::int64_t x = r.left; x < r.right; ++x)
                out[x] = over(*in++, out[x]);
        } else {
            for (std::int64_t x = r.left; x < r.right; ++x)
                out[x] = over(in[(x - area.left) * source.width() / width], out[x]);
        }
    }
}

} // namespace vantorel::controls::raster
