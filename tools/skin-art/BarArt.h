#pragma once
// The four images of a skinned progress bar: the recessed track (with the skin around it,
// since the control draws it opaque), the filled bar, the bright tip and the glass highlight.
#include <QImage>
#include <QRect>

namespace vantorel::skin {

struct BarImages {
    QImage background;
    QImage bar;
    QImage peak;
    QImage decoration;
};

// `skin` is the finished backdrop, `place` the bar's rectangle in the window; `warm` gives
// the fill a redder tone (the total bar). The images have the skin's scale.
BarImages drawBar(const QImage& skin, const QRect& place, bool warm);

} // namespace vantorel::skin
