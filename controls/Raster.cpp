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

// Premultiplied source over opaque destination: each channel s + d * (255 - a) / 255,
// rounded, and at most 255 (a source colour above its alpha is not valid premultiplied
// data, yet must not wrap).
inline QRgb overPremultiplied(QRgb s, QRgb d) {
    const std::uint32_t b = 255 - (s >> 24);
    QRgb out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        std::uint32_t t = ((d >> shift) & 0xFFu) * b + 128;
        t = (t + (t >> 8)) >> 8;
        out |= std::min<std::uint32_t>(((s >> shift) & 0xFFu) + t, 255) << shift;
    }
    return out;
}

// Draws `source` over `target` as blend() does, with `Over` for the kind of alpha.
template <QRgb (*Over)(QRgb, QRgb)> void blendWith(const QImage& source, QImage& target, const Rect& area) {
    const std::int64_t width = area.right - area.left;
    const std::int64_t height = area.bottom - area.top;
    const Rect r = clip(area, target.width(), target.height());
    const bool unscaled = width == source.width();
    for (std::int64_t y = r.top; y < r.bottom; ++y) {
        const QRgb* in = row(source, (y - area.top) * source.height() / height);
        QRgb* out = row(target, y);
        if (unscaled) {
            in += r.left - area.left;
            for (std::int64_t x = r.left; x < r.right; ++x)
                out[x] = Over(*in++, out[x]);
        } else {
            for (std::int64_t x = r.left; x < r.right; ++x)
                out[x] = Over(in[(x - area.left) * source.width() / width], out[x]);
        }
    }
}

// Formats whose channels hold more than 8 bits: converting them to 32-bit words rounds.
bool wideChannels(QImage::Format format) {
    switch (format) {
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return false;
    }
}

bool fullyOpaque(const QImage& image) {
    const QImage wide = image.convertToFormat(QImage::Format_RGBA64_Premultiplied);
    for (int y = 0; y < wide.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgba64*>(wide.constScanLine(y));
        for (int x = 0; x < wide.width(); ++x)
            if (p[x].alpha() != 0xFFFFu)
                return false;
    }
    return true;
}

// Every alpha byte of a 32-bit image set to 255, then read as opaque colour.
QImage dropAlpha(QImage image) {
    for (int y = 0; y < image.height(); ++y) {
        QRgb* p = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            p[x] |= 0xFF000000u;
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

} // namespace

bool isPremultiplied(const QImage& image) {
    return !image.isNull() && image.pixelFormat().premultiplied() == QPixelFormat::Premultiplied;
}

std::optional<QImage> straight(const QImage& image) {
    if (image.isNull())
        return QImage();
    const QImage::Format format = image.format();
    if (format == QImage::Format_ARGB32 || format == QImage::Format_RGB32)
        return image;
    if (isPremultiplied(image)) {
        // Only an opaque premultiplied picture equals its straight form.
        if (!fullyOpaque(image))
            return std::nullopt;
        return image.convertToFormat(wideChannels(format) ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    }
    if (wideChannels(format))
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage opaque(const QImage& image) {
    if (image.isNull())
        return {};
    // The stored values, whichever way they are stored: a conversion to the other kind of
    // alpha would change them.
    return dropAlpha(
        image.convertToFormat(isPremultiplied(image) ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32));
}

QImage withAlpha(const QImage& image) {
    if (image.isNull())
        return {};
    return image.convertToFormat(isPremultiplied(image) ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32);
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
    if (source.format() == QImage::Format_ARGB32_Premultiplied) {
        blendWith<overPremultiplied>(source, target, area);
        return;
    }
    blendWith<over>(source, target, area);
}

} // namespace vantorel::controls::raster
