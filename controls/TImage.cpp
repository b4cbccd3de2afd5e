/*
 * Shows a TPicture and turns Qt's mouse events into the control's own signals. Changes of the
 * picture arrive through its callback, which adjusts the size and asks for a repaint. Presses and
 * releases pass through the virtual MouseDown() and MouseUp(), while clickPending_ links a left
 * press to the release that completes the click.
 */
#include "controls/TImage.h"

#include <QMouseEvent>
#include <QPainter>

namespace vantorel::controls {

TImage::TImage(QWidget* parent) : QWidget(parent) {
    picture_.setOnChange([this](TPicture&) { PictureChanged(); });
}

void TImage::SetAutoSize(bool value) {
    autoSize_ = value;
    if (autoSize_ && !picture_.isEmpty())
        resize(picture_.Width(), picture_.Height());
}

// An empty picture leaves the size alone, but the repaint is still needed to remove the old one.
void TImage::PictureChanged() {
    if (autoSize_ && !picture_.isEmpty())
        resize(picture_.Width(), picture_.Height());
    update();
}

void TImage::MouseDown(Qt::MouseButton button, int x, int y) { emit mouseDown(button, x, y); }

void TImage::MouseUp(Qt::MouseButton button, int x, int y) { emit mouseUp(button, x, y); }

void TImage::paintEvent(QPaintEvent*) {
    if (picture_.isEmpty())
        return;
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    const QImage& image = picture_.forRatio(ratio);
    if (image.devicePixelRatio() == ratio) {
        painter.drawImage(0, 0, image);
        return;
    }
    // Between the densities there are pictures for: scaled smoothly from the nearest.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is given in the picture's nominal size, so it covers the same area whichever
    // density was chosen.
    painter.drawImage(QRectF(0, 0, picture_.Width(), picture_.Height()), image);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        clickPending_ = true;
    const QPoint at = event->position().toPoint();
    MouseDown(event->button(), at.x(), at.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Decided before MouseUp() runs, since an override or a connected slot may change the
    // control's size.
    const bool click = event->button() == Qt::LeftButton && clickPending_ && rect().contains(at);
    if (event->button() == Qt::LeftButton)
        clickPending_ = false;
    MouseUp(event->button(), at.x(), at.y());
    if (click)
        emit clicked();
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt's default turns this into one more press, and its release into a second click.
    clickPending_ = false;
    const QPoint at = event->position().toPoint();
    MouseDown(event->button(), at.x(), at.y());
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void TImage::enterEvent(QEnterEvent*) { emit mouseEntered(); }

void TImage::leaveEvent(QEvent*) { emit mouseLeft(); }

} // namespace vantorel::controls
