#pragma once
// Pixel work of the skin controls, done by hand so that a repaint neither allocates nor
// converts: opaque pictures are 32-bit words 0xffRRGGBB (QImage::Format_RGB32), pictures
// with alpha are straight (not premultiplied) 0xAARRGGBB (QImage::Format_ARGB32).
#include <QImage>

#include <cstdint>

namespace vantorel::controls::raster {

// A rectangle as (left, top, right, bottom), right and bottom exclusive, wide enough that
// offsets added to it never overflow.
struct Rect {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// A copy without alpha whose colours are exactly the stored ones (no blending against
// any colour). A null image stays null.
QImage opaque(const QImage& image);

// A copy with straight alpha. A null image stays null.
QImage withAlpha(const QImage& image);

// Copies the pixels of opaque `source` inside `area` to the same place in opaque `target`,
// one to one, as far as both images reach.
void copy(const QImage& source, QImage& target, const Rect& area);

// Fills `area` of opaque `target` (clipped) with `colour`.
void fill(QImage& target, const Rect& area, QRgb colour);

// Draws `source` (straight alpha) scaled to `area` (nearest pixel) over opaque `target`,
// blended by its alpha, clipped to the target.
void blend(const QImage& source, QImage& target, const Rect& area);

} // namespace vantorel::controls::raster
