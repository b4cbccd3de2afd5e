/*
 * Builds regions and a mask from pixels and rectangles. alphaRuns scans an image row by row, and
 * foregroundRegion uses it to toggle the transparent pixels of PNG pictures. dragMask works from
 * rectangles alone.
 */
#include "ui/WindowShape.h"

namespace vantorel::ui {

QRegion alphaRuns(const QImage& image, bool transparent, QPoint offset) {
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<QRect> runs;
    for (int y = 0; y < straight.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        int x = 0;
        while (x < straight.width()) {
            if ((qAlpha(row[x]) == 0) != transparent) {
                ++x;
                continue;
            }
            // Alphas 0, 0, 255, 0 with `transparent` true give two runs: x 0 width 2, and x 3
            // width 1.
            const int start = x;
            while (x < straight.width() && (qAlpha(row[x]) == 0) == transparent)
                ++x;
            runs.emplace_back(offset.x() + start, offset.y() + y, x - start, 1);
        }
    }
    QRegion region;
    // One-row runs, sorted by row and then by column, are already the bands a region keeps.
    if (!runs.empty())
        region.setRects(runs.data(), static_cast<int>(runs.size()));
    return region;
}

QRegion foregroundRegion(const QRect& panel, const std::vector<RegionControl>& controls) {
    QRegion region(panel);
    for (const RegionControl& c : controls) {
        region += c.rect;
        // The rectangle was just added, so toggling takes transparent pixels inside it out again,
        // even above the panel; a later control can put them back.
        if (c.picture != nullptr && c.png && c.picture->hasAlphaChannel())
            region ^= alphaRuns(*c.picture, true, c.rect.topLeft());
    }
    return region;
}

QImage dragMask(const QSize& size, const std::vector<QRect>& areas) {
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    for (const QRect& area : areas) {
        // Clipping keeps the writes inside the scan lines; an area wholly outside becomes empty
        // and its loop does not run.
        const QRect r = area.intersected(mask.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(mask.scanLine(y) + r.left(), r.width(), uchar{255});
    }
    return mask;
}

} // namespace vantorel::ui
