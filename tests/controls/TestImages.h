#pragma once
// Images made up for the control tests.
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::controls::test {

// An ARGB32 image of one colour.
QImage solid(int width, int height, QRgb colour);

// An ARGB32 image whose every pixel differs from its neighbours: colours and alpha come
// from a small generator seeded with `seed`. With `opaque`, every alpha is 255.
QImage noise(int width, int height, std::uint32_t seed, bool opaque = false);

// The image as a PNG file, and back.
std::vector<unsigned char> png(const QImage& image);
QImage decodePng(const std::vector<unsigned char>& bytes);

// True when both images have the same size and the same 0xAARRGGBB values everywhere
// (compared as straight alpha, whatever their formats). On a difference, `where` tells
// the first pixel that differs.
bool samePixels(const QImage& a, const QImage& b, std::string* where = nullptr);

} // namespace vantorel::controls::test
