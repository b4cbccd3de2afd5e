#pragma once
// Pixel effects shared by the pictures of the skin. Images are ARGB32_Premultiplied while
// they are painted and ARGB32 (straight alpha) once finished. Every picture is drawn at a
// scale (1, or 2 for screens of twice the density): its canvas has `scale` times the pixels
// and that device pixel ratio, so painters draw in the window's units; the effects work on
// pixels and take their distances in the window's units.
#include <QColor>
#include <QImage>

#include <cstdint>
#include <vector>

namespace vantorel::skin {

// A transparent canvas to paint on, `width` x `height` units at `scale`.
QImage canvas(int width, int height, double scale = 1);

// The size of an image in the window's units.
QSizeF unitSize(const QImage& image);

// The colour brightened or darkened by `factor`, kept below pure white.
QColor scaled(const QColor& colour, double factor);

// A soft shadow: the alpha of `shape` blurred by `radius` units and tinted `colour`.
QImage blurredShadow(const QImage& shape, int radius, const QColor& colour);

// Adds grain of up to ±`amount` to the colour of every pixel (same seed, same grain).
void addGrain(QImage& image, int amount, std::uint32_t seed);

// Greys the colours out towards their luminance and scales them by `dim`; alpha is kept.
void desaturate(QImage& image, double dim);

// The finished form: straight alpha, and no pure white pixel (the window's colour key
// would make it see-through).
QImage finish(const QImage& image);

// A vertical strip of frames in the button format: block 0 is frame 0 with its alpha,
// block k holds the colours of frame k XOR those of frame k-1. All frames must share the
// size and the alpha of frame 0.
QImage xorStrip(const std::vector<QImage>& frames);

} // namespace vantorel::skin
