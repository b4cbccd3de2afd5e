#include "controls/TALProgressBar.h"

#include "controls/Raster.h"

#include <QPainter>

namespace vantorel::controls {

namespace {

// Half of a value, truncated toward zero.
std::int64_t half(std::int64_t v) { return v / 2; }

} // namespace

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 20);
}

void TALProgressBar::SetBackground(const QImage& image) {
    background_ = raster::opaque(image);
    resize(background_.width(), background_.height());
    Paint();
}

void TALProgressBar::SetBar(const QImage& image) {
    bar_ = raster::opaque(image);
    Paint();
}

void TALProgressBar::SetPeak(const QImage& image) {
    peak_ = raster::withAlpha(image);
    Paint();
}

void TALProgressBar::SetDecoration(const QImage& image) {
    decoration_ = raster::withAlpha(image);
    Paint();
}

void TALProgressBar::SetPeakX(std::int32_t value) {
    peakX_ = value;
    Paint();
}

void TALProgressBar::SetPeakY(std::int32_t value) {
    peakY_ = value;
    Paint();
}

void TALProgressBar::SetDecorX(std::int32_t value) {
    decorX_ = value;
    Paint();
}

void TALProgressBar::SetDecorY(std::int32_t value) {
    decorY_ = value;
    Paint();
}

void TALProgressBar::SetPosition(std::int64_t value) {
    position_.store(value, std::memory_order_relaxed);
    Paint();
}

void TALProgressBar::SetMin(std::int64_t value) {
    min_.store(value, std::memory_order_relaxed);
    Paint();
}

void TALProgressBar::SetMax(std::int64_t value) {
    max_.store(value, std::memory_order_relaxed);
    Paint();
}

void TALProgressBar::SetProgressDirection(TProgressDirection value) {
    direction_ = value;
    Paint();
}

// The picture is composed at once; the screen takes it at the next paint. A synchronous
// repaint here would flush the whole translucent window for every value a worker hands
// over, thousands of times a second during a check.
void TALProgressBar::Paint() {
    compose();
    if (isVisible())
        update();
}

std::int32_t TALProgressBar::filledLength(std::int64_t position, std::int64_t min, std::int64_t max,
                                          std::int32_t length) {
    if (position <= min || max <= min || length <= 0)
        return 0;
    // Both differences are positive and fit in 64 unsigned bits; their product with the
    // length needs up to 95 bits.
    __extension__ using Wide = unsigned __int128;
    const auto done = static_cast<std::uint64_t>(position) - static_cast<std::uint64_t>(min);
    const auto range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
    const Wide m = Wide{done} * static_cast<std::uint32_t>(length) / range;
    return m >= static_cast<Wide>(length) ? length : static_cast<std::int32_t>(m);
}

void TALProgressBar::compose() {
    const int w = width();
    const int h = height();
    if (buffer_.width() != w || buffer_.height() != h)
        buffer_ = w > 0 && h > 0 ? QImage(w, h, QImage::Format_RGB32) : QImage();
    if (buffer_.isNull())
        return;
    drawBackground();
    const std::int64_t position = Position();
    const std::int64_t min = Min();
    const std::int64_t max = Max();
    if (position > min && max > min) {
        const bool horizontal = direction_ == pdLeftToRight || direction_ == pdRightToLeft;
        const std::int32_t m = filledLength(position, min, max, horizontal ? w : h);
        switch (direction_) {
        case pdLeftToRight:
            raster::copy(bar_, buffer_, {0, 0, m, h});
            break;
        case pdRightToLeft:
            raster::copy(bar_, buffer_, {w - m, 0, w, h});
            break;
        case pdTopToBottom:
            raster::copy(bar_, buffer_, {0, 0, w, m});
            break;
        case pdBottomToTop:
            raster::copy(bar_, buffer_, {0, h - m, w, h});
            break;
        }
        if (!peak_.isNull() && position < max) {
            const bool fromEnd = direction_ == pdRightToLeft || direction_ == pdBottomToTop;
            drawPeak(fromEnd ? (horizontal ? w : h) - m : m);
        }
    }
    if (!decoration_.isNull())
        raster::blend(decoration_, buffer_,
                      {decorX_, decorY_, std::int64_t{decorX_} + decoration_.width(),
                       std::int64_t{decorY_} + decoration_.height()});
}

void TALProgressBar::drawBackground() {
    const int w = buffer_.width();
    const int h = buffer_.height();
    // Where a background smaller than the control does not reach, the frame is black.
    if (background_.width() < w || background_.height() < h)
        raster::fill(buffer_, {0, 0, w, h}, qRgb(0, 0, 0));
    raster::copy(background_, buffer_, {0, 0, background_.width(), background_.height()});
}

void TALProgressBar::drawPeak(std::int32_t leadingEdge) {
    // In 64 bits: any offset may be added without overflow.
    const std::int64_t edge = leadingEdge;
    const std::int64_t w = buffer_.width();
    const std::int64_t h = buffer_.height();
    const std::int64_t pw = peak_.width();
    const std::int64_t ph = peak_.height();
    raster::Rect r;
    if (direction_ == pdLeftToRight || direction_ == pdRightToLeft)
        r = {edge + peakX_ - half(pw), half(h - ph) + peakY_, edge + half(pw) + peakX_, half(ph + h) + peakY_};
    else
        r = {half(w - pw) + peakX_, edge + peakY_ - half(ph), half(pw + w) + peakX_, edge + half(ph) + peakY_};
    // Near either end the tip slides inside the track rather than being cut by its edge.
    // A peak wholly outside (moved there by its offsets) stays outside.
    const auto inside = [](std::int64_t& from, std::int64_t& to, std::int64_t length) {
        if (to - from > length || to <= 0 || from >= length)
            return;
        if (from < 0) {
            to -= from;
            from = 0;
        } else if (to > length) {
            from -= to - length;
            to = length;
        }
    };
    if (direction_ == pdLeftToRight || direction_ == pdRightToLeft)
        inside(r.left, r.right, w);
    else
        inside(r.top, r.bottom, h);
    raster::blend(peak_, buffer_, r);
}

void TALProgressBar::paintEvent(QPaintEvent*) {
    if (buffer_.size() != size())
        compose();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, buffer_);
}

void TALProgressBar::resizeEvent(QResizeEvent*) { compose(); }

} // namespace vantorel::controls
