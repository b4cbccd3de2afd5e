/*
 * Shows message boxes for calls from any thread and returns the answer to the caller. On the
 * window thread a call opens the box and runs a nested event loop until it ends. On another thread
 * it posts the work to the window thread and blocks on a future. Both ways go through Shared,
 * which tracks the open boxes and the closing flag; posted calls hold it by shared pointer, so it
 * outlives the service if need be. Without an application object the message goes to stderr.
 */
#include "ui/QtMessageService.h"

#include "platform/MainThread.h"
#include "platform/Text.h"
#include "ui/MessageDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <future>
#include <vector>

namespace vantorel::ui {

namespace {

// The answer a worker waits for; given once, on the window thread.
struct Answer {
    std::promise<int> promise;
    bool given = false;
    // A second set_value would throw, and a worker's box can answer twice: once when finished and
    // again when destroyed.
    void give(int value) {
        if (!given) {
            given = true;
            promise.set_value(value);
        }
    }
};

struct Box {
    QString text, caption, details;
    unsigned flags = 0;
    MessageDialog::Words words;
};

// Everything but Try again counts as OK, including Esc, which ends the dialog as rejected.
int answerOf(int result) { return result == MessageDialog::kTryAgain ? platform::IDRETRY : platform::IDOK; }

} // namespace

// What the service and the calls posted by workers share; touched on the window thread only.
struct QtMessageService::Shared {
    QPointer<QWidget> anchor;
    std::function<void()> beforeWorkerBox;
    std::vector<QPointer<MessageDialog>> open;
    bool closing = false;

    MessageDialog* openBox(const Box& b) {
        // Boxes deleted since the last call leave null pointers behind; they are dropped here so
        // the list doesn't keep growing.
        std::erase_if(open, [](const QPointer<MessageDialog>& d) { return d.isNull(); });
        auto* dialog = new MessageDialog(b.text, b.caption, b.flags, b.details, b.words, anchor.data());
        if (anchor) {
            // Centred over the launcher, whatever the desktop guesses about window frames,
            // and kept on the launcher's screen.
            dialog->adjustSize();
            QRect placed(QPoint(), dialog->size());
            placed.moveCenter(anchor->frameGeometry().center());
            if (const QScreen* screen = anchor->screen()) {
                const QRect room = screen->availableGeometry();
                // Keeps the box inside the screen: with a room of 0 to 1919 and a width of 400, a
                // left edge of 1700 moves to 1519. The max keeps the upper bound from falling
                // below the lower one when the box is wider than the room, as clamp requires.
                placed.moveLeft(
                    std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - placed.width())));
                placed.moveTop(
                    std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() - placed.height())));
            }
            dialog->move(placed.topLeft());
        }
        open.emplace_back(dialog);
        return dialog;
    }

    void closeAll() {
        // Set first and never taken back, so no box opens from here on and later calls get IDOK.
        closing = true;
        // done() runs the finished handlers at once, so the loop walks a copy that changes to the
        // list can't disturb.
        const auto boxes = open;
        for (const auto& dialog : boxes)
            if (dialog)
                dialog->done(QDialog::Accepted);
    }
};

QtMessageService::QtMessageService() : shared_(std::make_shared<Shared>()), quitWatch_(std::make_unique<QObject>()) {
    // The connection hangs on quitWatch_ and goes away with the service.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, quitWatch_.get(),
                         [shared = shared_] { shared->closeAll(); });
}

QtMessageService::~QtMessageService() { shared_->closeAll(); }

void QtMessageService::setAnchor(QWidget* window) { shared_->anchor = window; }

void QtMessageService::setBeforeWorkerBox(std::function<void()> catchUp) {
    shared_->beforeWorkerBox = std::move(catchUp);
}

bool QtMessageService::raiseBoxes() {
    bool raised = false;
    // A deleted box stays in the list as null until the next openBox, hence the test before use.
    for (const auto& dialog : shared_->open)
        if (dialog && dialog->isVisible()) {
            dialog->raise();
            dialog->activateWindow();
            raised = true;
        }
    return raised;
}

void QtMessageService::closeAll() { shared_->closeAll(); }

int QtMessageService::show(const std::u16string& text, const std::u16string& caption, unsigned flags,
                           const std::u16string& details) {
    platform::Message m;
    m.text = text;
    m.caption = caption;
    m.flags = flags;
    m.details = details;
    return showMessage(m);
}

int QtMessageService::showMessage(const platform::Message& m) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) {
        const std::string line =
            platform::messageLine(platform::utf16ToUtf8(m.text), platform::utf16ToUtf8(m.caption), m.flags,
                                  platform::utf16ToUtf8(m.details), platform::utf16ToUtf8(m.headline));
        std::fprintf(stderr, "%s\n", line.c_str());
        return platform::IDOK;
    }
    const auto q = [](const std::u16string& s) { return QString::fromStdU16String(s); };
    const Box box{q(m.text),
                  q(m.caption),
                  q(m.details),
                  m.flags,
                  {q(m.headline), q(m.tryAgain), q(m.showDetails), q(m.hideDetails)}};

    // Waiting on a future here would block the very thread that has to answer it.
    if (QThread::currentThread() == app->thread()) {
        if (shared_->closing)
            return platform::IDOK;
        // The window keeps being served while the box is open.
        QPointer<MessageDialog> dialog = shared_->openBox(box);
        QEventLoop loop;
        int answer = platform::IDOK;
        QObject::connect(dialog.data(), &QDialog::finished, &loop, [&](int result) {
            answer = answerOf(result);
            loop.quit();
        });
        // Without this the loop would go on after such a deletion; the answer stays IDOK.
        QObject::connect(dialog.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
        dialog->show();
        loop.exec();
        // Deletes nothing if the box is already gone.
        delete dialog.data();
        return answer;
    }

    auto answer = std::make_shared<Answer>();
    auto result = answer->promise.get_future();
    platform::MainThread::post([shared = shared_, answer, box] {
        // Checked when the call runs, not when it was posted, since closing may have begun in
        // between.
        if (shared->closing) {
            answer->give(platform::IDOK);
            return;
        }
        if (shared->beforeWorkerBox)
            shared->beforeWorkerBox();
        MessageDialog* dialog = shared->openBox(box);
        QObject::connect(dialog, &QDialog::finished, [answer, dialog](int code) {
            answer->give(answerOf(code));
            // Deferred because the dialog is still sending its finished signal.
            dialog->deleteLater();
        });
        // Frees the worker when the box is destroyed without finishing, for instance with its
        // parent window.
        QObject::connect(dialog, &QObject::destroyed, [answer] { answer->give(platform::IDOK); });
        dialog->show();
    });
    // Blocks the worker until the window thread has run the posted call and the box has ended.
    return result.get();
}

} // namespace vantorel::ui
