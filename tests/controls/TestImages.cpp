/*
 * Makes, encodes and compares images for the control tests. A noise image depends only on its
 * size, seed and opacity, so a test can build the same one again and expect equal pixels. png and
 * decodePng pass an image through Qt's PNG codec, and samePixels brings two images to one format
 * before comparing them.
 */
#include "tests/controls/TestImages.h"

#include <QBuffer>

#include <string>

namespace vantorel::controls::test {

QImage solid(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QImage noise(int width, int height, std::uint32_t seed, bool opaque) {
    QImage image(width, height, QImage::Format_ARGB32);
    // The + 1 gives seed 0 a starting state of 1; a state of 0 would stay 0 through the shifts
    // below and leave the whole image blank.
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[x] = opaque ? (state | 0xFF000000u) : state;
        }
    }
    return image;
}

std::vector<unsigned char> png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

QImage decodePng(const std::vector<unsigned char>& bytes) {
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
}

bool samePixels(const QImage& a, const QImage& b, std::string* where) {
    if (a.size() != b.size()) {
        if (where)
            *where = "sizes differ";
        return false;
    }
    // Both go to straight ARGB32 so that their formats do not matter. Two null images count as the
    // same: their sizes are equal and the loops have nothing to visit.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            if (x.pixel(c, r) != y.pixel(c, r)) {
                if (where)
                    *where = "pixel (" + std::to_string(c) + ", " + std::to_string(r) + ")";
                return false;
            }
    return true;
}

} // namespace vantorel::controls::test
