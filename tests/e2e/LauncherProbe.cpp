// An observer linked into a copy of the launcher (its own main, unchanged) for the
// end-to-end tests and the window benchmarks. It starts with the application object and
// watches the window from its own thread, writing one line per observation to the file
// named by VANTOREL_PROBE_OUT (standard error without it). Every line begins with the wall
// clock in nanoseconds since the epoch:
//   T paint CPU                  the window's first paint has been delivered, after CPU ms
//                                of the window thread's processor time
//   T status TEXT                the status line shows TEXT (the first line is the set-up's)
//   T size TEXT                  the size line under the bars shows TEXT
//   T buttons S F                Start and Full check are enabled (1) or not (0)
//   T gap MS                     the longest gap so far between ticks of a 10 ms timer
//   T rss KIB                    the peak resident memory so far
//   T box TITLE | TEXT | ...     a message box opened, with the texts of its visible labels
//                                (line feeds written as "\n")
// A status or size text is reported when the label takes it, also when the window replaces
// it before its next paint.
// gap and rss follow every buttons line; gap also comes at once when a gap longer than
// any before, and longer than 20 ms, has just ended. Each line is written at once, so a process that
// ends abruptly (the Close button) loses none.
#include "controls/TImgBtn.h"
#include "ui/StatusLabel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr double kLongGapMs = 20;

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Processor time of the calling thread, user and system, in milliseconds.
double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

class LauncherProbe : public QObject {
public:
    explicit LauncherProbe(QObject* parent) : QObject(parent) {
        const char* path = std::getenv("VANTOREL_PROBE_OUT");
        fd_ = path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
        if (fd_ < 0)
            fd_ = STDERR_FILENO;
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
    }

    ~LauncherProbe() override {
        if (fd_ != STDERR_FILENO)
            ::close(fd_);
    }

protected:
    // Sees every event of the window thread before it is delivered: the change made by the
    // previous one (a notification of the run, say) shows here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_ && watched->objectName().startsWith("MainForm")) {
            painted_ = true;
            QMetaObject::invokeMethod(
                this, [this] { write("paint " + std::to_string(threadCpuMs())); }, Qt::QueuedConnection);
        }
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QDialog*>(watched))
                reportBox(*box);
        look();
        return false;
    }

private:
    void reportBox(const QDialog& box) {
        QString line = box.windowTitle();
        for (const QLabel* label : box.findChildren<QLabel*>())
            if (label->isVisibleTo(&box) && !label->text().isEmpty())
                line += " | " + label->text();
        write("box " + line.replace('\n', "\\n").toStdString());
    }

    void tick() {
        if (sinceTick_.isValid()) {
            const double gap = static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6;
            if (gap > longestGapMs_) {
                longestGapMs_ = gap;
                if (gap > kLongGapMs)
                    write("gap " + std::to_string(gap));
            }
        }
        sinceTick_.start();
        look();
    }

    void look() {
        if (!status_ || !start_ || !fullCheck_ || !size_) {
            for (QWidget* w : QApplication::allWidgets()) {
                const QString name = w->objectName();
                if (name == "lblStatus" && !status_)
                    status_ = watched(w);
                else if (name == "downloadStatus" && !size_)
                    size_ = watched(w);
                else if (name == "StartBtn")
                    start_ = qobject_cast<vantorel::controls::TImgBtn*>(w);
                else if (name == "FullCheckBtn")
                    fullCheck_ = qobject_cast<vantorel::controls::TImgBtn*>(w);
            }
            if (!status_ || !start_ || !fullCheck_ || !size_)
                return;
        }
        if (size_->text() != shownSize_) {
            shownSize_ = size_->text();
            write("size " + shownSize_.toStdString());
        }
        if (status_->text() != shownStatus_ || !statusSeen_) {
            statusSeen_ = true;
            shownStatus_ = status_->text();
            write("status " + shownStatus_.toStdString());
        }
        const int buttons = (start_->Enabled() ? 2 : 0) + (fullCheck_->Enabled() ? 1 : 0);
        if (buttons != buttons_) {
            buttons_ = buttons;
            write(std::string("buttons ") + (buttons & 2 ? "1" : "0") + (buttons & 1 ? " 1" : " 0"));
            write("gap " + std::to_string(longestGapMs_));
            write("rss " + std::to_string(peakResidentKiB()));
        }
    }

    // A label of the status row, whose every new caption is looked at.
    QLabel* watched(QWidget* w) {
        if (auto* label = qobject_cast<vantorel::ui::StatusLabel*>(w))
            QObject::connect(label, &vantorel::ui::StatusLabel::captionChanged, this, [this] { look(); });
        return qobject_cast<QLabel*>(w);
    }

    void write(const std::string& what) {
        const std::string line = std::to_string(nowNs()) + " " + what + "\n";
        [[maybe_unused]] const auto written = ::write(fd_, line.data(), line.size());
    }

    int fd_ = -1;
    QTimer timer_{this};
    QElapsedTimer sinceTick_;
    double longestGapMs_ = 0;
    bool painted_ = false;
    QPointer<QLabel> status_;
    QPointer<QLabel> size_;
    QString shownSize_;
    QPointer<vantorel::controls::TImgBtn> start_;
    QPointer<vantorel::controls::TImgBtn> fullCheck_;
    QString shownStatus_;
    bool statusSeen_ = false;
    int buttons_ = -1;
};

void startProbe() {
    auto* app = QCoreApplication::instance();
    app->installEventFilter(new LauncherProbe(app)); // owned by the application object
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
