#pragma once
// Pixel work of the skin controls, done by hand so that a repaint neither allocates nor
// converts: opaque pictures are 32-bit words 0xffRRGGBB (QImage::Format_RGB32), pictures
// with alpha are 0xAARRGGBB words, straight (QImage::Format_ARGB32) as PNG decoders give
// them, or premultiplied (QImage::Format_ARGB32_Premultiplied) when they came so.
#include <QImage>

#include <cstdint>
#include <optional>

namespace vantorel::controls::raster {

// A rectangle as (left, top, right, bottom), right and bottom exclusive, wide enough that
// offsets added to it never overflow.
struct Rect {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// Whether the format stores colours premultiplied by alpha.
bool isPremultiplied(const QImage& image);

// The picture in straight alpha: Format_ARGB32, or Format_RGB32 when it has no alpha
// channel; formats with more than 8 bits a channel stay as they are (they are straight
// too). Every conversion made is exact. A premultiplied picture with any pixel that is not
// fully opaque cannot be made straight without loss (the colours under alpha 0 are gone,
// those under partial alpha rounded): nothing is returned for it. A null image stays null.
std::optional<QImage> straight(const QImage& image);

// A copy without alpha whose colours are exactly the stored ones (no blending against
// any colour): for a premultiplied picture, its stored premultiplied values. A null image
// stays null.
QImage opaque(const QImage& image);

// A copy for blend(): premultiplied pictures stay premultiplied (Format_ARGB32_Premultiplied),
// all others become straight Format_ARGB32, so no colour is rounded on the way. A null image
// stays null.
QImage withAlpha(const QImage& image);

// Copies the pixels of opaque `source` inside `area` to the same place in opaque `target`,
// one to one, as far as both images reach.
void copy(const QImage& source, QImage& target, const Rect& area);

// Fills `area` of opaque `target` (clipped) with `colour`.
void fill(QImage& target, const Rect& area, QRgb colour);

// Draws `source` (Format_ARGB32 or Format_ARGB32_Premultiplied) scaled to `area` (nearest
// pixel) over opaque `target`, blended by its alpha, clipped to the target.
void blend(const QImage& source, QImage& target, const Rect& area);

} // namespace vantorel::controls::raster
