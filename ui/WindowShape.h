#pragma once
// The shapes of the window: the foreground's region (where it shows and takes presses), the
// backdrop's (its pixels that are not fully transparent) and the drag mask (where a press
// on the foreground moves the window).
#include <QImage>
#include <QRect>
#include <QRegion>

#include <vector>

namespace vantorel::ui {

// A visible control of the foreground as the region sees it.
struct RegionControl {
    QRect rect;
    // The picture an image button shows; null for other controls. A PNG with an alpha
    // channel loses its fully transparent pixels from the region.
    const QImage* picture = nullptr;
    bool png = false;
};

// The pixels of `image` whose alpha is 0 (transparent true) or above 0 (false), moved by
// `offset`, as one-row runs.
QRegion alphaRuns(const QImage& image, bool transparent, QPoint offset = {});

// Panel's rectangle, then each control's rectangle added in order; a partially transparent
// PNG button then toggles each of its fully transparent pixels.
QRegion foregroundRegion(const QRect& panel, const std::vector<RegionControl>& controls);

// An 8-bit image of `size`, black, with `areas` filled white.
QImage dragMask(const QSize& size, const std::vector<QRect>& areas);

} // namespace vantorel::ui
