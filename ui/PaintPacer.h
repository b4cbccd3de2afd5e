#pragma once
// Keeps a top-level window from painting more often than the screen can show. During an
// update the worker hands over a new status and new bar values for every file, each one
// marking part of the window dirty; painting the translucent window after every hand-over
// would make the worker wait on the paint each time. The pacer lets one paint through, then
// holds the next paint request until a frame's time has passed and sends one in its place.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace vantorel::ui {

class PaintPacer : public QObject {
public:
    // `window` must outlive the pacer.
    explicit PaintPacer(QWidget& window, int frameMilliseconds = 16);
    ~PaintPacer() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releaseHeldPaint();

    QWidget& window_;
    int frame_;
    QElapsedTimer sinceLastPaint_;
    QTimer held_;
    bool passNext_ = false;
};

} // namespace vantorel::ui
