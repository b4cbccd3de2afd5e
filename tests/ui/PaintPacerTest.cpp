// The pacer holds paints that come too soon after the last one, and never loses the last:
// what the window shows at the end of a burst of changes is painted.
#include "ui/PaintPacer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>

namespace {

class CountingWindow : public QWidget {
public:
    int paints = 0;
    int shown = -1;
    int value = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        shown = value;
        QPainter(this).fillRect(rect(), Qt::black);
    }
};

void spin(int milliseconds) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(PaintPacer, ABurstOfChangesPaintsAFewTimesAndShowsTheLast) {
    CountingWindow window;
    window.resize(50, 20);
    const vantorel::ui::PaintPacer pacer(window, 40);
    window.show();
    spin(100);
    const int before = window.paints;

    QElapsedTimer t;
    t.start();
    int changes = 0;
    while (t.elapsed() < 200) { // a worker handing over a new value as fast as it can
        window.value = ++changes;
        window.update();
        QApplication::processEvents();
    }
    spin(150);
    EXPECT_GT(changes, 50);
    EXPECT_LE(window.paints - before, 12); // about one a frame: 200 ms / 40 ms, and slack
    EXPECT_EQ(window.shown, changes);      // the last change was painted
}
