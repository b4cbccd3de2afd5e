/*
 * Composes the skin's frame in memory, so that a paint event normally just copies it to the
 * screen. Setters store what they are given and end in Paint(), which runs compose() at once; the
 * three value setters go through valueChanged(), which skips frames that would look the same.
 * compose() records the key of the values and fills buffer_, plus bufferDoubled_ on a dense screen
 * with a fitting background, both through composeInto(). paintEvent() composes again when those
 * buffers no longer match the control's size or the screen's density.
 */
#include "controls/TALProgressBar.h"

#include "controls/Raster.h"

#include <QPainter>

namespace vantorel::controls {

namespace {

// Half of a value, truncated toward zero.
std::int64_t half(std::int64_t v) { return v / 2; }

} // namespace

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent) {
    // Qt does not erase beneath the control before a paint, so paintEvent() has to cover the whole
    // rectangle; the opaque frame does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 20);
}

// A null image asks for a size of 0 by 0. The resize comes before Paint() so that the frame is
// composed at the new size.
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

void TALProgressBar::SetDoubled(const DoubledImages& images) {
    doubled_ = {raster::opaque(images.background), raster::opaque(images.bar), raster::withAlpha(images.peak),
                raster::withAlpha(images.decoration)};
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
    valueChanged();
}

void TALProgressBar::SetMin(std::int64_t value) {
    min_.store(value, std::memory_order_relaxed);
    valueChanged();
}

void TALProgressBar::SetMax(std::int64_t value) {
    max_.store(value, std::memory_order_relaxed);
    valueChanged();
}

// The lengths tell no fill (-1) from a fill of less than a pixel (0), since the peak is drawn in
// the second case. The third entry is 0 to 3, so the initial composedKey_ equals no computed key.
// On a bar 200 long with values 0 to 1000000, positions 5000 and 9999 both fill 1 pixel, but at
// twice the pixels they fill 2 and 3, which is why the doubled length counts too.
std::array<std::int64_t, 3> TALProgressBar::valueKey() const {
    const std::int64_t position = Position();
    const std::int64_t min = Min();
    const std::int64_t max = Max();
    const bool horizontal = direction_ == pdLeftToRight || direction_ == pdRightToLeft;
    const std::int32_t length = horizontal ? width() : height();
    const bool fill = position > min && max > min;
    return {fill ? filledLength(position, min, max, length) : -1,
            fill && !doubled_.background.isNull() ? filledLength(position, min, max, 2 * length) : -1,
            (fill ? 1 : 0) + (position < max ? 2 : 0)};
}

// Thousands of positions arrive during a run, most of them filling no further pixel.
void TALProgressBar::valueChanged() {
    // The key does not cover images, offsets or a reversed direction, so the setters of those call
    // Paint() unconditionally.
    if (valueKey() != composedKey_)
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

// Multiplying before dividing leaves a single truncation at the end: position 75 between 50 and
// 150 on 200 pixels gives 25 * 200 / 100 = 50.
std::int32_t TALProgressBar::filledLength(std::int64_t position, std::int64_t min, std::int64_t max,
                                          std::int32_t length) {
    if (position <= min || max <= min || length <= 0)
        return 0;
    // Both differences are positive and fit in 64 unsigned bits; their product with the
    // length needs up to 95 bits.
    __extension__ using Wide = unsigned __int128;
    // Unsigned subtraction gives the true distance even where a signed one would overflow, as
    // between the lowest and highest 64-bit values.
    const auto done = static_cast<std::uint64_t>(position) - static_cast<std::uint64_t>(min);
    const auto range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
    const Wide m = Wide{done} * static_cast<std::uint32_t>(length) / range;
    // A position beyond max makes m exceed the length, so it is compared at full width before
    // being narrowed.
    return m >= static_cast<Wide>(length) ? length : static_cast<std::int32_t>(m);
}

void TALProgressBar::compose() {
    // Renewed here so that frames composed by a resize or a paint event update the key as well.
    composedKey_ = valueKey();
    composeInto(buffer_, {background_, bar_, peak_, decoration_}, 1);
    if (composesDoubled())
        composeInto(bufferDoubled_, {doubled_.background, doubled_.bar, doubled_.peak, doubled_.decoration}, 2);
    else
        bufferDoubled_ = QImage();
}

// The match must be exact: a control of 200 by 20 needs a doubled background of 400 by 40, and any
// other size falls back to the plain frame.
bool TALProgressBar::composesDoubled() const {
    return devicePixelRatioF() >= 1.5 && doubled_.background.size() == size() * 2;
}

void TALProgressBar::composeInto(QImage& buffer, const Layers& layers, int scale) const {
    const int w = width() * scale;
    const int h = height() * scale;
    // The buffer is kept while its size holds, old pixels included, and a new QImage starts
    // uninitialised; background and black fill together must therefore cover all of it.
    if (buffer.width() != w || buffer.height() != h) {
        buffer = w > 0 && h > 0 ? QImage(w, h, QImage::Format_RGB32) : QImage();
        buffer.setDevicePixelRatio(scale);
    }
    if (buffer.isNull())
        return;
    // Where a background smaller than the control does not reach, the frame is black.
    if (layers.background.width() < w || layers.background.height() < h)
        raster::fill(buffer, {0, 0, w, h}, qRgb(0, 0, 0));
    raster::copy(layers.background, buffer, {0, 0, layers.background.width(), layers.background.height()});
    const std::int64_t position = Position();
    const std::int64_t min = Min();
    const std::int64_t max = Max();
    // This test must agree with the one in valueKey(), or valueChanged() would skip frames that
    // differ.
    if (position > min && max > min) {
        const bool horizontal = direction_ == pdLeftToRight || direction_ == pdRightToLeft;
        const std::int32_t m = filledLength(position, min, max, horizontal ? w : h);
        switch (direction_) {
        case pdLeftToRight:
            raster::copy(layers.bar, buffer, {0, 0, m, h});
            break;
        case pdRightToLeft:
            // copy() reads and writes the same coordinates, so the bar is uncovered in place: with
            // w = 200 and m = 50, columns 150 to 199 appear.
            raster::copy(layers.bar, buffer, {w - m, 0, w, h});
            break;
        case pdTopToBottom:
            raster::copy(layers.bar, buffer, {0, 0, w, m});
            break;
        case pdBottomToTop:
            raster::copy(layers.bar, buffer, {0, h - m, w, h});
            break;
        }
        // The peak disappears once the position reaches max.
        if (!layers.peak.isNull() && position < max) {
            const bool fromEnd = direction_ == pdRightToLeft || direction_ == pdBottomToTop;
            // For the two reversed directions the leading edge is counted from the far end, 200 -
            // 50 = 150 in the same example.
            drawPeak(buffer, layers.peak, fromEnd ? (horizontal ? w : h) - m : m, scale);
        }
    }
    if (!layers.decoration.isNull()) {
        // Offsets are in the control's units and need scaling; the layer's own size is already in
        // buffer pixels.
        const std::int64_t x = std::int64_t{decorX_} * scale;
        const std::int64_t y = std::int64_t{decorY_} * scale;
        raster::blend(layers.decoration, buffer, {x, y, x + layers.decoration.width(), y + layers.decoration.height()});
    }
}

void TALProgressBar::drawPeak(QImage& buffer, const QImage& peak, std::int32_t leadingEdge, int scale) const {
    // In 64 bits: any offset may be added without overflow.
    const std::int64_t edge = leadingEdge;
    const std::int64_t w = buffer.width();
    const std::int64_t h = buffer.height();
    const std::int64_t pw = peak.width();
    const std::int64_t ph = peak.height();
    const std::int64_t px = std::int64_t{peakX_} * scale;
    const std::int64_t py = std::int64_t{peakY_} * scale;
    raster::Rect r;
    // With the edge at 50, no offsets and a peak of 10 by 10 on a track 20 high, this spans 45 to
    // 55 across and 5 to 15 down.
    if (direction_ == pdLeftToRight || direction_ == pdRightToLeft)
        r = {edge + px - half(pw), half(h - ph) + py, edge + half(pw) + px, half(ph + h) + py};
    else
        r = {half(w - pw) + px, edge + py - half(ph), half(pw + w) + px, edge + half(ph) + py};
    // Near either end the tip slides inside the track rather than being cut by its edge.
    // A peak wholly outside (moved there by its offsets) stays outside.
    const auto inside = [](std::int64_t& from, std::int64_t& to, std::int64_t length) {
        if (to - from > length || to <= 0 || from >= length)
            return;
        if (from < 0) {
            // `to` has to move before `from` is zeroed, so the length is kept: -3 to 7 becomes 0
            // to 10.
            to -= from;
            from = 0;
        } else if (to > length) {
            from -= to - length;
            to = length;
        }
    };
    // Only the axis of progress is adjusted; across it, blend() clips whatever sticks out.
    if (direction_ == pdLeftToRight || direction_ == pdRightToLeft)
        inside(r.left, r.right, w);
    else
        inside(r.top, r.bottom, h);
    raster::blend(peak, buffer, r);
}

void TALProgressBar::paintEvent(QPaintEvent*) {
    const double ratio = devicePixelRatioF();
    // The second test is true when a doubled frame is wanted but absent, or present but no longer
    // wanted, as after a move to a screen of another density.
    if (buffer_.size() != size() || composesDoubled() == bufferDoubled_.isNull())
        compose();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QImage& frame = bufferDoubled_.isNull() ? buffer_ : bufferDoubled_;
    if (frame.devicePixelRatio() != ratio)
        painter.setRenderHint(QPainter::SmoothPixmapTransform); // scaled smoothly from the nearest
    painter.drawImage(QRectF(0, 0, width(), height()), frame);
}

void TALProgressBar::resizeEvent(QResizeEvent*) { compose(); }

} // namespace vantorel::controls
