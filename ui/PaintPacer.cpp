/*
 * Filters the window's update requests: one that comes within a frame of the last one let through
 * is swallowed, and a timer posts a single replacement.
 */
#include "ui/PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace vantorel::ui {

PaintPacer::PaintPacer(QWidget& window, int frameMilliseconds) : window_(window), frame_(frameMilliseconds) {
    held_.setSingleShot(true);
    connect(&held_, &QTimer::timeout, this, [this] { releaseHeldPaint(); });
    window_.installEventFilter(this);
}

PaintPacer::~PaintPacer() { window_.removeEventFilter(this); }

bool PaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_ || event->type() != QEvent::UpdateRequest)
        return false;
    if (passNext_ || !sinceLastPaint_.isValid() || sinceLastPaint_.elapsed() >= frame_) {
        passNext_ = false;
        sinceLastPaint_.start();
        return false;
    }
    // Too soon after the last paint: hold this one; the timer asks again at the frame's end.
    if (!held_.isActive())
        held_.start(static_cast<int>(frame_ - sinceLastPaint_.elapsed()));
    return true;
}

void PaintPacer::releaseHeldPaint() {
    // Lets the replacement pass even if the timer fired slightly early.
    passNext_ = true;
    QCoreApplication::postEvent(&window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

} // namespace vantorel::ui
